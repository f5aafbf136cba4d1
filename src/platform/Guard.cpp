#include "platform/Guard.h"

#include <cstdio>
#include <exception>

namespace platform {
namespace {
std::function<void(const std::string&, const std::string&)>& Reporter() {
  // Built at the first call, so it exists however early a reporter is installed.
  static std::function<void(const std::string&, const std::string&)> reporter;
  return reporter;
}

// Called inside a catch: the report itself may fail (even building its text), and that
// failure must not leave the handler either.
void Report(const char* where, const char* what) noexcept {
  try {
    if (Reporter()) {
      Reporter()(where, what);
      return;
    }
  } catch (...) {
    // A failing reporter must not take the program down either.
  }
  std::fprintf(stderr, "tarnwell: exception in %s: %s\n", where, what);
}
}  // namespace

void SetGuardReporter(std::function<void(const std::string&, const std::string&)> reporter) {
  Reporter() = std::move(reporter);
}

namespace {
uint64_t g_entries = 0;  // the one user-interface thread only
}  // namespace

uint64_t GuardedEntryCount() { return g_entries; }

bool RunGuarded(const char* where, const std::function<void()>& fn) {
  ++g_entries;
  return RunCaught(where, fn);
}

bool RunCaught(const char* where, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    Report(where, e.what());
  } catch (...) {
    Report(where, "unknown exception");
  }
  return false;
}

}  // namespace platform
