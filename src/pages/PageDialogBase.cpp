/*
 * Runs a modal dialog around a browser view and passes the view's events and the script calls on
 * to a page host. DoModal creates the window and attaches its view to the host, then detaches it
 * when the modal loop returns, so page calls have a browser only in between. Clicks go through the
 * host to the mapped handlers. The string members hold code-page text and the page fields UTF-8,
 * so the field exchange converts in both directions.
 */
#include "pages/PageDialogBase.h"

#include "platform/CodePage.h"

using platform::HRESULT;

platform::DialogTemplate DialogTemplate103(bool fullScreen) {
  platform::DialogTemplate t;
  t.id = 103;
  t.width = 409;
  t.height = 313;
  t.fontName = platform::CodePageToUtf8("宋体");
  t.fontSize = 9;
  t.hasCaption = false;  // a popup without caption; the browser fills it
  t.systemMenu = false;
  t.visibleOnCreate = true;
  (void)fullScreen;
  return t;
}

platform::DialogTemplate DialogTemplate136() {
  platform::DialogTemplate t;
  t.id = 136;
  t.caption = "Tarnwell";
  t.width = 278;
  t.height = 231;
  t.fontName = platform::CodePageToUtf8("宋体");
  t.fontSize = 10;
  t.topMost = true;
  t.visibleOnCreate = false;  // shown once its page has loaded
  return t;
}

platform::DialogTemplate DialogTemplate138() {
  platform::DialogTemplate t;
  t.id = 138;
  t.caption = platform::CodePageToUtf8("详细信息");
  t.width = 430;
  t.height = 282;
  t.fontName = "MS Shell Dlg";
  t.fontSize = 8;
  return t;
}

CPageDialogBase::CPageDialogBase(platform::Platform& platform, PageAddressFn pageAddress,
                                 platform::DialogTemplate tmpl, platform::Window* parent)
    : m_platform(platform),
      m_template(std::move(tmpl)),
      m_pParent(parent),
      m_host(std::move(pageAddress), m_uiHandler) {}

CPageDialogBase::~CPageDialogBase() = default;

int CPageDialogBase::DoModal() {
  m_pDialog = m_platform.CreateHtmlDialog(m_template, m_pParent, *this);
  if (!m_pDialog) return 0;
  // Attached before the modal loop starts, because showing a page or applying host settings does
  // nothing without a browser.
  m_host.Attach(m_pDialog->View());
  // Cleared for each run, so an object whose earlier run ended can be shown and ended again.
  m_bEnded = false;
  int result = m_pDialog->DoModal();
  // The window is gone: forget its page, so nothing is called on it any more.
  m_host.Detach();
  // Events are cut off while the view still exists; the reset that follows gives up the dialog
  // that owns it.
  m_pDialog->View().SetEvents(nullptr);
  m_pDialog.reset();
  return result;
}

void CPageDialogBase::EndDialog(int result) {
  // The first result stands: once OK has ended the dialog, a later Cancel cannot change it.
  // Without a window the call is ignored.
  if (m_bEnded || !m_pDialog) return;
  m_bEnded = true;
  m_pDialog->EndDialog(result);
}

void CPageDialogBase::OnInitDialog() { m_host.ApplyHostSettings(); }

HRESULT CPageDialogBase::CallScript(const std::string& function, const std::string& text1,
                                    const std::optional<std::string>& text2) {
  // A dialog's caller may act on a script error (the paper list does): it waits.
  return m_host.CallScript(function, text1, text2, std::nullopt, PageCall::Wait);
}

void CPageDialogBase::DDX_ElementText(bool save, const std::string& id, std::string& value) {
  ElementPtr element;
  // When the field is not found, value keeps what it had, in either direction.
  if (platform::Failed(GetElement(id, element)) || !element) return;
  if (save)
    value = platform::Utf8ToCodePage(element->GetValue());
  else
    element->SetValue(platform::CodePageToUtf8(value));
}

void CPageDialogBase::DDX_CheckBox(bool save, const std::string& id, int& value) {
  ElementPtr element;
  if (platform::Failed(GetElement(id, element)) || !element || !element->IsInput()) return;
  if (save)
    value = element->GetChecked() ? 1 : 0;
  else
    element->SetChecked(value != 0);
}

// PreTranslateMessage below does not apply this rule, so a derived dialog that wants it must call
// it from its own override.
bool CPageDialogBase::YesNoKeys(const platform::Message& msg) {
  if (msg.message != platform::WM_KEYDOWN) return false;
  if (msg.wParam == platform::VK_SPACE || msg.wParam == 0x59) {
    OnOK();
    return true;
  }
  if (msg.wParam == 0x4E) {
    OnCancel();
    return true;
  }
  return false;
}

bool CPageDialogBase::PreTranslateMessage(const platform::Message&) { return false; }

void CPageDialogBase::OnBeforeNavigate(const std::string&) { m_host.OnBeforeNavigate(); }

void CPageDialogBase::OnNavigateComplete(const std::string&) { m_host.OnNavigateComplete(); }

void CPageDialogBase::OnDocumentComplete(const std::string&) {}

void CPageDialogBase::OnElementClick(const std::string& id,
                                     std::shared_ptr<platform::Element> element) {
  // A click that still arrives after EndDialog must not run a handler on a closing dialog.
  if (m_bEnded) return;
  m_host.RouteClick(id, element);
}
