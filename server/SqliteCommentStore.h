// The default store: one SQLite file in WAL mode with full syncs. Reads run concurrently,
// each on a reader connection of a small pool (WAL lets readers work beside the writer);
// writes go through one writer connection that commits every comment waiting at that
// moment in one transaction (group commit).
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupCommittedStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace commentary {

class SqliteCommentStore final : public GroupCommittedStore {
 public:
  // Opens (creating when missing) and checks that the file can be written and holds this
  // server's table; throws StoreError with a message fit for the operator otherwise.
  explicit SqliteCommentStore(const std::string& path, const StoreSettings& settings = {},
                              std::vector<std::string>* notices = nullptr);
  ~SqliteCommentStore() override;
  SqliteCommentStore(const SqliteCommentStore&) = delete;
  SqliteCommentStore& operator=(const SqliteCommentStore&) = delete;

  std::vector<StoredComment> ListNewestFirst(const std::string& qid, std::size_t limit) override;
  std::size_t VisitNewestFirst(const std::string& qid, std::size_t limit,
                               const CommentVisitor& visit) override;
  ListPage<QuestionSummary> ListQuestions(const std::string& search, std::size_t offset,
                                          std::size_t limit) override;
  ListPage<ModeratedComment> ListForModeration(const std::string& qid, std::size_t offset,
                                               std::size_t limit) override;
  std::vector<ModeratedComment> ListRecent(std::size_t limit) override;
  std::optional<std::string> SetHidden(std::int64_t id, bool hidden, const std::string& address,
                                       std::int64_t whenUnix) override;
  ListPage<AuditEntry> ListAudit(std::size_t offset, std::size_t limit) override;
  bool SharedWithOtherInstances() const override { return false; }
  std::string Describe() const override { return "SQLite file " + m_path; }

 private:
  struct DbCloser {
    void operator()(sqlite3* db) const;
  };
  struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using Db = std::unique_ptr<sqlite3, DbCloser>;
  using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

  struct Reader {
    std::mutex inUse;  // held by the thread reading on it
    Db db;             // declared before the statement: the statement finalizes first
    Statement list;
  };

  Db Open(int flags);
  void CommitBatch(const std::vector<PendingComment>& batch);
  Reader& TakeReader();

  std::string m_path;
  Db m_db;  // the writer; declared before its statements
  Statement m_insert;
  Statement m_begin;
  Statement m_commit;
  Statement m_rollback;

  // The moderation calls: one connection of their own, one call at a time.
  std::mutex m_adminMutex;
  Db m_admin;

  // Fixed once opened. Each thread has a reader it tries first, so with a reader per
  // worker thread no two threads meet on a lock.
  std::vector<std::unique_ptr<Reader>> m_readers;
};

}  // namespace commentary
