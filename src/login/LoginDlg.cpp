#include "login/LoginDlg.h"

#include <cstdio>

#include "base/Log.h"
#include "login/Credentials.h"
#include "login/PaperCatalogue.h"
#include "login/PasswordCipher.h"

namespace {

constexpr char kPrivate[] = "Private";

std::string RadioId(size_t k) {
  char id[32];
  std::snprintf(id, sizeof id, "radio%zu", k);
  return id;
}

}  // namespace

CLoginDlg::CLoginDlg(const PageContext& context, LoginServices& services)
    : CPageDlg(context.platform, context.pageAddress, DialogTemplate136(), "LOGIN1.HTML", nullptr),
      m_services(services),
      m_messageBox(context.messageBox),
      m_installPath(context.installPath) {
  MapClick("ButtonCancel", &CPageDialogBase::OnButtonCancelClick);
  MapClick("checkInput", &CLoginDlg::OnCheckInput);
}

void CLoginDlg::Notice(platform::Window* owner, const std::string& text) {
  m_messageBox(owner, text, platform::MB_ICONINFORMATION | platform::MB_OK);
}

void CLoginDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  if (Dialog()) Dialog()->SetIcon();
}

void CLoginDlg::DoDataExchange(bool save) {
  DDX_ElementText(save, "InputName", m_strInputName);
  DDX_ElementText(save, "InputPass", m_strInputPass);
  DDX_CheckBox(save, "checkInput", m_bSave);
}

void CLoginDlg::OnDocumentComplete(const std::string& url) {
  CPageDlg::OnDocumentComplete(url);
  if (!Dialog()) return;
  // Files or links dropped on the login page must not navigate it away.
  Dialog()->View().SetDropTarget(false);
  m_bDocReady = 1;
  if (m_bInitDone) return;
  m_bInitDone = 1;
  FillOnce();
}

void CLoginDlg::FillOnce() {
  LoginServices& app = m_services;
  const std::string version = app.GetProfileString("Version", "CurVersion", "1.0.0.1");
  CallScript("SetVersion", "Ver:" + version, std::string());

  FindPapers(m_installPath + "/paper");

  if (!m_arrPaperFile.empty()) {
    ElementPtr radio;
    if (!platform::Failed(GetElement("radio0", radio)) && radio && radio->IsInput())
      radio->SetChecked(true);
  }

  m_bSave = app.GetProfileInt(kPrivate, "save", 0);
  if (m_bSave) {
    m_strInputName = app.GetProfileString(kPrivate, "name", "");
    m_strInputPass = app.GetProfileString(kPrivate, "pass", "");
    if (!m_strInputPass.empty()) {
      std::vector<uint8_t> plain;
      // A negative result keeps the stored text in the field; a text that holds no
      // Base64 decodes to nothing and empties it.
      if (DecryptString(m_strInputPass, plain, app.PasswordKeyPhrase()) >= 0)
        m_strInputPass.assign(plain.begin(), plain.end());
    }
    UpdateData(false);
  }

  Dialog()->CenterWindow();
  Dialog()->ShowWindow(true);
}

void CLoginDlg::RememberCredentials() {
  LoginServices& app = m_services;
  app.WriteProfileInt(kPrivate, "save", m_bSave);
  if (!m_bSave) return;  // name and pass stay as they are; unused while save is 0
  app.WriteProfileString(kPrivate, "name", m_strInputName);
  std::string stored;
  if (EncryptString(m_strInputPass, stored, app.PasswordKeyPhrase()) >= 0)
    app.WriteProfileString(kPrivate, "pass", stored);
}

platform::HRESULT CLoginDlg::OnCheckInput(const ElementPtr&) {
  UpdateData(true);
  RememberCredentials();
  return platform::S_OK;
}

platform::HRESULT CLoginDlg::OnButtonOK(const ElementPtr&) {
  if (!m_bDocReady) return platform::S_OK;
  UpdateData(true);
  if (m_arrPaperFile.empty()) return platform::S_OK;

  platform::Window* owner = AsParent();
  if (m_strInputName.empty()) {
    Notice(owner, "用户名不能为空!");
    return platform::S_OK;
  }
  if (m_strInputPass.empty()) {
    Notice(owner, "密码不能为空!");
    return platform::S_OK;
  }

  size_t chosen = m_arrPaperFile.size();
  for (size_t k = 0; k < m_arrPaperFile.size(); ++k) {
    ElementPtr radio;
    if (platform::Failed(GetElement(RadioId(k), radio)) || !radio || !radio->IsInput()) continue;
    if (radio->GetChecked()) {
      chosen = k;
      break;
    }
  }
  if (chosen == m_arrPaperFile.size()) {
    Notice(owner, "请选择试卷!");
    return platform::S_OK;
  }

  if (!VerifyCredentials(AccountsFilePath(m_installPath), m_strInputName, m_strInputPass)) {
    Notice(owner, "\n\n用户名与密码不正确!");
    return platform::S_OK;
  }

  RememberCredentials();
  const std::string paperFile = m_arrPaperFile[chosen];
  m_services.SignedIn(m_strInputName, paperFile);

  XmlCursor& paper = m_services.PaperToLoad();
  // A paper that went away or was replaced by something that is not a plain file since it
  // was listed fails to load: the click then has no visible effect.
  if (IsRegularFile(paperFile) && paper.LoadFromFile(paperFile)) OnOK();
  return platform::S_OK;
}
