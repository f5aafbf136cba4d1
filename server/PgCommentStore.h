// The store of a whole centre: PostgreSQL on libpq, shared by several server instances.
// Every request takes a connection from a small pool; a connection that breaks is dropped
// and made again on a later request, so a database restart or failover heals without
// restarting the server. Every wait on the database is bounded: a connect timeout, a
// statement timeout set in the session, and the same bound kept on this side of the socket.
// Comments are written by one writer (group commit), each acknowledged after its commit.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupCommittedStore.h"

struct pg_result;

namespace commentary {

class PgCommentStore final : public GroupCommittedStore {
 public:
  // Connects once, creates the schema when missing and checks it otherwise; throws
  // StoreError with one line for the operator (never the password) when it cannot.
  PgCommentStore(const std::string& uri, const StoreSettings& settings,
                 std::vector<std::string>* notices = nullptr);
  ~PgCommentStore() override;
  PgCommentStore(const PgCommentStore&) = delete;
  PgCommentStore& operator=(const PgCommentStore&) = delete;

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
  bool SharedWithOtherInstances() const override { return true; }
  std::string Describe() const override { return m_description; }

  class Connection;  // one libpq connection with its prepared statements

 private:
  std::unique_ptr<Connection> Connect();
  std::unique_ptr<Connection> Take(bool& fresh);  // fresh: connected just now
  std::size_t ListOnce(const std::string& qid, std::size_t limit, bool retry,
                       const std::function<void(pg_result*, int)>& row);
  void GiveBack(std::unique_ptr<Connection> connection);
  void CommitBatch(const std::vector<PendingComment>& batch);
  // Runs one statement with text parameters on a pooled connection; `read` sees its rows.
  void Query(const char* what, const char* sql, const std::vector<std::string>& params,
             const std::function<void(pg_result*)>& read);
  void EnsureSchema(Connection& connection, std::vector<std::string>* notices);

  std::string m_uri;
  StoreSettings m_settings;
  std::string m_description;

  std::mutex m_poolMutex;
  std::condition_variable m_poolFree;
  std::vector<std::unique_ptr<Connection>> m_idle;  // connected or not yet (null slot)
  std::unique_ptr<Connection> m_writer;              // used by the committer thread only

  // After a failed connect, requests are answered as unavailable at once for a moment
  // instead of each waiting for its own connect to fail.
  std::atomic<std::int64_t> m_retryAfterNs{0};
};

}  // namespace commentary
