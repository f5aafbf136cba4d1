// Where comments live. The server talks to its database only through this interface, so
// the protocol and the HTTP layer are the same on SQLite (one room) and PostgreSQL (a whole
// centre, several server instances on one database).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace commentary {

// One listed comment as the store reads it: the views last only for the visit.
struct CommentView {
  std::string_view username;
  std::string_view text;
  std::int64_t createdUnix = 0;
  std::int64_t id = 0;
};

struct StoredComment {
  std::string username;
  std::string text;
  std::int64_t createdUnix = 0;  // seconds since the epoch, UTC
  std::int64_t id = 0;           // the store's own key; filled when listed, ignored by Add
};

// What the moderation page lists: every comment, hidden ones included.
struct ModeratedComment {
  std::int64_t id = 0;
  std::string qid;
  std::string username;
  std::string text;
  std::int64_t createdUnix = 0;
  bool hidden = false;
};

// A question that has comments: how many (hidden ones included), how many are hidden, and
// when the newest was stored.
struct QuestionSummary {
  std::string qid;
  std::int64_t comments = 0;
  std::int64_t hidden = 0;
  std::int64_t newestUnix = 0;
};

// One hide or show, as the moderator made it.
struct AuditEntry {
  std::int64_t id = 0;
  std::int64_t commentId = 0;
  std::string qid;
  bool hidden = false;  // true: hidden; false: shown again
  std::string address;  // the moderator's client address
  std::int64_t whenUnix = 0;
};

// One page of a longer list, and how many there are in all.
template <typename T>
struct ListPage {
  std::vector<T> items;
  std::int64_t total = 0;
};

// A failure of the database itself (I/O, corruption, a lock held too long).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached just now (restart, failover, network cut, timeout): the
// request is answered at once as briefly unavailable and the store heals by reconnecting.
class StoreUnavailable : public StoreError {
 public:
  using StoreError::StoreError;
};

class CommentStore {
 public:
  virtual ~CommentStore() = default;

  // The newest `limit` comments of a question that are not hidden, newest first; ties in
  // time keep the order in which they were stored (the later one first).
  virtual std::vector<StoredComment> ListNewestFirst(const std::string& qid, std::size_t limit) = 0;

  // The same list handed to `visit` row by row, straight from the database's buffers (no
  // copy per comment); returns how many were visited. When it throws, whatever was visited
  // before is to be thrown away with it. By default it lists.
  using CommentVisitor = std::function<void(const CommentView&)>;
  virtual std::size_t VisitNewestFirst(const std::string& qid, std::size_t limit,
                                       const CommentVisitor& visit) {
    const std::vector<StoredComment> comments = ListNewestFirst(qid, limit);
    for (const StoredComment& c : comments) visit(CommentView{c.username, c.text, c.createdUnix, c.id});
    return comments.size();
  }

  // Returns only once the comment is durable (its transaction has committed); throws
  // StoreError when it is not stored, StoreUnavailable when the database is away.
  virtual void Add(const std::string& qid, const StoredComment& comment) = 0;

  // Moderation. Hiding is the only change a moderator makes: a hidden comment stays in the
  // database, is left out of ListNewestFirst, and comes back when shown again.

  // Questions that have comments, newest activity first; `search`, when not empty, keeps
  // only the question ids that contain it.
  virtual ListPage<QuestionSummary> ListQuestions(const std::string& search, std::size_t offset,
                                                  std::size_t limit) = 0;
  // One question's comments, hidden ones included, newest first.
  virtual ListPage<ModeratedComment> ListForModeration(const std::string& qid, std::size_t offset,
                                                       std::size_t limit) = 0;
  // The newest comments across every question, hidden ones included.
  virtual std::vector<ModeratedComment> ListRecent(std::size_t limit) = 0;
  // Sets the comment's flag and records the change in the audit, both in one transaction;
  // returns the comment's question, or nothing when no comment has this id.
  virtual std::optional<std::string> SetHidden(std::int64_t id, bool hidden,
                                               const std::string& address,
                                               std::int64_t whenUnix) = 0;
  // The audit, newest first.
  virtual ListPage<AuditEntry> ListAudit(std::size_t offset, std::size_t limit) = 0;
  // The same without waiting: `done` is called once the comment is durable (with no
  // error) or has failed (with the error), possibly on another thread and possibly before
  // AddThen returns. A request thread can serve others meanwhile. By default it waits.
  using AddDone = std::function<void(std::exception_ptr)>;
  virtual void AddThen(const std::string& qid, const StoredComment& comment, AddDone done) {
    std::exception_ptr error;
    try {
      Add(qid, comment);
    } catch (...) {
      error = std::current_exception();
    }
    done(error);
  }

  // True when other server instances may write to the same database, so that a list kept
  // by this process could miss their comments.
  virtual bool SharedWithOtherInstances() const = 0;

  // One line for the operator: which database, never a password.
  virtual std::string Describe() const = 0;
};

struct StoreSettings {
  unsigned connections = 4;  // pooled connections (PostgreSQL) or reader connections (SQLite)
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds statementTimeout{5000};
};

// True for a postgresql:// or postgres:// connection URI.
bool IsPostgresUri(const std::string& database);

// Opens the store that `database` names: a PostgreSQL URI or an SQLite file name. Throws
// StoreError with one line fit for the operator when it cannot be used. `notice` receives
// start-up facts worth a line on standard error (the schema version found or created).
std::unique_ptr<CommentStore> OpenStore(const std::string& database, const StoreSettings& settings,
                                        std::vector<std::string>* notices = nullptr);

}  // namespace commentary
