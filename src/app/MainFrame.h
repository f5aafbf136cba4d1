// The one top-level window: it holds the exam view as its only child, carries the menu and
// the key table through which the exam's commands arrive, switches to full screen, and
// stops the exam clock when it closes.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "exam/ExamView.h"
#include "platform/Platform.h"

// Menu 128 and accelerator table 128, row for row.
std::vector<platform::MenuPopup> MainMenu128();
platform::AcceleratorTable MainAccelerators128();

constexpr uint32_t ID_APP_EXIT = 57665;
constexpr uint32_t ID_APP_ABOUT = 57664;
constexpr uint32_t ID_VIEW_FULLSCREEN = 32762;

class CExamApp;

// The last part of start-up: the frame is created, loaded, marked as the running instance,
// shown and switched to full screen. False when it cannot be created.
bool OpenMainFrame(CExamApp& app);

class CMainFrame : public platform::FrameEvents {
 public:
  // The frame and its view work for `app`, which hands the view its services.
  explicit CMainFrame(CExamApp& app);
  ~CMainFrame() override;

  // Creates the window from its resources and the view, then gives the view its initial
  // update, with which the exam begins.
  bool LoadFrame();
  void SetInstanceMarker();
  void ShowWindow();
  void OnViewFullScreen();
  void SetFullScreen(bool on);

  // platform::FrameEvents: every command goes to the view first, then the frame, then the
  // application.
  bool OnCommand(uint32_t command) override;
  std::optional<bool> IsCommandChecked(uint32_t command) override;
  void OnClose() override;
  void OnSetFocus() override;

  // The candidate has already said yes to ending the program: the close asks nothing more.
  void ExitConfirmed() { m_bExitConfirmed = true; }

  platform::Window* Window() { return m_pWindow.get(); }
  platform::FrameWindow* Frame() { return m_pWindow.get(); }
  CExamView& View() { return m_wndView; }

  platform::WindowPlacement m_wpPrev;
  bool m_bFullScreen = false;
  platform::Rect m_rcFullScreen;

 private:
  CExamApp& m_app;
  platform::Platform& m_platform;
  std::unique_ptr<platform::FrameWindow> m_pWindow;
  CExamView m_wndView;
  bool m_bClosed = false;
  bool m_bExitConfirmed = false;
};
