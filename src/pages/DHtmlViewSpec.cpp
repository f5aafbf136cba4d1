#include "pages/DHtmlViewSpec.h"

#include "platform/CodePage.h"
#include "platform/Os.h"

using platform::HRESULT;

namespace {
// The platform's path buffer: a path that fills it was cut.
constexpr size_t kMaxPath = 260;
}  // namespace

std::string PageAddress(const std::string& libraryPath, const std::string& page) {
  const std::string& module = libraryPath;
  if (module.empty() || module.size() >= kMaxPath) return {};
  // The library's path is the file system's (UTF-8) and the page name code-page text: both
  // go into the address as what they are, percent-encoded.
  return "res://" + platform::EncodeUriPath(module) + "/" +
         platform::EncodeUriPath(platform::CodePageToUtf8(page));
}

HRESULT CallPageFunction(platform::Document* doc, const std::string& function,
                         const std::string& text1, const std::optional<std::string>& text2,
                         const std::optional<bool>& flag, PageCall how) {
  if (!doc) return platform::S_OK;
  std::vector<platform::ScriptArg> args;
  args.push_back(platform::ScriptArg::Text(platform::CodePageToUtf8(text1)));
  args.push_back(platform::ScriptArg::Text(platform::CodePageToUtf8(text2.value_or(""))));
  if (flag) args.push_back(platform::ScriptArg::Bool(*flag));
  const std::string name = platform::CodePageToUtf8(function);
  // A missing function is the lookup's failure either way. A script error inside the page
  // function is a failure to a caller that waits, and debug output to one that does not.
  return how == PageCall::Wait ? doc->CallFunction(name, args) : doc->PostFunction(name, args);
}

HRESULT FindPageElement(platform::Document* doc, const std::string& id, ElementPtr& element) {
  element.reset();
  if (!doc || id.empty()) return platform::E_INVALIDARG;
  platform::ElementLookup found = doc->FindElement(platform::CodePageToUtf8(id));
  if (found.result == platform::ElementLookup::Result::Missing) return platform::E_NOINTERFACE;
  if (found.result == platform::ElementLookup::Result::Several) return platform::E_NOINTERFACE;
  element = found.element;
  return element ? platform::S_OK : platform::E_NOINTERFACE;
}

bool FilterBrowserKeys(platform::Platform& platform, const platform::Message& msg) {
  using namespace platform;
  const uint32_t key = msg.wParam;
  const bool keyMessage = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP ||
                          msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP;
  if (keyMessage && ((key >= VK_F1 && key <= VK_F11) || key == VK_HELP || key == VK_ESCAPE ||
                     key == VK_BACK || key == VK_RETURN)) {
    platform.DebugOutput("Function key ignored\r\n");
    return true;
  }
  const bool ctrl = platform.IsKeyDown(VK_CONTROL);
  const bool alt = platform.IsKeyDown(VK_MENU);
  if (ctrl && key == 0x4E) {
    platform.DebugOutput("Ctrl-N ignored\r\n");
    return true;
  }
  if (ctrl && key == 0x50) {
    platform.DebugOutput("Ctrl-P ignored\r\n");
    return true;
  }
  if (ctrl && key == 0x44) {
    platform.DebugOutput("Ctrl-D ignored\r\n");
    return true;
  }
  if (alt && key == VK_LEFT) {
    platform.DebugOutput("Atl-Left ignored\r\n");
    return true;
  }
  if (alt && key == VK_RIGHT) {
    platform.DebugOutput("Atl-Right ignored\r\n");
    return true;
  }
  if (msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK) return true;
  return false;
}

CDHtmlViewSpec::CDHtmlViewSpec(platform::Platform& platform, PageAddressFn pageAddress)
    : m_platform(platform), m_pageAddress(std::move(pageAddress)) {}

CDHtmlViewSpec::~CDHtmlViewSpec() { OnDestroy(); }

void CDHtmlViewSpec::Create(platform::HtmlView& browser) {
  m_pBrowser = &browser;
  m_pBrowser->SetEvents(this);
  m_pBrowser->SetHostSettings(m_uiHandler.Settings());
}

void CDHtmlViewSpec::OnDestroy() {
  m_bConnected = false;
  m_pHtmlDoc = nullptr;
  if (m_pBrowser) m_pBrowser->SetEvents(nullptr);
  m_pBrowser = nullptr;
}

bool CDHtmlViewSpec::ShowPage(const std::string& page) {
  if (!m_pBrowser) return false;
  std::string address = m_pageAddress ? m_pageAddress(page) : std::string();
  if (address.empty()) return false;
  m_pBrowser->Navigate(platform::CodePageToUtf8(address));
  return true;
}

HRESULT CDHtmlViewSpec::CallScript(const std::string& function, const std::string& text1,
                                   const std::optional<std::string>& text2, bool flag) {
  if (!m_pBrowser) return platform::S_OK;
  // No caller looks past the lookup's status: the page is not waited for.
  return CallPageFunction(m_pBrowser->GetDocument(), function, text1, text2, flag,
                          PageCall::Post);
}

HRESULT CDHtmlViewSpec::FindElement(const std::string& id, ElementPtr& element) {
  return FindPageElement(m_pBrowser ? m_pBrowser->GetDocument() : nullptr, id, element);
}

void CDHtmlViewSpec::ShowElement(const std::string& id, bool show) {
  // The lookup and the change in one step the page is not waited for: nothing is reported.
  platform::Document* doc = m_pBrowser ? m_pBrowser->GetDocument() : nullptr;
  if (!doc || id.empty()) return;
  doc->SetDisplayOf(platform::CodePageToUtf8(id), show ? "inline" : "none");
}

bool CDHtmlViewSpec::FilterKey(const platform::Message& msg) {
  return FilterBrowserKeys(m_platform, msg);
}

bool CDHtmlViewSpec::PreTranslateMessage(const platform::Message& msg) { return FilterKey(msg); }

void CDHtmlViewSpec::OnBeforeNavigate(const std::string&) {
  // No clicks reach the handlers until the new page has arrived.
  m_bConnected = false;
  m_pHtmlDoc = nullptr;
}

void CDHtmlViewSpec::OnNavigateComplete(const std::string&) {
  platform::Document* doc = m_pBrowser ? m_pBrowser->GetDocument() : nullptr;
  if (!doc) return;
  m_pHtmlDoc = doc;
  m_bConnected = true;
  ++m_dwEventCookie;
  m_pBrowser->SetHostSettings(m_uiHandler.Settings());
}

void CDHtmlViewSpec::OnDocumentComplete(const std::string&) {}

void CDHtmlViewSpec::OnElementClick(const std::string& id,
                                    std::shared_ptr<platform::Element> element) {
  if (!m_bConnected) return;
  const std::string cpId = platform::Utf8ToCodePage(id);
  for (const DHtmlEventEntry& entry : m_eventMap) {
    if (entry.id == cpId) {
      entry.handler(element);
      return;
    }
  }
}
