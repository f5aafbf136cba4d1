/*
 * Carries the exam program through start-up and shutdown, and answers the login, comment and page
 * dialogs that call back into it. CExamApp::InitInstance lets the base class fix the installation
 * folder and log and give way to a running instance, then loads the page library, reads the
 * configuration, runs the login and opens the main frame; a false from one step ends the chain.
 * Message, profile and request texts are code-page text, converted to UTF-8 at the platform calls.
 * PaperDocument is shared with the exam view and has to outlive the frame.
 */
#include "app/ExamApp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/MainFrame.h"
#include "app/StartupSteps.h"
#include "app/UserInfoFile.h"
#include "base/Log.h"
#include "login/PasswordCipher.h"
#include "platform/CodePage.h"
#include "platform/Guard.h"

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

std::unique_ptr<XmlCursor> PaperDocument;

namespace {
// The process holds one application object: it sets the process-wide guard reporter.
CExamApp* g_pApp = nullptr;
}  // namespace


// ---------------------------------------------------------------------------------------
// CBaseApp

CBaseApp::CBaseApp(platform::Platform& platform) : m_platform(platform) {}
CBaseApp::~CBaseApp() = default;

// The log path has to be set before the first WriteLog, or the line goes to the relative default
// path. A program at /opt/exam/tarnwell gives the folder /opt/exam and the log
// /opt/exam/res/log.txt.
bool CBaseApp::InitInstance() {
  std::string program = ProgramPath();
  if (program.empty()) return false;
  m_strAppPath = program.substr(0, program.find_last_of('/'));
  g_strLogPath = m_strAppPath + "/res/log.txt";
  // The folder's name on disk is UTF-8; the log holds code-page text.
  WriteLog("%s\n", Utf8ToCodePage(m_strAppPath).c_str());

  // Looks for the property that CMainFrame::SetInstanceMarker puts on its window, so the name and
  // value must stay equal in both places. Stopping here leaves m_strStartupFailure empty, and the
  // exit status stays 0.
  if (platform::WindowRef other = m_platform.FindWindowWithProperty("Ostrevan", 1)) {
    WriteLog("激活找到的前一个程序 \n");
    m_platform.ActivateWindow(other);
    return false;
  }
  m_pXmlHttp = std::make_unique<XmlHttpRequest>(m_platform);
  return true;
}

int CBaseApp::ExitInstance() {
  m_pXmlHttp.reset();
  return 0;
}

const char* CBaseApp::GetErrorText(uint32_t code) {
  std::string text = platform::SystemMessageText(static_cast<platform::HRESULT>(code));
  if (text.empty()) {
    std::snprintf(m_szErrorText, 32, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return m_szErrorText;
  }
  // Takes off one line end, "\n" or "\r\n", so the text can stand inside a longer message; further
  // line ends stay.
  if (text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::snprintf(m_szErrorText, sizeof m_szErrorText, "%s", Utf8ToCodePage(text).c_str());
  return m_szErrorText;
}

// `text` is both request and result. It is untouched when there is no connection or the transfer
// fails, but once a reply has come it is overwritten, even if the reply holds no XML and the
// result is false.
bool CBaseApp::PostXml(const std::string& url, std::string& text) {
  CWaitCursor wait(m_platform);
  if (!m_platform.IsInternetConnected()) {
    WriteLog("没有连接到1Internet \n");
    return false;
  }
  platform::HttpReply reply;
  if (m_pXmlHttp) {
    reply = m_pXmlHttp->Post(CodePageToUtf8(url), CodePageToUtf8(text));
  } else {
    reply.errorText = "no request object";
  }
  if (!reply.transferOk) {
    m_strLastError = Utf8ToCodePage(reply.errorText) + ":" + Utf8ToCodePage(reply.errorSource) +
                     ":" + url + "\n";
    // The text goes in as an argument, not as the format, because a URL may contain percent signs.
    WriteLog("%s", m_strLastError.c_str());
    return false;
  }
  // The reply is taken as an XML document whatever the HTTP status; a body that holds no
  // XML gives an empty document.
  XmlCursor document(XmlCursor::ParseDocument(reply.body));
  text = document.GetXml();
  return !text.empty();
}

// ---------------------------------------------------------------------------------------
// CExamApp

CExamApp::CExamApp(platform::Platform& platform)
    : CBaseApp(platform),
      m_pageContext{platform,
                    [this](const std::string& page) { return PageAddress(page); },
                    [this](platform::Window* owner, const std::string& text, uint32_t style) {
                      return MessageBox(owner, text, style);
                    },
                    m_UserInfo,
                    m_strAppPath} {
  // Checked before the reporter is set: a throw here skips the destructor, so the first object
  // keeps its reporter and its g_pApp entry.
  if (g_pApp) throw std::logic_error("a second application object");
  g_pApp = this;
  platform::SetGuardReporter([](const std::string& where, const std::string& what) {
    WriteLog("%s(%d):exception in %s: %s\n", "Tarnwell", __LINE__, where.c_str(),
             Utf8ToCodePage(what).c_str());
  });
}

CExamApp::~CExamApp() {
  // The frame must go first by hand. m_pageContext is declared after m_pFrame and would otherwise
  // be destroyed before it, although the frame's view was built from that context.
  m_pFrame.reset();
  platform::SetGuardReporter(nullptr);
  if (g_pApp == this) g_pApp = nullptr;
}

bool CExamApp::InitInstance() {
  // Common controls, OLE and the control container need nothing here.
  if (!CBaseApp::InitInstance()) return false;
  m_bRegistryKeySet = true;
  // The papers are read on worker threads while the browser starts; nothing of it shows
  // before the login lists them.
  m_pPaperAhead = std::make_unique<PaperCatalogueAhead>(
      m_strAppPath + "/paper", PaperTitleCacheFile(m_platform.CacheFolder()));

  // The page library lies beside the program, wherever it was started from.
  const std::string library = m_strAppPath + "/res/Resource.dll";
  m_hPageModule = platform::LoadModule(library);
  // A shared object that is no page library gives pages no address: as good as missing.
  if (m_hPageModule) m_strPageModulePath = platform::GetModulePath(m_hPageModule);
  if (!m_hPageModule || m_strPageModulePath.empty()) {
    WriteLog("Lost Resource.dll.\n");
    m_strStartupFailure = library;
    return false;
  }

  if (!InitLoadXML()) {
    WriteLog("InitLoadXML Return.\n");
    return false;
  }

  // Without an opener start-up ends here, after a completed login, with no failure file named.
  if (!m_openMainFrame) return false;
  return m_openMainFrame(*this);
}

platform::PageLook ReadPageLook(XmlCursor& setup) {
  platform::PageLook look;
  const std::string zoom = setup.GetAttr("zoom");
  if (!zoom.empty()) {
    // The whole attribute must be a number: "1.5" is taken, while "1.5x" leaves `end` at the x and
    // is refused. "nan" fails isfinite and "4" fails the range.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(zoom.c_str(), &end);
    if (errno == 0 && end && *end == '\0' && std::isfinite(value) && value >= 1.0 && value <= 3.0)
      look.zoom = value;
    else
      WriteLog("setup.xml: zoom=\"%s\" ignored (a number from 1 to 3)\n", zoom.c_str());
  }
  const std::string contrast = setup.GetAttr("contrast");
  if (contrast == "high")
    look.highContrast = true;
  else if (!contrast.empty() && contrast != "normal")
    WriteLog("setup.xml: contrast=\"%s\" ignored (high or normal)\n", contrast.c_str());
  if (look.zoom != 1.0 || look.highContrast)
    WriteLog("Seat look: zoom %g, contrast %s\n", look.zoom, look.highContrast ? "high" : "normal");
  return look;
}

bool CExamApp::InitLoadXML() {
  // From here on relative paths resolve against the installation folder, wherever the program was
  // started.
  platform::SetCurrentDirectory(m_strAppPath);
  WriteLog("  \n\n\n");
  WriteLog("Init...\n");

  m_UserInfo = GetUserInfo(m_strAppPath);
  WriteLog("GetUserInfo %s...\n", m_UserInfo.GetSummaryLine().c_str());

  XmlCursor setup;
  // This file is required. A missing file and one without a /setup root are treated alike, and
  // both name the file for the exit status and the error line.
  if (!setup.LoadFromFile(m_strAppPath + "/res/setup.xml") || !setup.MoveTo("/setup")) {
    WriteLog("%s(%d):配置文件丢失！ \n", "Tarnwell", 202);
    m_strStartupFailure = m_strAppPath + "/res/setup.xml";
    return false;
  }
  m_strCommentaryUrl = setup.GetAttr("commentary");
  // The leading :: picks the free function; the member of the same name takes no argument and
  // would hide it.
  m_strPasswordKeyPhrase = ::PasswordKeyPhrase(m_strAppPath);
  // Before the login: its dialog is the first page to show the seat's look.
  Platform().SetPageLook(ReadPageLook(setup));

  XmlCursor debug;
  // This file is optional. Without it, or without a readable debug attribute, m_bDebug keeps its
  // value.
  if (debug.LoadFromFile(m_strAppPath + "/czg.xml") && debug.MoveTo("/setup")) {
    bool flag = false;
    if (debug.GetAttrBool("debug", flag)) m_bDebug = flag;
  }
  if (m_bDebug) {
    WriteLog("//---------------------------------\n");
    WriteLog("// Waring...\n");
    WriteLog("// Debug Mode\n");
    WriteLog("//---------------------------------\n");
  }

  // The login fills this cursor through PaperToLoad, and the exam view reads it later. A login
  // that returns false ends start-up without a failure file.
  PaperDocument = std::make_unique<XmlCursor>();
  return RunLoginDialog(*this);
}

int CExamApp::StartupExitCode() const { return m_strStartupFailure.empty() ? 0 : 1; }

std::string CExamApp::StartupFailureLine() const {
  if (m_strStartupFailure.empty()) return {};
  return "tarnwell: cannot start: " + m_strStartupFailure + " is missing or cannot be read\n";
}

// The frame goes before the page library and the paper, since its view uses both. m_pMainWnd
// points to the same frame and must not outlive it. Each step accepts a null member, so this also
// works after a start-up that stopped halfway. The base version is not called; its one reset is
// repeated here.
int CExamApp::ExitInstance() {
  m_pFrame.reset();
  m_pMainWnd = nullptr;
  if (m_hPageModule) {
    platform::FreeModule(m_hPageModule);
    m_hPageModule = nullptr;
  }
  PaperDocument.reset();
  m_pXmlHttp.reset();
  return 0;
}

void CExamApp::OnAppAbout() {
  platform::Window* owner = m_pFrame ? m_pFrame->Window() : nullptr;
  RunAboutBox(m_platform, owner);
}

std::string CExamApp::GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& def) {
  // Section and entry names are converted as well as values, so a setting written here is found
  // again only under the same converted names.
  return Utf8ToCodePage(m_platform.GetProfile().GetProfileString(
      CodePageToUtf8(section), CodePageToUtf8(entry), CodePageToUtf8(def)));
}

int CExamApp::GetProfileInt(const std::string& section, const std::string& entry, int def) {
  return m_platform.GetProfile().GetProfileInt(CodePageToUtf8(section), CodePageToUtf8(entry),
                                               def);
}

bool CExamApp::WriteProfileString(const std::string& section, const std::string& entry,
                                  const std::string& value) {
  return m_platform.GetProfile().WriteProfileString(CodePageToUtf8(section),
                                                    CodePageToUtf8(entry), CodePageToUtf8(value));
}

bool CExamApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return m_platform.GetProfile().WriteProfileInt(CodePageToUtf8(section), CodePageToUtf8(entry),
                                                 value);
}

std::string CExamApp::PageAddress(const std::string& page) const {
  return ::PageAddress(m_strPageModulePath, page);
}

void CExamApp::SignedIn(const std::string& user, const std::string& paperFile) {
  m_strUserName = user;
  m_strPaperFile = paperFile;
}

XmlCursor& CExamApp::PaperToLoad() {
  // Recreates the cursor if it is gone, so there is an object to refer to. The reference lasts
  // until ExitInstance resets PaperDocument.
  if (!PaperDocument) PaperDocument = std::make_unique<XmlCursor>();
  return *PaperDocument;
}

bool CExamApp::PostCommentary(std::string& text) { return PostXml(m_strCommentaryUrl, text); }

std::string CExamApp::UserName() { return m_strUserName; }

void CExamApp::RequestExit() {
  // Does nothing before the frame has opened or after ExitInstance. The exit is confirmed before
  // the command is posted, so that CMainFrame::OnClose does not ask the user again.
  if (m_pMainWnd && m_pMainWnd->Frame()) {
    m_pMainWnd->ExitConfirmed();
    m_pMainWnd->Frame()->PostCommand(ID_APP_EXIT);
  }
}

int CExamApp::MessageBox(platform::Window* owner, const std::string& text, uint32_t style) {
  return m_platform.MessageBox(owner, CodePageToUtf8(text), kAppName, style);
}
