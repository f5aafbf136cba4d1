/*
 * Keeps comments and the moderation log in one SQLite file, reached through three kinds of
 * connection. Comments are inserted in batches, one transaction each, on the writer's connection;
 * clients' lists are read on a pool of read-only connections; moderation calls share one more
 * connection under a mutex. WAL mode lets the readers go on while a write is under way. The
 * constructor must settle the journal mode and schema before it prepares statements or opens
 * readers, and it starts the committer last; the destructor stops the committer before anything it
 * uses is destroyed.
 */
#include "SqliteCommentStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace commentary {

namespace {

// The batches and SetHidden compete for the file's single write lock. The later one waits up to
// this long before its statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kSchemaVersion = 2;
// More comments per transaction would only lengthen the wait of the first one.
constexpr std::size_t kMaxBatch = 256;

// The first index serves the clients' query (a question's comments, newest first), the
// second the moderator's list of what was just posted across every question.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS comments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " qid TEXT NOT NULL,"
    " username TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " created INTEGER NOT NULL,"
    " hidden INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS comments_by_question ON comments (qid, created, id);"
    "CREATE INDEX IF NOT EXISTS comments_by_time ON comments (created, id);"
    "CREATE TABLE IF NOT EXISTS moderation_log ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " comment_id INTEGER NOT NULL,"
    " qid TEXT NOT NULL,"
    " hidden INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " created INTEGER NOT NULL);";

// Order counts, since the constructor compares whole lists. ALTER TABLE appends its column, so an
// upgraded table ends in "hidden" just like a new one.
const char* const kColumnsV1[] = {"id", "qid", "username", "text", "created"};
const char* const kColumns[] = {"id", "qid", "username", "text", "created", "hidden"};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  // The text is fetched before its size, because fetching may convert the value and the byte count
  // then refers to the converted form. NULL becomes an empty string.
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
    // Texts are bound as SQLITE_STATIC, so SQLite holds only pointers to the caller's strings.
    // Clearing them here keeps the reused statement from pointing at freed memory.
    sqlite3_clear_bindings(m_stmt);
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  sqlite3_stmt* m_stmt;
};

// Reads the connection's most recent error, so it has to be called before another SQLite call on
// that connection replaces the message. The text is copied into the exception, and later resets or
// rollbacks do not alter it.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw StoreError(what + ": " + sqlite3_errmsg(db));
}

sqlite3_stmt* PrepareRaw(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(db, std::string("cannot prepare \"") + sql + "\"");
  }
  return stmt;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is allocated by SQLite: it is copied first, then released with sqlite3_free.
    std::string why = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw StoreError(why);
  }
}

int QueryInt(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = PrepareRaw(db, sql);
  const int rc = sqlite3_step(stmt);
  const int value = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
  // Finalized before the check so that a throw does not leak the statement; the step's error stays
  // readable on the connection. A query without rows gives 0.
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db, std::string("cannot run ") + sql);
  return value;
}

// The columns of an existing "comments" table, in order; empty when there is none.
std::vector<std::string> CommentColumns(sqlite3* db) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = PrepareRaw(db, "PRAGMA table_info(comments)");
  while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(ColumnText(stmt, 1));
  sqlite3_finalize(stmt);
  return out;
}

// One statement of the moderation calls, prepared for the call: they are rare, and this
// keeps them off the clients' connections.
class Query {
 public:
  Query(sqlite3* db, const char* sql) : m_db(db), m_stmt(PrepareRaw(db, sql)) {}
  ~Query() { sqlite3_finalize(m_stmt); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a bound string need not outlive the
    // call.
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value));
    return *this;
  }
  // True while there is a row to read, false at the end; an error throws, so a caller's loop
  // cannot mistake a failure for the end of the list.
  bool Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(m_db, "cannot run a moderation query");
  }
  std::string Text(int column) { return ColumnText(m_stmt, column); }
  std::int64_t Int(int column) { return sqlite3_column_int64(m_stmt, column); }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt;
};

std::int64_t Count(Query& query) { return query.Step() ? query.Int(0) : 0; }

ModeratedComment ReadModerated(Query& q) {
  // Relies on the column order id, qid, username, text, created, hidden, which both SELECTs that
  // feed it must keep.
  return {q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4), q.Int(5) != 0};
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// The v2 close accepts a connection that still has statements and frees it once the last is
// finalized, so the order in which the owners are destroyed does not matter.
void SqliteCommentStore::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteCommentStore::StmtFinalizer::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

SqliteCommentStore::Db SqliteCommentStore::Open(int flags) {
  // Memory statistics take one lock for the whole process on every allocation: with a
  // reader per request thread that lock would be the bottleneck. Only possible before
  // SQLite's first use in the process, hence once, here.
  static std::once_flag noStatistics;
  std::call_once(noStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* raw = nullptr;
  // NOMUTEX: each connection is used by one thread at a time (the writer thread, or the
  // request thread that took the reader from the pool).
  const int rc = sqlite3_open_v2(m_path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is checked: a failed open usually still returns a handle, which
  // carries the error message and has to be closed. The handle is null only when SQLite could not
  // allocate it.
  Db db(raw);
  if (rc != SQLITE_OK) {
    const std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw StoreError("cannot open database " + m_path + ": " + why);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

SqliteCommentStore::SqliteCommentStore(const std::string& path, const StoreSettings& settings,
                                       std::vector<std::string>* notices)
    : m_path(path) {
  // A missing file passes this test, since the open below creates it; the test is there to give a
  // folder a clearer message.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw StoreError("database " + path + " is a folder, not an SQLite file");
  }
  m_db = Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* db = m_db.get();
  // SQLite may quietly open a file read-only when the system refuses write access, so a successful
  // open does not prove that writing works.
  if (sqlite3_db_readonly(db, "main") == 1) {
    throw StoreError("database " + path + " is not writable");
  }
  try {
    // Switching to WAL writes the file: it is also the first proof that we can write there.
    {
      Statement wal(PrepareRaw(db, "PRAGMA journal_mode=WAL"));
      if (sqlite3_step(wal.get()) != SQLITE_ROW || ColumnText(wal.get(), 0) != "wal") {
        Fail(db, "cannot switch to WAL mode");
      }
    }
    Exec(db, "PRAGMA synchronous=FULL");
    // Takes the write lock before the schema is looked at. Of two processes starting on the same
    // new file, the second waits, then finds the finished tables instead of creating or altering
    // them at the same time.
    Exec(db, "BEGIN IMMEDIATE");
    const std::vector<std::string> columns = CommentColumns(db);
    const int version = QueryInt(db, "PRAGMA user_version");
    if (columns.empty()) {
      Exec(db, kSchema);
      Exec(db, "PRAGMA user_version=2");
      if (notices) notices->push_back("created schema version 2 in " + path);
    } else {
      const std::vector<std::string> expected(std::begin(kColumns), std::end(kColumns));
      const std::vector<std::string> first(std::begin(kColumnsV1), std::end(kColumnsV1));
      // Accepts exactly the two known layouts; an extra, missing or reordered column refuses the
      // file before anything in its tables is altered.
      if (columns != expected && columns != first) {
        Exec(db, "ROLLBACK");
        throw StoreError("table comments in " + path + " has other columns (" + Joined(columns) +
                         ") than this server's (" + Joined(expected) +
                         "): another program's table; nothing was changed");
      }
      if (version > kSchemaVersion) {
        Exec(db, "ROLLBACK");
        throw StoreError("database " + path + " has schema version " + std::to_string(version) +
                         ", newer than this server's " + std::to_string(kSchemaVersion));
      }
      // Version 1 (and files from before the version was recorded) lack the hidden flag
      // and the audit: added in place, every comment kept and shown.
      if (columns == first) {
        // Needed as well as kSchema, whose CREATE TABLE IF NOT EXISTS leaves an existing table as
        // it is. The default of 0 makes the old comments visible.
        Exec(db, "ALTER TABLE comments ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0");
      }
      Exec(db, kSchema);
      if (version < kSchemaVersion) {
        Exec(db, "PRAGMA user_version=2");
        if (notices) {
          // An unrecorded version reads as 0 and is reported as 1.
          notices->push_back("upgraded schema version " + std::to_string(version == 0 ? 1 : version) +
                             " to 2 in " + path);
        }
      } else if (notices) {
        notices->push_back("found schema version 2 in " + path);
      }
    }
    Exec(db, "COMMIT");
  } catch (const StoreError& e) {
    const std::string what = e.what();
    // Messages that already name the table or the database pass unchanged; the bare ones from Exec
    // and Fail get the path in front. A transaction still open at this point is undone when the
    // throw destroys m_db and closes the connection.
    if (what.rfind("table comments", 0) == 0 || what.rfind("database ", 0) == 0) throw;
    throw StoreError("database " + path + " is not usable: " + what);
  }
  // Preparing looks up the table, so this can only follow the schema's commit. The hidden flag is
  // left out and takes its default.
  m_insert.reset(PrepareRaw(
      db, "INSERT INTO comments (qid, username, text, created) VALUES (?1, ?2, ?3, ?4)"));
  m_begin.reset(PrepareRaw(db, "BEGIN IMMEDIATE"));
  m_commit.reset(PrepareRaw(db, "COMMIT"));
  m_rollback.reset(PrepareRaw(db, "ROLLBACK"));

  // At least one reader must exist, because TakeReader divides by their number.
  const unsigned readers = settings.connections == 0 ? 1 : settings.connections;
  for (unsigned i = 0; i < readers; ++i) {
    auto reader = std::make_unique<Reader>();
    reader->db = Open(SQLITE_OPEN_READONLY);
    // Readers map the file: pages come from the system's page cache, shared by all of
    // them, without a read call and a copy each.
    Exec(reader->db.get(), "PRAGMA mmap_size=1073741824");
    // The id breaks ties between comments of the same second. VisitNewestFirst reads these columns
    // by position.
    reader->list.reset(PrepareRaw(reader->db.get(),
                                  "SELECT username, text, created, id FROM comments"
                                  " WHERE qid = ?1 AND hidden = 0 ORDER BY created DESC, id DESC LIMIT ?2"));
    m_readers.push_back(std::move(reader));
  }
  // Opened without SQLite's own locking, so the moderation calls each hold m_adminMutex while they
  // use it.
  m_admin = Open(SQLITE_OPEN_READWRITE);
  // Comes last because a batch may arrive as soon as the committer runs, and CommitBatch needs the
  // prepared statements.
  StartCommitter([this](const std::vector<PendingComment>& batch) { CommitBatch(batch); }, kMaxBatch);
}

// Stopping must happen here, before the members go: CommitBatch uses m_db and its statements.
SqliteCommentStore::~SqliteCommentStore() { StopCommitter(); }

// Returns a reader with its inUse mutex locked; the caller has to release it. Each thread gets a
// fixed starting number, so threads tend to stay on separate readers. With 4 readers and number 6,
// the order tried is 2, 3, 0, 1; if all are busy, the thread waits for reader 2.
SqliteCommentStore::Reader& SqliteCommentStore::TakeReader() {
  static std::atomic<std::size_t> nextHome{0};
  thread_local const std::size_t home = nextHome.fetch_add(1, std::memory_order_relaxed);
  const std::size_t n = m_readers.size();
  for (std::size_t k = 0; k < n; ++k) {
    Reader& reader = *m_readers[(home + k) % n];
    if (reader.inUse.try_lock()) return reader;
  }
  // More threads reading than readers: wait for this thread's own.
  Reader& reader = *m_readers[home % n];
  reader.inUse.lock();
  return reader;
}

std::vector<StoredComment> SqliteCommentStore::ListNewestFirst(const std::string& qid,
                                                               std::size_t limit) {
  std::vector<StoredComment> out;
  VisitNewestFirst(qid, limit, [&out](const CommentView& c) {
    // The views are valid only during the visit, so the list takes copies.
    out.push_back({std::string(c.username), std::string(c.text), c.createdUnix, c.id});
  });
  return out;
}

std::size_t SqliteCommentStore::VisitNewestFirst(const std::string& qid, std::size_t limit,
                                                 const CommentVisitor& visit) {
  Reader& reader = TakeReader();
  // Adopts the lock TakeReader already took. It is declared before the StepScope, so on return or
  // throw the statement is reset first and only then can another thread take the reader.
  std::lock_guard held(reader.inUse, std::adopt_lock);
  sqlite3_stmt* stmt = reader.list.get();
  StepScope scope(stmt);
  sqlite3_bind_text(stmt, 1, qid.data(), static_cast<int>(qid.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(limit));
  // Gives a view into SQLite's memory for the current row, which the next step or the reset
  // invalidates. A visitor must copy what it wants to keep.
  auto column = [stmt](int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                : std::string_view();
  };
  std::size_t n = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // Rows before the failure have already been visited, so a caller must discard what it gathered
    // when this throws.
    if (rc != SQLITE_ROW) Fail(reader.db.get(), "cannot read comments");
    visit(CommentView{column(0), column(1), sqlite3_column_int64(stmt, 2),
                     sqlite3_column_int64(stmt, 3)});
    ++n;
  }
  return n;
}

void SqliteCommentStore::CommitBatch(const std::vector<PendingComment>& batch) {
  sqlite3* db = m_db.get();
  auto run = [db](sqlite3_stmt* stmt, const char* what) {
    StepScope scope(stmt);
    if (sqlite3_step(stmt) != SQLITE_DONE) Fail(db, what);
  };
  // Outside the try, since a failed BEGIN leaves no transaction to roll back.
  run(m_begin.get(), "cannot begin a write");
  try {
    for (const PendingComment& p : batch) {
      sqlite3_stmt* stmt = m_insert.get();
      // Resets the shared insert statement at the end of each turn, ready for the next comment's
      // values. The strings behind p must stay alive until then.
      StepScope scope(stmt);
      const StoredComment& c = *p.comment;
      sqlite3_bind_text(stmt, 1, p.qid->data(), static_cast<int>(p.qid->size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, c.username.data(), static_cast<int>(c.username.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, c.text.data(), static_cast<int>(c.text.size()), SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(c.createdUnix));
      if (sqlite3_step(stmt) != SQLITE_DONE) Fail(db, "cannot store the comment");
    }
    // With synchronous=FULL the commit has reached the disk when this step returns.
    run(m_commit.get(), "cannot commit the comment");
  } catch (const StoreError&) {
    // Some errors, such as a full disk, can make SQLite roll back by itself. Autocommit is off
    // only while a transaction is open, so this avoids a ROLLBACK with nothing to undo. A failed
    // insert thus takes the whole batch with it, and the exception goes on to the committer.
    if (!sqlite3_get_autocommit(db)) {
      StepScope scope(m_rollback.get());
      sqlite3_step(m_rollback.get());
    }
    throw;
  }
}

ListPage<QuestionSummary> SqliteCommentStore::ListQuestions(const std::string& search,
                                                            std::size_t offset, std::size_t limit) {
  std::lock_guard lock(m_adminMutex);
  sqlite3* db = m_admin.get();
  ListPage<QuestionSummary> page;
  // An empty search matches every question; otherwise instr looks for a plain, case-sensitive
  // substring, in which % and _ have no special meaning. The counts include hidden comments, and
  // sum(hidden) tells how many those are. With limit 20 and offset 40 the page holds questions 41
  // to 60 by latest comment.
  Query rows(db,
             "SELECT qid, count(*), sum(hidden), max(created) FROM comments"
             " WHERE ?1 = '' OR instr(qid, ?1) > 0 GROUP BY qid"
             " ORDER BY max(created) DESC, max(id) DESC LIMIT ?2 OFFSET ?3");
  rows.Bind(1, search).Bind(2, static_cast<std::int64_t>(limit)).Bind(3, static_cast<std::int64_t>(offset));
  while (rows.Step()) page.items.push_back({rows.Text(0), rows.Int(1), rows.Int(2), rows.Int(3)});
  Query total(db, "SELECT count(DISTINCT qid) FROM comments WHERE ?1 = '' OR instr(qid, ?1) > 0");
  total.Bind(1, search);
  page.total = Count(total);
  return page;
}

ListPage<ModeratedComment> SqliteCommentStore::ListForModeration(const std::string& qid,
                                                                 std::size_t offset,
                                                                 std::size_t limit) {
  std::lock_guard lock(m_adminMutex);
  sqlite3* db = m_admin.get();
  ListPage<ModeratedComment> page;
  // Has no filter on hidden, unlike the clients' query, so a moderator can find a hidden comment
  // and show it again.
  Query rows(db,
             "SELECT id, qid, username, text, created, hidden FROM comments WHERE qid = ?1"
             " ORDER BY created DESC, id DESC LIMIT ?2 OFFSET ?3");
  rows.Bind(1, qid).Bind(2, static_cast<std::int64_t>(limit)).Bind(3, static_cast<std::int64_t>(offset));
  while (rows.Step()) page.items.push_back(ReadModerated(rows));
  Query total(db, "SELECT count(*) FROM comments WHERE qid = ?1");
  total.Bind(1, qid);
  page.total = Count(total);
  return page;
}

std::vector<ModeratedComment> SqliteCommentStore::ListRecent(std::size_t limit) {
  std::lock_guard lock(m_adminMutex);
  Query rows(m_admin.get(),
             "SELECT id, qid, username, text, created, hidden FROM comments"
             " ORDER BY created DESC, id DESC LIMIT ?1");
  rows.Bind(1, static_cast<std::int64_t>(limit));
  std::vector<ModeratedComment> out;
  while (rows.Step()) out.push_back(ReadModerated(rows));
  return out;
}

// Changes the flag and writes the log entry in one transaction, so neither is kept without the
// other. Returns the comment's question, which tells the caller whose list changed, or nothing
// when the id does not exist; in that case nothing is logged. Setting the value a comment already
// has still adds an entry.
std::optional<std::string> SqliteCommentStore::SetHidden(std::int64_t id, bool hidden,
                                                         const std::string& address,
                                                         std::int64_t whenUnix) {
  std::lock_guard lock(m_adminMutex);
  sqlite3* db = m_admin.get();
  Exec(db, "BEGIN IMMEDIATE");
  try {
    std::optional<std::string> qid;
    {
      // The inner block finalizes the update before COMMIT, which SQLite refuses while a writing
      // statement is unfinished.
      Query update(db, "UPDATE comments SET hidden = ?2 WHERE id = ?1 RETURNING qid");
      update.Bind(1, id).Bind(2, std::int64_t{hidden ? 1 : 0});
      if (update.Step()) qid = update.Text(0);
      while (update.Step()) {
      }
    }
    if (qid) {
      Query log(db,
                "INSERT INTO moderation_log (comment_id, qid, hidden, address, created)"
                " VALUES (?1, ?2, ?3, ?4, ?5)");
      log.Bind(1, id).Bind(2, *qid).Bind(3, std::int64_t{hidden ? 1 : 0}).Bind(4, address).Bind(5, whenUnix);
      log.Step();
    }
    Exec(db, "COMMIT");
    return qid;
  } catch (const StoreError&) {
    // Calls SQLite directly and ignores the result, so that a failing rollback cannot replace the
    // error being rethrown.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

ListPage<AuditEntry> SqliteCommentStore::ListAudit(std::size_t offset, std::size_t limit) {
  std::lock_guard lock(m_adminMutex);
  sqlite3* db = m_admin.get();
  ListPage<AuditEntry> page;
  // Newest first by id alone: AUTOINCREMENT does not reuse ids, so their order is the order of the
  // entries even when the given times are equal or run backwards.
  Query rows(db,
             "SELECT id, comment_id, qid, hidden, address, created FROM moderation_log"
             " ORDER BY id DESC LIMIT ?1 OFFSET ?2");
  rows.Bind(1, static_cast<std::int64_t>(limit)).Bind(2, static_cast<std::int64_t>(offset));
  while (rows.Step()) {
    page.items.push_back({rows.Int(0), rows.Int(1), rows.Text(2), rows.Int(3) != 0, rows.Text(4), rows.Int(5)});
  }
  Query total(db, "SELECT count(*) FROM moderation_log");
  page.total = Count(total);
  return page;
}

}  // namespace commentary
