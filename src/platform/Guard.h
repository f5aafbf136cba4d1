// Every entry from the platform into the system (a click, a key, a timer tick, a page load,
// a dialog's end) runs inside this guard: whatever the system throws is reported and the
// program goes on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The system installs its reporter (the diagnostic log); without one, reports go to stderr.
void SetGuardReporter(std::function<void(const std::string& where, const std::string& what)> reporter);

// Runs `fn`; an exception is reported with `where` and swallowed. Returns false when one was.
bool RunGuarded(const char* where, const std::function<void()>& fn);

// How many guarded entries have begun so far. What the platform remembers of a page's state
// lasts no longer than one entry: a new click, key or tick may follow any change.
uint64_t GuardedEntryCount();

// For a callback from C code that is no entry into the system (a browser's report the
// platform handles on its own, a reply that a waiting call collects): what it throws is
// reported as RunGuarded reports it and goes no further, so it never unwinds through C
// frames; it does not count as an entry, so it does not end what the platform remembers of
// the entry that is running. Returns false when something was thrown.
bool RunCaught(const char* where, const std::function<void()>& fn);

template <typename T>
T RunCaughtOr(const char* where, T fallback, const std::function<T()>& fn) {
  T result = fallback;
  RunCaught(where, [&] { result = fn(); });
  return result;
}

template <typename T>
T RunGuardedOr(const char* where, T fallback, const std::function<T()>& fn) {
  T result = fallback;
  RunGuarded(where, [&] { result = fn(); });
  return result;
}

}  // namespace platform
