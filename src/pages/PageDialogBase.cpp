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
      m_pageAddress(std::move(pageAddress)),
      m_template(std::move(tmpl)),
      m_pParent(parent) {}

CPageDialogBase::~CPageDialogBase() = default;

int CPageDialogBase::DoModal() {
  m_pDialog = m_platform.CreateHtmlDialog(m_template, m_pParent, *this);
  if (!m_pDialog) return 0;
  m_bEnded = false;
  int result = m_pDialog->DoModal();
  // The window is gone: forget its page, so nothing is called on it any more.
  m_bConnected = false;
  m_pHtmlDoc = nullptr;
  m_pDialog->View().SetEvents(nullptr);
  m_pDialog.reset();
  return result;
}

void CPageDialogBase::EndDialog(int result) {
  if (m_bEnded || !m_pDialog) return;
  m_bEnded = true;
  m_pDialog->EndDialog(result);
}

void CPageDialogBase::OnInitDialog() {
  m_pDialog->View().SetHostSettings(m_uiHandler.Settings());
}

platform::Document* CPageDialogBase::CurrentDocument() {
  return m_pDialog ? m_pDialog->View().GetDocument() : nullptr;
}

bool CPageDialogBase::ShowPage(const std::string& page) {
  if (!m_pDialog) return false;
  std::string address = m_pageAddress ? m_pageAddress(page) : std::string();
  if (address.empty()) return false;
  m_pDialog->View().Navigate(platform::CodePageToUtf8(address));
  return true;
}

HRESULT CPageDialogBase::CallScript(const std::string& function, const std::string& text1,
                                    const std::optional<std::string>& text2) {
  // A dialog's caller may act on a script error (the paper list does): it waits.
  return CallPageFunction(CurrentDocument(), function, text1, text2, std::nullopt,
                          PageCall::Wait);
}

std::vector<HRESULT> CPageDialogBase::CallScriptRun(
    const std::string& function, const std::vector<std::pair<std::string, std::string>>& texts) {
  platform::Document* doc = CurrentDocument();
  if (!doc) return std::vector<HRESULT>(texts.size(), platform::S_OK);
  std::vector<std::vector<platform::ScriptArg>> runs;
  runs.reserve(texts.size());
  for (const auto& [text1, text2] : texts)
    runs.push_back({platform::ScriptArg::Text(platform::CodePageToUtf8(text1)),
                    platform::ScriptArg::Text(platform::CodePageToUtf8(text2))});
  return doc->CallFunctionRun(platform::CodePageToUtf8(function), runs);
}

HRESULT CPageDialogBase::GetElement(const std::string& id, ElementPtr& element) {
  return FindPageElement(CurrentDocument(), id, element);
}

void CPageDialogBase::DDX_ElementText(bool save, const std::string& id, std::string& value) {
  ElementPtr element;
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

void CPageDialogBase::OnBeforeNavigate(const std::string&) {
  m_bConnected = false;
  m_pHtmlDoc = nullptr;
}

void CPageDialogBase::OnNavigateComplete(const std::string&) {
  m_pHtmlDoc = CurrentDocument();
  if (!m_pHtmlDoc) return;
  m_bConnected = true;
  m_pDialog->View().SetHostSettings(m_uiHandler.Settings());
}

void CPageDialogBase::OnDocumentComplete(const std::string&) {}

void CPageDialogBase::OnElementClick(const std::string& id,
                                     std::shared_ptr<platform::Element> element) {
  if (!m_bConnected || m_bEnded) return;
  const std::string cpId = platform::Utf8ToCodePage(id);
  for (const DHtmlEventEntry& entry : m_eventMap) {
    if (entry.id == cpId) {
      entry.handler(element);
      return;
    }
  }
}
