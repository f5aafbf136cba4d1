#include "platform/gtk/Hold.h"

#include <glib.h>

#include <deque>

#include "platform/Guard.h"

namespace platform::gtk {
namespace {

struct Entry {
  const char* where;
  std::function<void()> fn;
  bool isTick = false;
  uint32_t timerId = 0;
  std::function<bool()> stillWanted;
};

struct HoldState {
  int depth = 0;
  bool drainScheduled = false;
  std::deque<Entry> queue;
};

HoldState& State() {
  static HoldState state;
  return state;
}

void Deliver(Entry& entry) {
  if (entry.isTick && entry.stillWanted && !entry.stillWanted()) return;
  platform::RunGuarded(entry.where, entry.fn);
}

void DrainQueue() {
  HoldState& s = State();
  // Cleared first: an entry that opens a modal loop lets a new drain run inside it.
  s.drainScheduled = false;
  while (s.depth == 0 && !s.queue.empty()) {
    Entry entry = std::move(s.queue.front());
    s.queue.pop_front();
    Deliver(entry);
  }
}

void ScheduleDrain();

// Called by GLib: what is thrown stops here (each entry has its own guard besides), and
// the entries still queued get their turn all the same.
gboolean Drain(gpointer) {
  if (!platform::RunCaught("queued entries", DrainQueue) && State().depth == 0) ScheduleDrain();
  return G_SOURCE_REMOVE;
}

void ScheduleDrain() {
  HoldState& s = State();
  if (s.drainScheduled || s.queue.empty()) return;
  s.drainScheduled = true;
  // Ahead of input and timers, so queued entries keep their place before newer ones.
  g_idle_add_full(G_PRIORITY_HIGH, Drain, nullptr, nullptr);
}

void Push(Entry entry) {
  HoldState& s = State();
  s.queue.push_back(std::move(entry));
  if (s.depth == 0) ScheduleDrain();
}

}  // namespace

HoldScope::HoldScope() { ++State().depth; }

HoldScope::~HoldScope() {
  HoldState& s = State();
  if (--s.depth == 0) ScheduleDrain();
}

bool IsHeld() { return State().depth > 0; }

void Enter(const char* where, std::function<void()> fn) {
  HoldState& s = State();
  if (s.depth == 0 && s.queue.empty()) {
    platform::RunGuarded(where, fn);
    return;
  }
  Push(Entry{where, std::move(fn)});
}

void EnterTimerTick(uint32_t timerId, std::function<bool()> stillWanted,
                    std::function<void()> fn) {
  HoldState& s = State();
  if (s.depth == 0 && s.queue.empty()) {
    if (!stillWanted || stillWanted()) platform::RunGuarded("timer", fn);
    return;
  }
  for (const Entry& e : s.queue)
    if (e.isTick && e.timerId == timerId) return;
  Push(Entry{"timer", std::move(fn), true, timerId, std::move(stillWanted)});
}

bool WaitHeld(const std::function<bool()>& done, int timeoutMs) {
  HoldScope hold;
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  // The iteration blocks until a source is ready (WebKit's reply and GTK input wake it);
  // this ticking source makes sure the deadline is noticed even when nothing else comes.
  guint wake = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
  return ok;
}

size_t QueuedEntries() { return State().queue.size(); }

}  // namespace platform::gtk
