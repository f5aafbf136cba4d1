// A test installation for the login dialog and the paper catalogue: an application object
// on the fake backend whose folder is a temporary one, papers written into its paper
// folder, and the login page run modally with a script the test gives.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ExamApp.h"
#include "login/LoginDlg.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace login_testing {

using platform::fake::FakeDocument;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;
using platform::fake::FakeView;

// The fake backend with two hooks: something to do after each message box (a failure that
// happens only once), and another profile in place of the in-memory one.
class LoginPlatform : public FakePlatform {
 public:
  int MessageBox(platform::Window* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    int answer = FakePlatform::MessageBox(owner, text, caption, style);
    if (afterMessageBox) afterMessageBox();
    return answer;
  }
  platform::Profile& GetProfile() override {
    return profileOverride ? *profileOverride : FakePlatform::GetProfile();
  }
  std::function<void()> afterMessageBox;
  std::unique_ptr<platform::Profile> profileOverride;
};

// The dialog with its members in view.
class TestLoginDlg : public CLoginDlg {
 public:
  using CLoginDlg::CLoginDlg;
  using CLoginDlg::m_arrMajor;
  using CLoginDlg::m_arrPaperFile;
  using CLoginDlg::m_bDocReady;
  using CLoginDlg::m_bSave;
  using CLoginDlg::m_strInputName;
  using CLoginDlg::m_strInputPass;
};

// alice / s3cret and 张三 / 密码1, hashed with crypt(3) yescrypt outside this code.
inline const char kAccounts[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Accounts>\n"
    "  <Account name=\"alice\" "
    "hash=\"$y$j9T$wxYqhvSESMRNPPqgPWXif0$hIBr7GnszHePdS7l0AGASkAjIqvzMATUZW6gPbcNRMB\"/>\n"
    "  <Account name=\"张三\" "
    "hash=\"$y$j9T$eiHMHCGEqVeZ38IIhfmUU/$23WU9gCGKU/S64nWhEyV8k1Shudm7l5C9mxjE27wjT1\"/>\n"
    "</Accounts>\n";

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->m_strAppPath = dir.Path();
    app->m_strPageModulePath = "/x/res/Resource.dll";
    PaperDocument = std::make_unique<XmlCursor>();
    testing_support::WriteFile(dir / "res/accounts.xml", platform::CodePageToUtf8(kAccounts));
  }
  void TearDown() override {
    PaperDocument.reset();
    app.reset();
  }

  // Writes a file below the paper folder; `relative` is the name as on disk (UTF-8) and
  // `codePageXml` the content as the system's text, stored as UTF-8.
  std::string WritePaper(const std::string& relative, const std::string& codePageXml) {
    std::string path = dir / ("paper/" + relative);
    testing_support::WriteFile(path, platform::CodePageToUtf8(codePageXml));
    return path;
  }
  std::string Paper(const std::string& relative, const std::string& major) {
    return WritePaper(relative, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root major=\"" +
                                    major + "\" time=\"60\"><SingAsk/></Root>\n");
  }

  // Runs the login dialog; `script` acts on the shown page. Returns the modal result.
  int Run(std::function<void(FakeHtmlDialog&)> script) {
    fake.ExpectModal("LOGIN1.HTML", [&](FakeHtmlDialog& d) {
      dialog = &d;
      if (script) script(d);
    });
    int result = dlg->DoModal();
    dialog = nullptr;
    return result;
  }
  int Run(std::function<void(FakeHtmlDialog&)> script, TestLoginDlg& which) {
    TestLoginDlg* saved = dlg;
    dlg = &which;
    int result = Run(std::move(script));
    dlg = saved;
    return result;
  }

  static std::string PageValue(FakeHtmlDialog& d, const std::string& id) {
    auto e = d.Fake().Doc()->ById(id);
    return e ? e->value : std::string("(missing)");
  }
  static bool PageChecked(FakeHtmlDialog& d, const std::string& id) {
    auto e = d.Fake().Doc()->ById(id);
    return e && e->checked;
  }
  std::map<std::string, std::string> Private() { return fake.profile.values["Private"]; }

  testing_support::LogCapture log;
  testing_support::TempDir dir;
  LoginPlatform fake;
  std::unique_ptr<CExamApp> app = std::make_unique<CExamApp>(fake);
  TestLoginDlg own{app->Pages(), *app};
  TestLoginDlg* dlg = &own;
  FakeHtmlDialog* dialog = nullptr;
};

}  // namespace login_testing
