// Group commit: one writer thread takes every comment waiting at that moment and stores
// them in one transaction; each caller is released only after that commit has returned
// (or with the commit's error). A durable commit costs one flush to disk however many
// comments it carries, so many posting clients share it instead of queueing for their own.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommentStore.h"

namespace commentary {

struct PendingComment {
  const std::string* qid = nullptr;
  const StoredComment* comment = nullptr;
};

class GroupCommitter {
 public:
  // `commit` stores the whole batch in one transaction, or throws (nothing is acknowledged).
  using CommitBatch = std::function<void(const std::vector<PendingComment>&)>;

  GroupCommitter(CommitBatch commit, std::size_t maxBatch);
  ~GroupCommitter();
  GroupCommitter(const GroupCommitter&) = delete;
  GroupCommitter& operator=(const GroupCommitter&) = delete;

  // Blocks until the comment's batch has committed; rethrows the batch's error.
  void Add(const std::string& qid, const StoredComment& comment);
  // Returns at once; `done` runs on the writer thread after the batch's commit returned.
  void AddThen(const std::string& qid, const StoredComment& comment, CommentStore::AddDone done);

 private:
  struct Waiter {
    PendingComment item;
    bool done = false;
    std::exception_ptr error;
    // A caller that does not wait: its own copies, and what to call.
    std::string qid;
    StoredComment comment;
    CommentStore::AddDone then;
  };
  void Run();

  CommitBatch m_commit;
  std::size_t m_maxBatch;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<Waiter*> m_queue;
  bool m_stopping = false;
  std::thread m_thread;  // last: starts once everything above exists
};

}  // namespace commentary
