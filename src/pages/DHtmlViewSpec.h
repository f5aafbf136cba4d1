// The page view: drives an embedded browser that shows pages of the page library, calls
// their script functions, finds and hides elements, filters the browser's shortcut keys and
// routes clicks on elements to handlers listed in an event map (through its page host).
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "pages/HostUIHandler.h"
#include "pages/PageContext.h"
#include "pages/PageHost.h"
#include "platform/Platform.h"

// The page address of a page of the library: "res://%s/%s" with the library's full path
// (`libraryPath`) and the page name, each percent-encoded as a URI path. Empty when the path
// is empty or too long for the platform's 260-character buffer.
std::string PageAddress(const std::string& libraryPath, const std::string& page);

class CDHtmlViewSpec : public platform::HtmlViewEvents {
 public:
  // `pageAddress` gives the address of a page of the library for ShowPage.
  CDHtmlViewSpec(platform::Platform& platform, PageAddressFn pageAddress);
  ~CDHtmlViewSpec() override;
  CDHtmlViewSpec(const CDHtmlViewSpec&) = delete;
  CDHtmlViewSpec& operator=(const CDHtmlViewSpec&) = delete;

  // Takes the browser this view drives (the frame's pane).
  void Create(platform::HtmlView& browser);
  // The window is destroyed: disconnect and let the browser go.
  void OnDestroy();

  bool ShowPage(const std::string& page) { return m_host.ShowPage(page); }
  platform::HRESULT CallScript(const std::string& function, const std::string& text1,
                               const std::optional<std::string>& text2 = std::nullopt,
                               bool flag = false);
  platform::HRESULT FindElement(const std::string& id, ElementPtr& element) {
    return m_host.FindElement(id, element);
  }
  void ShowElement(const std::string& id, bool show) { m_host.ShowElement(id, show); }
  virtual bool FilterKey(const platform::Message& msg);

  // platform::HtmlViewEvents
  bool PreTranslateMessage(const platform::Message& msg) override;
  void OnBeforeNavigate(const std::string& url) override;
  void OnNavigateComplete(const std::string& url) override;
  void OnDocumentComplete(const std::string& url) override;
  void OnElementClick(const std::string& id, std::shared_ptr<platform::Element> element) override;

  platform::HtmlView* Browser() { return m_host.Browser(); }

 protected:
  template <class T>
  void MapClick(const char* id, platform::HRESULT (T::*handler)(const ElementPtr&)) {
    T* self = static_cast<T*>(this);
    m_host.MapClick(id, [self, handler](const ElementPtr& e) { return (self->*handler)(e); });
  }

  platform::Platform& m_platform;
  // The current page's document, from its navigation's completion until the next begins.
  platform::Document* m_pHtmlDoc = nullptr;
  CHostUIHandler m_uiHandler;
  uint32_t m_dwEventCookie = 0;

 private:
  CPageHost m_host;
};

// The browser's own shortcut keys that no page may act on; shared by the view's filter.
// Returns true (swallow) and writes a debug line naming the key ("Ctrl-N ignored").
bool FilterBrowserKeys(platform::Platform& platform, const platform::Message& msg);
