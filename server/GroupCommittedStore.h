// A comment store whose writes go through one group committer (GroupCommit.h): Add and
// AddThen hand the comment to it. The store starts it once its writer can commit and stops
// it first thing in its destructor, while the connections the commits use are still open.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "CommentStore.h"
#include "GroupCommit.h"

namespace commentary {

class GroupCommittedStore : public CommentStore {
 public:
  void Add(const std::string& qid, const StoredComment& comment) final {
    m_committer->Add(qid, comment);
  }
  void AddThen(const std::string& qid, const StoredComment& comment, AddDone done) final {
    m_committer->AddThen(qid, comment, std::move(done));
  }

 protected:
  void StartCommitter(GroupCommitter::CommitBatch commit, std::size_t maxBatch) {
    m_committer = std::make_unique<GroupCommitter>(std::move(commit), maxBatch);
  }
  // Waits for the batch in progress and stops the writer thread.
  void StopCommitter() { m_committer.reset(); }

 private:
  std::unique_ptr<GroupCommitter> m_committer;
};

}  // namespace commentary
