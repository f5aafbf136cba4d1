// The state of a page view of the browser backend, private to it: the shown view and the
// spare behind it, what the host set, the navigation under way, the key chain, the bridge to
// the shown page and what that page owes an answer for. WebView.cpp holds the view itself,
// SpareView.cpp the spare's part.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PageBridge.h"
#include "platform/PageChannel.h"
#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/SpareView.h"
#include "platform/gtk/WebKitScripts.h"

namespace platform::gtk {

// The view's state, shared with its reports from the main loop (they hold it weakly). It is
// the page bridge's channel to the shown page.
struct ViewCore : PageChannel, std::enable_shared_from_this<ViewCore> {
  GObjectPtr<GtkWidget> stack;   // what the host packs: the shown view, a spare behind it
  GObjectPtr<GtkWidget> widget;  // the shown view
  WebKitUserContentManager* content = nullptr;  // the shown view's (a reference of its own)
  SpareView spare;
  bool preloadRepeats = false;
  std::string lastAsked;        // the address of the last Navigate
  bool askedAgain = false;      // ... which asked for the same page as the one before
  std::string spareWanted;      // what the spare should load once the shown page settles
  guint spareTimer = 0;
  HtmlViewEvents* events = nullptr;
  HostSettings settings;
  bool settingsInstalled = false;  // set by the host at least once
  bool committed = false;
  bool ownNavigationPending = false;  // Navigate's load awaits its policy decision
  std::string ownNavigationUrl;       // ... to this address
  bool ownStartPending = false;       // ... and its start
  std::string pageNavigationUrl;      // where a page's own navigation goes
  bool acceptDrops = true;
  // The documents and elements of the shown page, and the calls sent to it.
  std::shared_ptr<PageBridge> bridge;
  std::function<bool(const Message&)> afterFilter;
  GtkWidget* keyToplevel = nullptr;

  WebKitWebView* View() const { return WEBKIT_WEB_VIEW(widget.get()); }
  uint64_t Generation() const { return bridge->Generation(); }
  // Something may have changed on the page.
  void Touch() { bridge->Touch(); }
  // What the page owes an answer for, oldest first (by when it was asked): batches sent and
  // the load of Navigate. A watch ends the page process when the oldest is overdue.
  struct Owed {
    uint64_t id;
    gint64 since;
    const char* what;
  };
  std::vector<Owed> owed;
  uint64_t nextOwed = 0;
  guint watch = 0;
  uint64_t loadOwed = 0;  // the id of the load owed, 0 none
  uint64_t Owe(const char* what);
  void Paid(uint64_t id);
  void Watch();
  void ForgetOwed() {
    owed.clear();
    loadOwed = 0;
  }
  void Flush() { bridge->Flush(); }

  // The channel: a run waits on the shown page; a post is owed until it is answered.
  ScriptOutcome Run(const char* body, const ScriptParams& params, ScriptWorld world) override {
    return RunScriptSync(View(), body, params, world);
  }
  void Post(const char* body, const ScriptParams& params, ScriptWorld world,
            std::function<void(const ScriptOutcome&)> done) override;
  void StartNavigation();
  void InstallContent();
  bool KeyChain(const GdkEventKey* event);

  // The spare's part (SpareView.cpp).
  bool IsSpare(const void* viewOrContent) const { return spare.Holds(viewOrContent); }
  void PageCompleted(const std::string& asked);
  void ArmSpare();  // the spare loads once the shown page has answered everything
  void StartSpare();
  void StopSpare();
  void DropSpare();
  void DropSpareLater();  // from inside the browser's reports
  void ShowCurrent();  // the stack shows the shown view
  void ShowWhenAnswered();
  bool SwapInSpare(const std::string& url);
  bool WaitForSpare(const std::string& url);
  void SwapInWaitedSpare();
  void LoadWaitedInShown();  // the waited page will not come from the spare
  // The browser's reports about the spare's own view.
  void DecideSpareNavigation(WebKitPolicyDecision* decision, const char* uri, WebKitNavigationType kind);
  void SpareLoadChanged(WebKitLoadEvent event);
  void SpareLoadFailed();
  void SpareProcessEnded();
  // The view whose page owes the debt `id`: the spare's for the load waited for from it.
  WebKitWebView* OwerOf(uint64_t id) const;

  void LoadInShown(const std::string& url);
};

// A page view with the locked settings, its own user content (so that a click report tells
// which view it came from) and every handler of the core, in a page process of its own (the
// spare's load then runs beside the calls of the shown page, not behind them). `*own` gets
// the user content, with a reference the caller owns (it is needed after the view is
// destroyed, to disconnect from it).
GtkWidget* NewPageView(ViewCore* core, WebKitUserContentManager** own);
// Disconnects the core's handlers from a view made by NewPageView and drops the reference to
// its user content.
void ForgetPageView(ViewCore* core, GtkWidget* view, WebKitUserContentManager* content);
// Puts the host's scripts and sheets into a view's user content.
void InstallInto(WebKitUserContentManager* content, const HostSettings& settings);
// The stack lays out only the view it shows; the other gets the same place and size, so
// that its page is laid out for the screen it will be shown on, and its window appears
// where the pointer will find it at once.
void MatchAllocation(GtkWidget* target, GtkWidget* like);

}  // namespace platform::gtk
