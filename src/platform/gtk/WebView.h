// The embedded browser on WebKitGTK: the page view of the frame and of every page dialog.
// It serves library pages, reports navigation and clicks, runs the key chain and answers
// synchronous script calls and element reads under the hold rule. Calls whose end nobody
// waits for and element writes are sent without waiting; element reads that follow one
// another with nothing in between are answered from one snapshot of the page.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace platform::gtk {

struct ViewCore;

class GtkHtmlView : public HtmlView {
 public:
  GtkHtmlView();
  ~GtkHtmlView() override;
  GtkHtmlView(const GtkHtmlView&) = delete;
  GtkHtmlView& operator=(const GtkHtmlView&) = delete;

  void SetEvents(HtmlViewEvents* events) override;
  void SetHostSettings(const HostSettings& settings) override;
  void Navigate(const std::string& url) override;
  Document* GetDocument() override;
  void SetDropTarget(bool accept) override;
  void Focus() override;

  // A page asked for twice in a row is loaded ahead in a hidden spare view, which takes the
  // shown view's place when that page is asked for again (off unless asked for: the spare
  // costs a page process of its own).
  void PreloadRepeatedPages(bool on);

  // What the host packs (the shown page view, the spare behind it).
  GtkWidget* Widget() const;
  // The shown page view.
  WebKitWebView* WebView() const;

  // Runs the key chain for the toplevel that holds the view: first the view's events, then
  // `afterFilter` (the frame's accelerators), only then the browser.
  void AttachKeys(GtkWidget* toplevel, std::function<bool(const Message&)> afterFilter);

  // Calls the page's global function `name` with one text (UTF-8) and waits for its answer,
  // a text; nothing when the page has no such function, fails, answers no text or does not
  // answer within the bound of a call.
  std::optional<std::string> CallForText(const std::string& name, const std::string& text);

  // Script evaluation in the page's own world, synchronously (tests and benchmarks).
  // Returns the result as a string (a promise's, once it settles); false when the script
  // failed.
  bool EvaluateForTest(const std::string& script, std::string* result);
  // Calls and element changes not yet sent or not yet answered by the page (benchmarks: the
  // page has run everything it was given when this is 0).
  size_t UnansweredForTest() const;
  // The spare has loaded `url` (as it would be asked for) and waits to be swapped in.
  bool SpareReadyForTest(const std::string& url) const;
  // The spare is still loading `url`.
  bool SpareLoadingForTest(const std::string& url) const;

 private:
  std::shared_ptr<ViewCore> m_core;
};

}  // namespace platform::gtk
