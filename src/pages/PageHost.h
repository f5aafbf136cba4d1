// What the page view and every page dialog do with the page they show, in one place: the
// library's page addresses, script calls, element look-ups, the host settings each page
// gets (from its owner's host UI handler), the click event map, and whether the page shown
// is connected (the clicks of a page still loading reach no handler). The view and the
// dialogs each hold one.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages/HostUIHandler.h"
#include "pages/PageContext.h"
#include "platform/Platform.h"

using ElementPtr = std::shared_ptr<platform::Element>;

// One entry of a click event map: the element id and its handler.
struct DHtmlEventEntry {
  std::string id;
  std::function<platform::HRESULT(const ElementPtr&)> handler;
};

// Whether a page call waits for the function to end (and reports its script error) or
// returns with the name lookup's status while the page runs it in order.
enum class PageCall { Wait, Post };

// Calls a page function through the platform: texts are converted from the code page;
// a missing text2 arrives as "". Used by the view (three arguments) and the dialogs (two).
platform::HRESULT CallPageFunction(platform::Document* doc, const std::string& function,
                                   const std::string& text1,
                                   const std::optional<std::string>& text2,
                                   const std::optional<bool>& flag, PageCall how);

// The element whose id or name is `id`, or a failure.
platform::HRESULT FindPageElement(platform::Document* doc, const std::string& id,
                                  ElementPtr& element);

class CPageHost {
 public:
  // `uiHandler` is the owner's, borrowed for the host's life.
  CPageHost(PageAddressFn pageAddress, const CHostUIHandler& uiHandler);
  CPageHost(const CPageHost&) = delete;
  CPageHost& operator=(const CPageHost&) = delete;

  // The browser whose pages are hosted, from now on; Detach forgets it and its page.
  void Attach(platform::HtmlView& browser);
  void Detach();
  platform::HtmlView* Browser() const { return m_pBrowser; }
  // The browser's current document (null while a page loads and without a browser).
  platform::Document* CurrentDocument() const;

  // Navigates to a page of the library; false when there is no browser or no address.
  bool ShowPage(const std::string& page);
  platform::HRESULT CallScript(const std::string& function, const std::string& text1,
                               const std::optional<std::string>& text2,
                               const std::optional<bool>& flag, PageCall how);
  // CallScript of `function` with each pair of texts in turn, waited for, until one fails.
  std::vector<platform::HRESULT> CallScriptRun(
      const std::string& function, const std::vector<std::pair<std::string, std::string>>& texts);
  platform::HRESULT FindElement(const std::string& id, ElementPtr& element);
  // The lookup and the change in one step the page is not waited for: nothing is reported.
  void ShowElement(const std::string& id, bool show);
  // Gives the browser the settings every page gets.
  void ApplyHostSettings();

  // A navigation begins: no clicks reach the handlers until the new page has arrived.
  void OnBeforeNavigate();
  // The page has arrived: it is connected and gets the host settings. Its document, or
  // null (and nothing done) when the browser has none after all.
  platform::Document* OnNavigateComplete();
  bool IsConnected() const { return m_bConnected; }

  void MapClick(std::string id, std::function<platform::HRESULT(const ElementPtr&)> handler);
  // The handler mapped to the clicked element's id (UTF-8), if the page is connected.
  void RouteClick(const std::string& id, const ElementPtr& element);

 private:
  PageAddressFn m_pageAddress;
  const CHostUIHandler& m_uiHandler;
  platform::HtmlView* m_pBrowser = nullptr;
  std::vector<DHtmlEventEntry> m_eventMap;
  bool m_bConnected = false;
};
