/*
 * Gathers comments from many threads into batches that a single writer thread commits. Add and
 * AddThen put a Waiter on the queue; Run takes up to m_maxBatch of them, commits without holding
 * the mutex so that more can queue meanwhile, then passes the one result to everyone in the batch.
 * Destruction lets the queue drain before the thread ends.
 */
#include "GroupCommit.h"

#include <memory>

namespace commentary {

// A batch size of 0 is raised to 1, since Run would otherwise take nothing and loop forever on a
// full queue.
GroupCommitter::GroupCommitter(CommitBatch commit, std::size_t maxBatch)
    : m_commit(std::move(commit)), m_maxBatch(maxBatch == 0 ? 1 : maxBatch),
      m_thread([this] { Run(); }) {}

GroupCommitter::~GroupCommitter() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_work.notify_all();
  m_thread.join();
}

void GroupCommitter::Add(const std::string& qid, const StoredComment& comment) {
  // Lives on this stack, with pointers to the caller's arguments, which is sound because Add does
  // not return after queueing until Run has set done.
  Waiter waiter;
  waiter.item = PendingComment{&qid, &comment};
  std::unique_lock lock(m_mutex);
  if (m_stopping) throw StoreError("the store is closing");
  m_queue.push_back(&waiter);
  m_work.notify_one();
  m_done.wait(lock, [&] { return waiter.done; });
  if (waiter.error) std::rethrow_exception(waiter.error);
}

void GroupCommitter::AddThen(const std::string& qid, const StoredComment& comment,
                             CommentStore::AddDone done) {
  auto waiter = std::make_unique<Waiter>();
  waiter->qid = qid;
  waiter->comment = comment;
  waiter->item = PendingComment{&waiter->qid, &waiter->comment};
  waiter->then = std::move(done);
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) throw StoreError("the store is closing");
    m_queue.push_back(waiter.release());
  }
  m_work.notify_one();
}

void GroupCommitter::Run() {
  std::vector<Waiter*> batch;
  std::vector<PendingComment> items;
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, and nobody waits
      batch.clear();
      while (!m_queue.empty() && batch.size() < m_maxBatch) {
        batch.push_back(m_queue.front());
        m_queue.pop_front();
      }
    }
    items.clear();
    for (Waiter* w : batch) items.push_back(w->item);
    std::exception_ptr error;
    try {
      m_commit(items);
    } catch (...) {
      error = std::current_exception();
    }
    std::vector<std::unique_ptr<Waiter>> detached;
    {
      std::lock_guard lock(m_mutex);
      // Once the mutex is released, a blocked Add may return and destroy its Waiter, so only the
      // detached ones, owned here again, may be touched later.
      for (Waiter* w : batch) {
        if (w->then) {
          detached.emplace_back(w);
        } else {
          w->error = error;
          w->done = true;
        }
      }
    }
    m_done.notify_all();
    // Called without the mutex, so a callback may queue another comment with AddThen. A blocking
    // Add from here would wait for this very thread and never return.
    for (auto& w : detached) {
      try {
        w->then(error);
      } catch (...) {
        // A caller's own failure must not stop the writer.
      }
    }
  }
}

}  // namespace commentary
