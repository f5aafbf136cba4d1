#include "platform/gtk/ModalLoop.h"

namespace platform::gtk {

ModalLoop::ModalLoop() : m_loop(g_main_loop_new(nullptr, FALSE)) {}

// A loop still running when its dialog goes (the dialog destroyed from inside its run)
// is told to end, so that its caller returns.
ModalLoop::~ModalLoop() { Quit(); }

void ModalLoop::Run() { g_main_loop_run(m_loop.get()); }

void ModalLoop::Quit() {
  if (g_main_loop_is_running(m_loop.get())) g_main_loop_quit(m_loop.get());
}

bool ModalLoop::IsRunning() const { return g_main_loop_is_running(m_loop.get()); }

}  // namespace platform::gtk
