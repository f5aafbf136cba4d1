// Where comments live. The server talks to its database only through this interface, so
// another database can replace SQLite without touching the protocol or the HTTP layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace commentary {

struct StoredComment {
  std::string username;
  std::string text;
  std::int64_t createdUnix = 0;  // seconds since the epoch, UTC
};

// A failure of the database itself (I/O, corruption, a lock held too long).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommentStore {
 public:
  virtual ~CommentStore() = default;

  // The newest `limit` comments of a question, newest first; ties in time keep the order
  // in which they were stored (the later one first).
  virtual std::vector<StoredComment> ListNewestFirst(const std::string& qid, std::size_t limit) = 0;

  // Returns only once the comment is durable; throws StoreError when it is not stored.
  virtual void Add(const std::string& qid, const StoredComment& comment) = 0;
};

}  // namespace commentary
