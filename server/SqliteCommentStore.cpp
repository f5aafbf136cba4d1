/*
 * Stores comments through one SQLite connection and a set of prepared statements shared by the
 * calling threads. The constructor opens the file, switches it to WAL, creates the schema and only
 * then prepares the statements, which need the table to exist. ListNewestFirst and Add hold the
 * mutex from the first bind until the statements are reset. SQLite failures leave as StoreError
 * carrying SQLite's own message.
 */
#include "SqliteCommentStore.h"

#include <sqlite3.h>

#include <cstring>

namespace commentary {

namespace {

// How long SQLite waits for a lock held by another connection. The store's mutex is held
// meanwhile, so other callers in this process wait too.
constexpr int kBusyTimeoutMs = 5000;

// The index serves the one query: a question's comments, newest first.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS comments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " qid TEXT NOT NULL,"
    " username TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS comments_by_question ON comments (qid, created, id);";

// The text is fetched before its size, so the byte count refers to the UTF-8 form. It is copied
// because the next step invalidates the pointer; NULL becomes an empty string.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Resets a statement on every way out, so a failed step never leaves a read open.
class StepScope {
 public:
  explicit StepScope(sqlite3_stmt* stmt) : m_stmt(stmt) {}
  ~StepScope() {
    sqlite3_reset(m_stmt);
    // The bound text points into the caller's strings, so no binding may outlast the call.
    sqlite3_clear_bindings(m_stmt);
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  sqlite3_stmt* m_stmt;
};

}  // namespace

// sqlite3_close_v2 puts off the real close until the last statement is finalized, so the order in
// which the members are destroyed does not matter.
void SqliteCommentStore::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteCommentStore::StmtFinalizer::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

SqliteCommentStore::SqliteCommentStore(const std::string& path) {
  sqlite3* raw = nullptr;
  // NOMUTEX: the store's own mutex already serialises every use of the connection.
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // SQLite usually hands back a handle even when opening fails; owning it first means the throw
  // below still closes it.
  m_db.reset(raw);
  if (rc != SQLITE_OK) {
    const std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw StoreError("cannot open database " + path + ": " + why);
  }
  sqlite3_extended_result_codes(m_db.get(), 1);
  sqlite3_busy_timeout(m_db.get(), kBusyTimeoutMs);
  // Opening a write-protected file for read and write can succeed as read-only, so a good result
  // code above is not enough.
  if (sqlite3_db_readonly(m_db.get(), "main") == 1) {
    throw StoreError("database " + path + " is not writable");
  }
  try {
    // Switching to WAL writes the file: it is also the first proof that we can write there.
    {
      Statement wal = Prepare("PRAGMA journal_mode=WAL");
      if (sqlite3_step(wal.get()) != SQLITE_ROW || ColumnText(wal.get(), 0) != "wal") {
        Fail("cannot switch to WAL mode");
      }
    }
    Exec("PRAGMA synchronous=FULL");
    // Takes the write lock at once, so two processes starting together create the schema one after
    // the other, and table and index appear together.
    Exec("BEGIN IMMEDIATE");
    Exec(kSchema);
    Exec("COMMIT");
  } catch (const StoreError& e) {
    throw StoreError("database " + path + " is not usable: " + e.what());
  }
  // Comments stored in the same second are ordered by id, so the later insert comes first.
  m_list = Prepare(
      "SELECT username, text, created FROM comments WHERE qid = ?1"
      " ORDER BY created DESC, id DESC LIMIT ?2");
  m_insert = Prepare("INSERT INTO comments (qid, username, text, created) VALUES (?1, ?2, ?3, ?4)");
  m_begin = Prepare("BEGIN IMMEDIATE");
  m_commit = Prepare("COMMIT");
  m_rollback = Prepare("ROLLBACK");
}

SqliteCommentStore::~SqliteCommentStore() = default;

// Does not return. Call it right after the failing step, before another call on the connection
// replaces the message.
void SqliteCommentStore::Fail(const std::string& what) {
  throw StoreError(what + ": " + sqlite3_errmsg(m_db.get()));
}

SqliteCommentStore::Statement SqliteCommentStore::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(std::string("cannot prepare \"") + sql + "\"");
  }
  return Statement(stmt);
}

void SqliteCommentStore::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The text belongs to SQLite, so it is copied and then freed before the throw.
    std::string why = error ? error : sqlite3_errmsg(m_db.get());
    sqlite3_free(error);
    throw StoreError(why);
  }
}

std::vector<StoredComment> SqliteCommentStore::ListNewestFirst(const std::string& qid,
                                                               std::size_t limit) {
  std::lock_guard lock(m_mutex);
  sqlite3_stmt* stmt = m_list.get();
  StepScope scope(stmt);
  sqlite3_bind_text(stmt, 1, qid.data(), static_cast<int>(qid.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(limit));
  std::vector<StoredComment> out;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // A failure part way throws away the rows read so far; callers get a full list or an
    // exception.
    if (rc != SQLITE_ROW) Fail("cannot read comments");
    out.push_back({ColumnText(stmt, 0), ColumnText(stmt, 1), sqlite3_column_int64(stmt, 2)});
  }
  return out;
}

void SqliteCommentStore::Add(const std::string& qid, const StoredComment& comment) {
  std::lock_guard lock(m_mutex);
  auto run = [this](sqlite3_stmt* stmt, const char* what) {
    StepScope scope(stmt);
    if (sqlite3_step(stmt) != SQLITE_DONE) Fail(what);
  };
  // Outside the try block, because a failed BEGIN leaves no transaction to roll back. IMMEDIATE
  // makes any wait for another writer happen here, before the insert.
  run(m_begin.get(), "cannot begin a write");
  try {
    {
      sqlite3_stmt* stmt = m_insert.get();
      StepScope scope(stmt);
      sqlite3_bind_text(stmt, 1, qid.data(), static_cast<int>(qid.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, comment.username.data(), static_cast<int>(comment.username.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, comment.text.data(), static_cast<int>(comment.text.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(comment.createdUnix));
      if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot store the comment");
    }
    // With synchronous=FULL the commit has reached the disk when this step returns.
    run(m_commit.get(), "cannot commit the comment");
  } catch (const StoreError&) {
    // Some errors make SQLite roll back by itself, and autocommit is then on again. Otherwise the
    // transaction is still open, and the next Add could not begin.
    if (!sqlite3_get_autocommit(m_db.get())) {
      StepScope scope(m_rollback.get());
      // The result is ignored so that the caller sees the original error.
      sqlite3_step(m_rollback.get());
    }
    throw;
  }
}

}  // namespace commentary
