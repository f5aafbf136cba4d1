#include "PasswordInput.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The terminal's settings while the echo is off, so that an interrupt can put them back.
termios g_saved;
volatile sig_atomic_t g_echoOff = 0;

void RestoreAndRaise(int sig) {
  if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// One line from standard input, without its "\n" (and a "\r" before it). False at end
// of input before any character.
bool ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  char c;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool ReadHidden(const char* prompt, std::string& line, std::string& error) {
  termios quiet{};
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    error = std::string("cannot read the terminal settings: ") + strerror(errno);
    return false;
  }
  quiet = g_saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  struct sigaction action{}, oldInt{}, oldTerm{}, oldHup{};
  action.sa_handler = RestoreAndRaise;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  sigaction(SIGHUP, &action, &oldHup);
  g_echoOff = 1;
  auto restoreSignals = [&] {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
  };
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    g_echoOff = 0;
    error = std::string("cannot turn the echo off: ") + strerror(errno);
    restoreSignals();
    return false;
  }
  // The prompt comes once the echo is off, so that nothing typed after it is shown.
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  const bool got = ReadLine(line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  g_echoOff = 0;
  restoreSignals();
  if (!got) {
    std::fputs("\n", stderr);
    error = "no password given";
    return false;
  }
  return true;
}

}  // namespace

bool ReadNewPassword(const std::string& name, std::string& password, std::string& error) {
  if (!isatty(STDIN_FILENO)) {
    if (!ReadLine(password)) {
      error = "no password on standard input";
      return false;
    }
    return true;
  }
  const std::string prompt = "New password for " + name + ": ";
  std::string again;
  if (!ReadHidden(prompt.c_str(), password, error)) return false;
  if (!ReadHidden("Type it again: ", again, error)) {
    explicit_bzero(password.data(), password.size());
    return false;
  }
  const bool same = again == password;
  explicit_bzero(again.data(), again.size());
  if (!same) {
    explicit_bzero(password.data(), password.size());
    error = "the two passwords differ; nothing was changed";
    return false;
  }
  return true;
}
