// The nested main loop a modal dialog runs in, for page dialogs and native dialogs alike:
// timers, other windows and the dialog's own events go on as in the main loop, and the
// dialog's end quits it. Quit before Run is a no-op; a dialog that ended before it would
// run does not run it.
#pragma once
#include "platform/gtk/GLibPtr.h"

namespace platform::gtk {

class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Runs until Quit (nests: a dialog opened from this one runs its own loop inside).
  void Run();
  void Quit();
  bool IsRunning() const;

 private:
  GMainLoopPtr m_loop;
};

}  // namespace platform::gtk
