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

bool FilterBrowserKeys(platform::Platform& platform, const platform::Message& msg) {
  using namespace platform;
  const uint32_t key = msg.wParam;
  const bool keyMessage = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP ||
                          msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP;
  // The message type is tested because wParam holds a key code only in key messages; in mouse
  // messages it holds button flags. The system variants are included since F10, and keys pressed
  // with Alt, arrive that way. F12 is outside the range and passes.
  if (keyMessage && ((key >= VK_F1 && key <= VK_F11) || key == VK_HELP || key == VK_ESCAPE ||
                     key == VK_BACK || key == VK_RETURN)) {
    platform.DebugOutput("Function key ignored\r\n");
    return true;
  }
  // Key messages do not carry the state of Ctrl and Alt, so it is asked of the platform. The codes
  // compared below are those of the letters N, P and D.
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
  // Swallowing the right button keeps the browser from seeing the click that would open its
  // context menu.
  if (msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK) return true;
  return false;
}

CDHtmlViewSpec::CDHtmlViewSpec(platform::Platform& platform, PageAddressFn pageAddress)
    : m_platform(platform), m_host(std::move(pageAddress), m_uiHandler) {}

// Detaches from the browser, which would otherwise keep an event pointer to a destroyed view. The
// browser must therefore still exist here unless OnDestroy has already run; a second run finds a
// null m_pBrowser and changes nothing.
CDHtmlViewSpec::~CDHtmlViewSpec() { OnDestroy(); }

void CDHtmlViewSpec::Create(platform::HtmlView& browser) {
  m_host.Attach(browser);
  browser.SetEvents(this);
  m_host.ApplyHostSettings();
}

void CDHtmlViewSpec::OnDestroy() {
  m_pHtmlDoc = nullptr;
  if (platform::HtmlView* browser = m_host.Browser()) browser->SetEvents(nullptr);
  m_host.Detach();
}

HRESULT CDHtmlViewSpec::CallScript(const std::string& function, const std::string& text1,
                                   const std::optional<std::string>& text2, bool flag) {
  // No caller looks past the lookup's status: the page is not waited for.
  return m_host.CallScript(function, text1, text2, flag, PageCall::Post);
}

bool CDHtmlViewSpec::FilterKey(const platform::Message& msg) {
  return FilterBrowserKeys(m_platform, msg);
}

bool CDHtmlViewSpec::PreTranslateMessage(const platform::Message& msg) { return FilterKey(msg); }

void CDHtmlViewSpec::OnBeforeNavigate(const std::string&) {
  m_host.OnBeforeNavigate();
  m_pHtmlDoc = nullptr;
}

void CDHtmlViewSpec::OnNavigateComplete(const std::string&) {
  if (platform::Document* doc = m_host.OnNavigateComplete()) {
    m_pHtmlDoc = doc;
    ++m_dwEventCookie;
  }
}

void CDHtmlViewSpec::OnDocumentComplete(const std::string&) {}

void CDHtmlViewSpec::OnElementClick(const std::string& id,
                                    std::shared_ptr<platform::Element> element) {
  m_host.RouteClick(id, element);
}
