/*
 * Builds the exam's main window and decides what its commands, its full-screen switch and its
 * closing do. OpenMainFrame creates the frame, lets LoadFrame attach menu, accelerators and exam
 * view, then marks, shows and enlarges it. A command goes to the view first and reaches the frame
 * only if the view declines it. Closing runs once, guarded by m_bClosed.
 */
#include "app/MainFrame.h"

#include "app/ExamApp.h"
#include "platform/CodePage.h"

using platform::AcceleratorRow;
using platform::CodePageToUtf8;

std::vector<platform::MenuPopup> MainMenu128() {
  return {
      {CodePageToUtf8("文件(&F)"), {{CodePageToUtf8("退出(&X)"), ID_APP_EXIT}}},
      {CodePageToUtf8("视图(&V)"),
       {{CodePageToUtf8("全屏(Shift+Enter)"), ID_VIEW_FULLSCREEN, true}, {CodePageToUtf8("确定(Space)"), 1}}},
      {CodePageToUtf8("帮助(&H)"), {{CodePageToUtf8("关于 Tarnwell(&A)..."), ID_APP_ABOUT}}},
  };
}

// Row order matters: for a key listed twice, the earlier row wins, so a new binding for a listed
// key must replace its row or stand before it.
platform::AcceleratorTable MainAccelerators128() {
  using M = AcceleratorRow::Match;
  auto key = [](uint32_t vk, uint32_t command, bool shift = false) {
    return AcceleratorRow{M::VirtualKey, vk, shift, false, false, command};
  };
  return platform::AcceleratorTable({
      key('2', 107),
      key(platform::VK_ESCAPE, 32763, true),
      key(platform::VK_RETURN, ID_VIEW_FULLSCREEN, true),
      key('3', 108),
      key('4', 121),
      key(platform::VK_RIGHT, 105),
      key(platform::VK_LEFT, 106),
      key('A', 109),
      key('B', 110),
      key('K', 119),
      AcceleratorRow{M::Character, 'L', false, false, false, 120},
      key('C', 111),
      key('D', 112),
      key('E', 113),
      key('F', 114),
      key('G', 115),
      key('H', 116),
      key('I', 117),
      key('J', 118),
      key('C', 123),  // never reached: the earlier C row wins
      key(platform::VK_SPACE, 1),
      key('Y', 1),
      key('1', 124),
  });
}

bool OpenMainFrame(CExamApp& app) {
  // The deleter is supplied here, where CMainFrame is a complete type; the application's header
  // only declares the class.
  app.m_pFrame = std::unique_ptr<CMainFrame, void (*)(CMainFrame*)>(
      new CMainFrame(app), [](CMainFrame* frame) { delete frame; });
  app.m_pMainWnd = app.m_pFrame.get();
  // The load's result is not looked at: a frame whose view could not be made still closes.
  app.m_pFrame->LoadFrame();
  app.m_pFrame->SetInstanceMarker();
  app.m_pFrame->ShowWindow();
  app.m_pFrame->OnViewFullScreen();
  return true;
}

CMainFrame::CMainFrame(CExamApp& app)
    : m_app(app),
      m_platform(app.Platform()),
      m_wndView(app.Pages(), app, [] { return PaperDocument.get(); }) {}

CMainFrame::~CMainFrame() {
  // Covers a frame deleted without OnClose. After OnClose both calls run a second time, so they
  // have to tolerate repetition.
  m_wndView.StopTimer();
  m_wndView.OnDestroy();
}

bool CMainFrame::LoadFrame() {
  m_pWindow = m_platform.CreateFrameWindow();
  if (!m_pWindow) return false;
  m_pWindow->SetTitle(CExamApp::kAppName);
  m_pWindow->SetMenu(MainMenu128());
  m_pWindow->SetAccelerators(MainAccelerators128());
  m_pWindow->SetEvents(this);
  m_wndView.Create(m_pWindow->View());
  m_wndView.SetParentWindow(m_pWindow.get());
  m_wndView.OnInitialUpdate();
  return true;
}

void CMainFrame::SetInstanceMarker() {
  if (m_pWindow) m_pWindow->SetProperty("Ostrevan", 1);
}

void CMainFrame::ShowWindow() {
  if (m_pWindow) m_pWindow->Show();
}

void CMainFrame::OnViewFullScreen() {
  m_bFullScreen = !m_bFullScreen;
  SetFullScreen(m_bFullScreen);
}

void CMainFrame::SetFullScreen(bool on) {
  if (!m_pWindow) return;
  if (on) {
    // Saved before the geometry changes; otherwise leaving full screen would restore the enlarged
    // frame.
    m_wpPrev = m_pWindow->GetPlacement();
    platform::Rect w = m_pWindow->GetWindowRect();
    platform::Rect p = m_pWindow->GetPaneRect();
    // With a window from (100,100) to (900,700), a pane from (104,150) to (896,696) and a
    // 1920x1080 screen, the frame goes from (-4,-50) to (1924,1084), which puts the pane at (0,0)
    // to (1920,1080).
    platform::Size screen = m_platform.GetScreenSize();
    // Placing the frame here puts the pane exactly on the screen: caption, menu and border
    // fall outside it.
    m_rcFullScreen = {w.left - p.left, w.top - p.top, w.right - p.right + screen.cx,
                      w.bottom - p.bottom + screen.cy};
    m_pWindow->SetFullScreenGeometry(true, m_rcFullScreen);
  } else {
    m_pWindow->Hide();
    m_pWindow->SetFullScreenGeometry(false, m_wpPrev.normal);
    m_pWindow->SetPlacement(m_wpPrev);
  }
}

bool CMainFrame::OnCommand(uint32_t command) {
  // A command may still arrive after closing, when the view has already been torn down.
  if (m_bClosed) return false;
  if (m_wndView.OnCommand(command)) return true;
  switch (command) {
    case ID_VIEW_FULLSCREEN:
      OnViewFullScreen();
      return true;
    case ID_APP_EXIT:
      OnClose();
      return true;
    case ID_APP_ABOUT:
      m_app.OnAppAbout();
      return true;
    default:
      return false;  // 32763, 119, 120: no handler anywhere
  }
}

std::optional<bool> CMainFrame::IsCommandChecked(uint32_t command) {
  // Other commands have no check state, which is different from being unchecked.
  if (command == ID_VIEW_FULLSCREEN) return m_bFullScreen;
  return std::nullopt;
}

void CMainFrame::OnClose() {
  if (m_bClosed) return;
  // The answers live only in memory: one key must not end a running exam. The result review
  // (and anything before the first page) closes at once.
  const int state = m_wndView.m_nState;
  if (!m_bExitConfirmed && PaperDocument && state >= FS_HTML_START && state < FS_HTML_RESULT &&
      m_app.MessageBox(m_pWindow.get(), "您确定终止本程序吗？", platform::MB_OKCANCEL) !=
          platform::IDOK)
    return;
  // Set before the teardown, so a close or command that arrives during it returns at once.
  m_bClosed = true;
  // No timer message may arrive for a view that is going away.
  if (m_wndView.m_nTimerID != 0) m_wndView.StopTimer();
  m_wndView.OnDestroy();
  if (m_pWindow) m_pWindow->Destroy();
}

void CMainFrame::OnSetFocus() {
  if (m_wndView.Browser()) m_wndView.Browser()->Focus();
}
