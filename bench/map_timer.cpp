// Starts a program and reports when its window is mapped: the X server's MapNotify for a
// top-level window of the given title, received as an event (no polling). Prints the
// milliseconds from just before the program was started to that event, then ends the
// program's whole process group (its browser processes included).
//   map_timer TITLE TIMEOUT_MS PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool HasTitle(Display* display, Window window, const std::string& title) {
  XTextProperty text{};
  bool match = false;
  if (XGetWMName(display, window, &text) && text.value) {
    match = title == reinterpret_cast<const char*>(text.value);
    XFree(text.value);
  }
  return match;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window gone before it was read

void Stop(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      kill(-child, SIGKILL);  // its helpers, should any outlive it
      return;
    }
    usleep(10000);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: map_timer TITLE TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string title = argv[1];
  const double timeoutMs = std::atof(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "map_timer: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  // Without a window manager the top-level windows are the root's children.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double start = NowMs();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  setpgid(child, child);
  double mapped = -1;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  while (mapped < 0) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && HasTitle(display, event.xmap.window, title)) {
        mapped = NowMs();
        break;
      }
    }
    if (mapped >= 0) break;
    const double left = start + timeoutMs - NowMs();
    if (left <= 0 || waitpid(child, nullptr, WNOHANG) == child) break;
    poll(&fd, 1, static_cast<int>(left) + 1);
  }
  Stop(child);
  XCloseDisplay(display);
  if (mapped < 0) {
    std::fprintf(stderr, "map_timer: no window \"%s\" mapped\n", title.c_str());
    return 1;
  }
  std::printf("%.1f\n", mapped - start);
  return 0;
}
