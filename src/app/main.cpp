// The client program: the GTK backend, the application object, the message loop.
#include <cstdio>

#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "platform/Guard.h"
#include "platform/gtk/GtkPlatform.h"

int main(int argc, char** argv) {
  std::unique_ptr<platform::Platform> platform = platform::gtk::CreateGtkPlatform(&argc, &argv);
  if (!platform) {
    std::fprintf(stderr,
                 "tarnwell: no display. Start it on the exam room's desktop, or for a try-out run "
                 "it under xvfb-run.\n");
    return 1;
  }
  int code = 0;
  {
    CExamApp app(*platform);
    app.m_openMainFrame = OpenMainFrame;
    bool running = false;
    platform::RunGuarded("start-up", [&] { running = app.InitInstance(); });
    if (running) platform->RunMainLoop();
    platform::RunGuarded("exit", [&] { code = app.ExitInstance(); });
    if (!running && app.StartupExitCode() != 0) {
      // Operators see why the program ended at once, not only in the log.
      std::fputs(app.StartupFailureLine().c_str(), stderr);
      code = app.StartupExitCode();
    }
  }
  return code;
}
