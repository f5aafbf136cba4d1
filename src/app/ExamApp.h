// The application object: the one object of the process that outlives every window. It
// finds the installation folder, points the log there, refuses to run twice, loads the page
// library, reads the configuration and the candidate record, runs the login and then opens
// the main frame. The classes below src/app never reach it: it hands each of them the
// services it uses when it creates them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/CandidateInfo.h"
#include "base/WaitCursor.h"
#include "login/LoginDlg.h"
#include "login/PaperCatalogue.h"
#include "net/CommentDlg.h"
#include "pages/PageContext.h"
#include "platform/Os.h"
#include "platform/Platform.h"
#include "xml/XmlCursor.h"

class CMainFrame;

// The HTTP request object of the exchange: created at start-up, used only by PostXml.
class XmlHttpRequest {
 public:
  explicit XmlHttpRequest(platform::Platform& platform) : m_platform(platform) {}
  platform::HttpReply Post(const std::string& url, const std::string& bodyUtf8) {
    return m_platform.HttpPost(url, bodyUtf8);
  }

 private:
  platform::Platform& m_platform;
};

class CBaseApp {
 public:
  explicit CBaseApp(platform::Platform& platform);
  virtual ~CBaseApp();

  virtual bool InitInstance();
  virtual int ExitInstance();
  // System text for a failure code; valid until the next call.
  virtual const char* GetErrorText(uint32_t code);
  // Posts the XML request in `text` to `url`; on success `text` holds the reply.
  virtual bool PostXml(const std::string& url, std::string& text);

  platform::Platform& Platform() { return m_platform; }
  // Full path of the program file, empty when it cannot be read in full.
  virtual std::string ProgramPath() { return platform::GetProgramPath(260); }

  std::string m_strAppPath;
  std::unique_ptr<XmlHttpRequest> m_pXmlHttp;
  std::string m_strLastError;

 protected:
  platform::Platform& m_platform;
  char m_szErrorText[512] = {};  // GetErrorText's one storage
};

// The seat's look from res/setup.xml: zoom="1.5" (1 to 3) and contrast="high"; a wrong
// value is logged and left at its default.
platform::PageLook ReadPageLook(XmlCursor& setup);

// The application puts the system together: it owns what the classes below it use and hands
// each of them its services (the page context, the login's and the commentary's services)
// when it creates them.
class CExamApp : public CBaseApp, public LoginServices, public CommentServices {
 public:
  explicit CExamApp(platform::Platform& platform);
  ~CExamApp() override;

  bool InitInstance() override;
  int ExitInstance() override;
  bool InitLoadXML();
  void OnAppAbout();

  // The per-user settings profile, kept under the company name and the application name.
  // Values are code-page texts here and UTF-8 in the file.
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& def = "") override;
  int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry,
                       int value) override;

  // LoginServices besides the profile: the error texts of CBaseApp, the setting
  // PasswordKeyPhrase, the signed-in user and paper file, and PaperDocument.
  const char* GetErrorText(uint32_t code) override { return CBaseApp::GetErrorText(code); }
  std::string PasswordKeyPhrase() override { return m_strPasswordKeyPhrase; }
  void SignedIn(const std::string& user, const std::string& paperFile) override;
  XmlCursor& PaperToLoad() override;
  std::unique_ptr<PaperCatalogueAhead> TakePaperAhead() override { return std::move(m_pPaperAhead); }

  // A message box captioned with the application name; `text` is code-page text.
  int MessageBox(platform::Window* owner, const std::string& text, uint32_t style);

  // The address of a page of the loaded page library (PageAddress in pages/DHtmlViewSpec.h).
  std::string PageAddress(const std::string& page) const;
  // What the page dialogs and the exam view are handed: this platform, PageAddress,
  // MessageBox, the candidate record and the installation folder.
  const PageContext& Pages() const { return m_pageContext; }

  // CommentServices: the commentary server of res/setup.xml, the signed-in user, and the
  // main frame's exit.
  bool PostCommentary(std::string& text) override;
  std::string UserName() override;
  void RequestExit() override;

  static constexpr const char* kAppName = "Tarnwell";
  static constexpr const char* kCompany = "ZelvarSoftWare";

  CandidateInfo m_UserInfo;
  std::string m_strCommentaryUrl;
  bool m_bDebug = false;
  platform::ModuleHandle m_hPageModule = nullptr;
  std::string m_strPageModulePath;  // full path of the loaded page library
  std::string m_strPaperFile;
  std::string m_strUserName;
  std::string m_strPasswordKeyPhrase = "Mirb7153";  // the setting PasswordKeyPhrase
  CMainFrame* m_pMainWnd = nullptr;
  // The file (UTF-8 path) whose absence or fault ended start-up; empty when start-up ended
  // for another reason (a cancelled login, another instance) or did not end.
  std::string m_strStartupFailure;
  // The process's exit status for how start-up ended: 1 when a needed file failed it.
  int StartupExitCode() const;
  // The one line for standard error that names that file; empty when there is none.
  std::string StartupFailureLine() const;

  // Opens the main frame, the last part of start-up. The program sets it to OpenMainFrame
  // (app/MainFrame.h); the application object itself does not depend on the exam's classes.
  std::function<bool(CExamApp&)> m_openMainFrame;
  // The frame, owned here once opened; the opener gives its deleter.
  std::unique_ptr<CMainFrame, void (*)(CMainFrame*)> m_pFrame{nullptr, nullptr};
  // The paper catalogue's work, begun once this is the only instance; the login takes it.
  std::unique_ptr<PaperCatalogueAhead> m_pPaperAhead;

 private:
  bool m_bRegistryKeySet = false;
  PageContext m_pageContext;
};

// The loaded paper: created empty before the login, destroyed at exit.
extern std::unique_ptr<XmlCursor> PaperDocument;

