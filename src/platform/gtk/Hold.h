// Entries from GTK into the system go through here. Two promises are kept in one place:
//  - every entry runs inside the platform's guard (an exception is reported, never fatal);
//  - while a synchronous call waits for WebKit or the network (a hold), nothing re-enters
//    the system: entries that arrive meanwhile are queued and delivered in arrival order
//    from the main loop once the outermost hold has ended.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform::gtk {

// Holds re-entry for its lifetime; nests.
class HoldScope {
 public:
  HoldScope();
  ~HoldScope();
  HoldScope(const HoldScope&) = delete;
  HoldScope& operator=(const HoldScope&) = delete;
};

bool IsHeld();

// Runs `fn` guarded now, or queues it when a hold is on (or earlier entries still wait, so
// that order is kept). `where` names the entry in a guard report.
void Enter(const char* where, std::function<void()> fn);

// A timer tick: like Enter, but at most one tick per timer id waits in the queue (a timer
// that fires several times during one hold is delivered once, as window timers are).
// `stillWanted` is asked again at delivery time (a killed timer delivers nothing).
void EnterTimerTick(uint32_t timerId, std::function<bool()> stillWanted,
                    std::function<void()> fn);

// Iterates the default main context under a hold until `done()` or the timeout passes.
// Returns false on timeout.
bool WaitHeld(const std::function<bool()>& done, int timeoutMs);

// Number of queued entries (tests).
size_t QueuedEntries();

}  // namespace platform::gtk
