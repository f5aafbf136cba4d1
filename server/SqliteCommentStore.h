// The default store: one SQLite file in WAL mode with full syncs, one connection for the
// whole process, guarded by a mutex (the HTTP threads share it).
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "CommentStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace commentary {

class SqliteCommentStore final : public CommentStore {
 public:
  // Opens (creating when missing) and checks that the file can be written; throws
  // StoreError with a message fit for the operator otherwise.
  explicit SqliteCommentStore(const std::string& path);
  ~SqliteCommentStore() override;
  SqliteCommentStore(const SqliteCommentStore&) = delete;
  SqliteCommentStore& operator=(const SqliteCommentStore&) = delete;

  std::vector<StoredComment> ListNewestFirst(const std::string& qid, std::size_t limit) override;
  void Add(const std::string& qid, const StoredComment& comment) override;

 private:
  struct DbCloser {
    void operator()(sqlite3* db) const;
  };
  struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

  Statement Prepare(const char* sql);
  void Exec(const char* sql);
  [[noreturn]] void Fail(const std::string& what);

  std::mutex m_mutex;
  std::unique_ptr<sqlite3, DbCloser> m_db;  // declared first: statements finalize before it closes
  Statement m_list;
  Statement m_insert;
  Statement m_begin;
  Statement m_commit;
  Statement m_rollback;
};

}  // namespace commentary
