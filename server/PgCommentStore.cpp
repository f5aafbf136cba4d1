/*
 * Keeps comments in PostgreSQL through libpq, with a time bound on waiting for an answer. The
 * constructor checks the URI, connects, brings the schema up to date, fills the pool and then
 * starts the committer. Reads and moderation take a connection from m_idle, send one statement
 * through Connection::Run and give the connection back, while new comments arrive in batches at
 * CommitBatch, which has its own connection, m_writer. When the database is away, Run drops the
 * connection and throws StoreUnavailable, and a later call opens a new one. The pool is guarded by
 * m_poolMutex, and a failed connect sets m_retryAfterNs, which holds back further attempts for a
 * moment.
 */
#include "PgCommentStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace commentary {

namespace {

using Clock = std::chrono::steady_clock;

// EnsureSchema also writes this number as a literal 2 in its INSERT and UPDATE, so a new version
// means changing those together with an upgrade step.
constexpr int kSchemaVersion = 2;
// A multi-row insert carries four parameters a row; PostgreSQL takes at most 65535.
constexpr std::size_t kMaxBatch = 1000;
// After a failed connect, further attempts fail at once for this long, so that waiting requests do
// not each spend the full connect timeout.
constexpr auto kRetryPause = std::chrono::milliseconds(250);

struct ResultFreer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFreer>;

// libpq's messages come in several lines ("...failed: FATAL: ...\n\tIs the server...").
std::string OneLine(const char* text) {
  std::string out;
  // Set while a run of blanks is pending. The one space is written when the next visible character
  // comes, so leading and trailing blanks vanish: "a:\n\tb\n" becomes "a: b".
  bool space = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '\t' || *p == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += *p;
  }
  return out.empty() ? "no message from libpq" : out;
}

// SQLSTATEs that say "the database is away or not serving just now", not "this request
// is wrong": connection exceptions, shutdown and start-up, a timeout or cancel, too many
// connections, a standby after failover that refuses writes.
bool IsUnavailableState(const char* state) {
  // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE; Run then judges
  // by the state of the connection.
  if (!state) return false;
  // The first two are prefix tests: "08006" matches by its class "08" and "57P01" by "57P0", while
  // a unique violation, "23505", matches nothing and stays a plain StoreError.
  return std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P0", 4) == 0 ||
         std::strcmp(state, "57014") == 0 || std::strcmp(state, "53300") == 0 ||
         std::strcmp(state, "25006") == 0;
}

std::int64_t ToInt(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

// Steady time, so that setting the system clock neither stretches nor cuts the retry pause.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool IsPostgresUri(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// Owns one PGconn. After Drop the object lives on without it and reports itself unhealthy, and
// whoever holds it replaces it. Use it from one thread at a time: it has no lock, and the pool
// hands it to one caller at a time.
class PgCommentStore::Connection {
 public:
  explicit Connection(PGconn* conn, std::chrono::milliseconds bound) : m_conn(conn), m_bound(bound) {}
  ~Connection() { Drop(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // PQstatus reports what libpq last noticed and asks nothing of the server. A connection the
  // server closed while it sat idle still looks healthy here and fails on its next use.
  bool Healthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }
  PGconn* Raw() const { return m_conn; }

  // Sends with `send` (a PQsend* call) and waits for the whole answer within the bound;
  // returns the last result. A lost connection or a missed deadline drops the connection
  // and throws StoreUnavailable; an error the database reports throws StoreError (or
  // StoreUnavailable for the states that mean "not serving just now").
  template <typename Send>
  Result Run(const char* what, Send send) {
    if (!Healthy()) Unavailable(what, "connection lost");
    // One deadline covers sending and receiving together, so an answer that trickles in cannot
    // extend the wait.
    const auto deadline = Clock::now() + m_bound;
    if (!send(m_conn)) Unavailable(what, PQerrorMessage(m_conn));
    for (;;) {
      // The connection is non-blocking, so part of a large statement may still be in libpq's
      // buffer after the send: 0 means all sent, 1 means more to send, -1 means failure.
      const int flushed = PQflush(m_conn);
      if (flushed == 0) break;
      if (flushed < 0) Unavailable(what, PQerrorMessage(m_conn));
      // Input is awaited too: a server that is itself blocked on sending stops reading, and both
      // sides would wait for each other if its output were not consumed here.
      Wait(what, POLLOUT | POLLIN, deadline);
      if (!PQconsumeInput(m_conn)) Unavailable(what, PQerrorMessage(m_conn));
    }
    Result last;
    Result error;
    for (;;) {
      // PQgetResult blocks while libpq is busy, which would get round the deadline, so it is
      // called once PQisBusy says that a result is ready.
      while (PQisBusy(m_conn)) {
        Wait(what, POLLIN, deadline);
        if (!PQconsumeInput(m_conn)) Unavailable(what, PQerrorMessage(m_conn));
      }
      // Results are read until the null that ends the command, even after an error; libpq accepts
      // no new command on the connection before that.
      Result r(PQgetResult(m_conn));
      if (!r) break;
      const ExecStatusType status = PQresultStatus(r.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The first error is kept, as the one that names the cause.
        if (!error) error = std::move(r);
      } else {
        last = std::move(r);
      }
    }
    if (error) {
      const char* state = PQresultErrorField(error.get(), PG_DIAG_SQLSTATE);
      const std::string why = OneLine(PQresultErrorMessage(error.get()));
      // An error result can also mean that the connection broke, so its state is checked as well
      // as the SQLSTATE. In both cases the connection is dropped; after an ordinary SQL error it
      // stays usable.
      if (!Healthy() || IsUnavailableState(state)) Unavailable(what, why.c_str());
      throw StoreError(std::string(what) + ": " + why);
    }
    if (!Healthy()) Unavailable(what, PQerrorMessage(m_conn));
    return last;
  }

  void Drop() {
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
  }

  // Prepared statements belong to the server session, so the flag lives and dies with the
  // connection: a new Connection starts at false and ListOnce prepares again.
  bool listPrepared = false;

 private:
  void Wait(const char* what, short events, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast cuts fractions, so less than one whole millisecond left counts as expired. This
    // also keeps a negative value from poll, which would take it as no time limit.
    if (left <= 0) Unavailable(what, "no answer in time");
    pollfd fd{PQsocket(m_conn), events, 0};
    const int rc = ::poll(&fd, 1, static_cast<int>(left));
    if (rc == 0) Unavailable(what, "no answer in time");
    // A signal ends the wait early without an error: the callers loop, and the next Wait works out
    // the remaining time afresh.
    if (rc < 0 && errno != EINTR) Unavailable(what, std::strerror(errno));
  }

  [[noreturn]] void Unavailable(const char* what, const char* why) {
    // The text is copied before Drop, because `why` often points into the PGconn that PQfinish
    // frees.
    const std::string line = std::string(what) + ": " + OneLine(why);
    // After a missed deadline the answer may still be on its way; a connection that was kept would
    // carry it into the next command.
    Drop();
    throw StoreUnavailable(line);
  }

  PGconn* m_conn;
  std::chrono::milliseconds m_bound;
};

PgCommentStore::PgCommentStore(const std::string& uri, const StoreSettings& settings,
                               std::vector<std::string>* notices)
    : m_uri(uri), m_settings(settings) {
  // Say so when the URI itself carries a password: it is in the process list for anyone.
  char* parseError = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &parseError);
  if (!parsed) {
    const std::string why = OneLine(parseError);
    PQfreemem(parseError);
    throw StoreError("--database: not a PostgreSQL connection URI: " + why);
  }
  // The parsed options end with an entry whose keyword is null.
  for (PQconninfoOption* o = parsed; o->keyword; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val && notices) {
      notices->push_back(
          "warning: the --database URI carries a password, which other users can read in the "
          "process list; use a password file (PGPASSFILE or ~/.pgpass) instead");
    }
  }
  PQconninfoFree(parsed);

  std::unique_ptr<Connection> first;
  try {
    first = Connect();
  } catch (const StoreError& e) {
    throw StoreError(std::string("cannot connect to PostgreSQL: ") + e.what());
  }
  PGconn* c = first->Raw();
  const char* host = PQhost(c);
  m_description = std::string("PostgreSQL database ") + PQdb(c) + " as " + PQuser(c) + " on " +
                  (host && *host == '/' ? std::string("socket ") + host : std::string(host ? host : "?")) +
                  " port " + PQport(c);
  try {
    EnsureSchema(*first, notices);
  } catch (const StoreError& e) {
    throw StoreError(std::string("PostgreSQL database ") + PQdb(c) + ": " + e.what());
  }
  // A setting of 0 still gives one slot, since with none Take could not succeed.
  const unsigned slots = settings.connections == 0 ? 1 : settings.connections;
  m_idle.push_back(std::move(first));
  // A null entry is a slot whose connection is opened when Take first hands it out. With 4 slots
  // the pool starts as one open connection and three nulls.
  for (unsigned i = 1; i < slots; ++i) m_idle.push_back(nullptr);
  // Started last, when the schema is in place and the members that CommitBatch uses are ready.
  StartCommitter([this](const std::vector<PendingComment>& batch) { CommitBatch(batch); }, kMaxBatch);
}

// The committer calls back into this object, so it is stopped before the members, m_writer among
// them, are destroyed.
PgCommentStore::~PgCommentStore() { StopCommitter(); }

// Opens a connection that is ready for Run: non-blocking and with the server's statement timeout
// set. It blocks during the connect, up to the connect timeout for one host address.
std::unique_ptr<PgCommentStore::Connection> PgCommentStore::Connect() {
  if (NowNs() < m_retryAfterNs.load()) {
    throw StoreUnavailable("PostgreSQL could not be reached a moment ago");
  }
  // libpq takes whole seconds, so milliseconds are rounded up: 2500 gives (2500 + 999) / 1000 = 3.
  // The minimum of 1 matters because libpq reads 0 as waiting without limit.
  const auto connectSeconds = std::max<long long>(
      1, (m_settings.connectTimeout.count() + 999) / 1000);
  const std::string connectTimeout = std::to_string(connectSeconds);
  // A cut network must not hold a request past the bound either.
  const std::string userTimeout =
      std::to_string((m_settings.statementTimeout + m_settings.connectTimeout).count());
  // Later keywords override what the URI says; the URI's own settings come first.
  const char* keys[] = {"dbname", "connect_timeout", "client_encoding", "fallback_application_name",
                        "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "tcp_user_timeout", nullptr};
  // Matches `keys` position by position, including the closing null. With these keepalives a
  // silent peer is given up after about 10 + 3 * 3 = 19 seconds.
  const char* values[] = {m_uri.c_str(), connectTimeout.c_str(), "UTF8",
                          "tarnwell-commentary-server", "1", "10", "3", "3", userTimeout.c_str(),
                          nullptr};
  // The final 1 lets libpq expand the URI passed as dbname; with 0 it would be taken as a plain
  // database name.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn) throw StoreUnavailable("out of memory for a connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied first, since PQfinish frees the message together with the connection.
    const std::string why = OneLine(PQerrorMessage(conn));
    PQfinish(conn);
    m_retryAfterNs.store(NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryPause).count());
    throw StoreUnavailable(why);
  }
  PQsetnonblocking(conn, 1);
  // The client waits one second longer than the server's own limit, for instance 6000 ms against
  // 5000, so a slow statement is normally cancelled by the server before the client stops
  // listening.
  auto connection = std::make_unique<Connection>(
      conn, m_settings.statementTimeout + std::chrono::milliseconds(1000));
  const std::string setTimeout =
      "SET statement_timeout = " + std::to_string(m_settings.statementTimeout.count());
  connection->Run("cannot set the statement timeout",
                  [&](PGconn* c) { return PQsendQuery(c, setTimeout.c_str()); });
  return connection;
}

// Creates, upgrades or just checks the tables in one transaction. PostgreSQL rolls back table
// changes too, so a failure at a step before COMMIT leaves the database as it was. The advisory
// lock is released when the transaction ends.
void PgCommentStore::EnsureSchema(Connection& connection, std::vector<std::string>* notices) {
  auto exec = [&](const char* sql) {
    return connection.Run("cannot check the schema", [&](PGconn* c) { return PQsendQuery(c, sql); });
  };
  exec("BEGIN");
  try {
    // Several instances starting together: one creates, the others then find. The
    // catalogue, not information_schema, so that a table this role may not read is seen.
    exec("SELECT pg_advisory_xact_lock(hashtext('tarnwell-commentary-schema'))");
    // to_regclass gives NULL for a table that does not exist, so no row comes back and `found`
    // stays empty, which selects the creation branch below.
    Result columns = exec(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a"
        " WHERE a.attrelid = to_regclass(quote_ident(current_schema()) || '.comments')"
        " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
    Result versionTable = exec(
        "SELECT count(*) FROM pg_class"
        " WHERE oid = to_regclass(quote_ident(current_schema()) || '.tarnwell_schema')");
    const bool haveVersion = ToInt(PQgetvalue(versionTable.get(), 0, 0)) > 0;
    std::string found;
    // Builds text such as "id bigint, qid text" in column order, so the comparisons below check
    // names, types and order at once.
    for (int i = 0; i < PQntuples(columns.get()); ++i) {
      found += std::string(found.empty() ? "" : ", ") + PQgetvalue(columns.get(), i, 0) + " " +
               PQgetvalue(columns.get(), i, 1);
    }
    static const std::string kFirst =
        "id bigint, qid text, username text, text text, created bigint";
    static const std::string kExpected = kFirst + ", hidden boolean";
    // The hidden flag, the moderator's list across questions and the audit (version 2).
    auto addModeration = [&] {
      exec("CREATE INDEX IF NOT EXISTS comments_by_time ON comments (created, id)");
      exec("CREATE TABLE IF NOT EXISTS moderation_log ("
           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
           " comment_id bigint NOT NULL,"
           " qid text NOT NULL,"
           " hidden boolean NOT NULL,"
           " address text NOT NULL,"
           " created bigint NOT NULL)");
    };
    if (found.empty()) {
      exec("CREATE TABLE comments ("
           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
           " qid text NOT NULL,"
           " username text NOT NULL,"
           " text text NOT NULL,"
           " created bigint NOT NULL,"
           " hidden boolean NOT NULL DEFAULT false)");
      exec("CREATE INDEX comments_by_question ON comments (qid, created, id)");
      addModeration();
      if (!haveVersion) exec("CREATE TABLE tarnwell_schema (version integer NOT NULL)");
      // A tarnwell_schema table may be left from before while comments is gone; clearing it leaves
      // exactly one version row after the insert.
      exec("DELETE FROM tarnwell_schema");
      exec("INSERT INTO tarnwell_schema (version) VALUES (2)");
      if (notices) notices->push_back("created schema version 2");
    } else {
      if (found != kExpected && found != kFirst) {
        throw StoreError("table comments has other columns (" + found + ") than this server's (" +
                         kExpected + "): another program's table; nothing was changed");
      }
      int version = 0;
      if (haveVersion) {
        // An empty version table gives 0, the same as a missing one, and both are refused below.
        Result v = exec("SELECT coalesce(max(version), 0) FROM tarnwell_schema");
        version = static_cast<int>(ToInt(PQgetvalue(v.get(), 0, 0)));
      }
      if (version > kSchemaVersion) {
        throw StoreError("schema version " + std::to_string(version) + " is newer than this server's " +
                         std::to_string(kSchemaVersion));
      }
      if (version == 0) {
        throw StoreError("table comments is there but not its schema version (table tarnwell_schema);"
                         " nothing was changed");
      }
      if (version < kSchemaVersion) {
        // Every comment is kept and stays shown.
        if (found == kFirst) {
          exec("ALTER TABLE comments ADD COLUMN hidden boolean NOT NULL DEFAULT false");
        }
        addModeration();
        exec("UPDATE tarnwell_schema SET version = 2");
        if (notices) notices->push_back("upgraded schema version " + std::to_string(version) + " to 2");
      } else {
        if (found != kExpected) {
          throw StoreError("table comments lacks the hidden column of schema version 2; nothing was changed");
        }
        if (notices) notices->push_back("found schema version " + std::to_string(version));
      }
    }
    exec("COMMIT");
  } catch (...) {
    // After an SQL error the transaction accepts nothing but its end. If the connection was
    // dropped there is nothing to send, and the server rolls back by itself.
    if (connection.Healthy()) {
      try {
        exec("ROLLBACK");
      } catch (const StoreError&) {
      }
    }
    throw;
  }
}

// Waits up to the statement timeout for a slot. Each successful Take needs one GiveBack, or the
// pool shrinks for good. `fresh` tells the caller that the connection was opened just now.
std::unique_ptr<PgCommentStore::Connection> PgCommentStore::Take(bool& fresh) {
  fresh = false;
  std::unique_ptr<Connection> connection;
  {
    std::unique_lock lock(m_poolMutex);
    if (!m_poolFree.wait_for(lock, m_settings.statementTimeout, [&] { return !m_idle.empty(); })) {
      throw StoreUnavailable("every database connection is busy");
    }
    // Taken from the end, where GiveBack puts them, so the connection used last is used again
    // first.
    connection = std::move(m_idle.back());
    m_idle.pop_back();
  }
  // A null or broken entry is replaced here, after the lock is released, so a slow connect does
  // not hold up other threads.
  if (connection && connection->Healthy()) return connection;
  fresh = true;
  try {
    return Connect();
  } catch (...) {
    GiveBack(nullptr);  // the slot stays free for a later try
    throw;
  }
}

// Accepts null and dropped connections as well: they stand for a free slot, and the next Take
// opens a connection for it.
void PgCommentStore::GiveBack(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(m_poolMutex);
    m_idle.push_back(std::move(connection));
  }
  m_poolFree.notify_one();
}

std::vector<StoredComment> PgCommentStore::ListNewestFirst(const std::string& qid,
                                                           std::size_t limit) {
  std::vector<StoredComment> out;
  VisitNewestFirst(qid, limit, [&out](const CommentView& c) {
    // The views end with the visit, so the strings are copied.
    out.push_back({std::string(c.username), std::string(c.text), c.createdUnix, c.id});
  });
  return out;
}

std::size_t PgCommentStore::VisitNewestFirst(const std::string& qid, std::size_t limit,
                                             const CommentVisitor& visit) {
  // The views point into the PGresult and hold just during the call; a visitor that keeps the text
  // must copy it.
  auto row = [&visit](PGresult* r, int i) {
    visit(CommentView{std::string_view(PQgetvalue(r, i, 0), static_cast<std::size_t>(PQgetlength(r, i, 0))),
                      std::string_view(PQgetvalue(r, i, 1), static_cast<std::size_t>(PQgetlength(r, i, 1))),
                      ToInt(PQgetvalue(r, i, 2)), ToInt(PQgetvalue(r, i, 3))});
  };
  // A connection that sat in the pool across a database restart fails on its first use;
  // a read is safe to try once more, on a new connection. The whole result is in before
  // the first row is visited, so a failure never follows a visit.
  try {
    return ListOnce(qid, limit, false, row);
  } catch (const StoreUnavailable&) {
    // If the first try failed because the connect itself failed, this one normally falls within
    // the retry pause and throws without touching the network.
    return ListOnce(qid, limit, true, row);
  }
}

std::size_t PgCommentStore::ListOnce(const std::string& qid, std::size_t limit, bool retry,
                                     const std::function<void(pg_result*, int)>& row) {
  bool fresh = false;
  std::unique_ptr<Connection> connection = Take(fresh);
  struct Return {
    PgCommentStore* store;
    std::unique_ptr<Connection>& connection;
    // Holds a reference to the pointer, so the slot gets back whatever connection is there at the
    // end, also after a replacement or an exception. If the reconnect below throws, the dropped
    // one goes back and Take replaces it later.
    ~Return() { store->GiveBack(std::move(connection)); }
  } giveBack{this, connection};
  // Other pooled connections may be just as stale after a restart, so the retry does not rely on
  // one unless Take has just opened it.
  if (retry && !fresh) connection->Drop();  // the retry is on a new connection
  if (!connection->Healthy()) {
    connection = Connect();
    fresh = true;
  }

  if (!connection->listPrepared) {
    connection->Run("cannot prepare the list", [](PGconn* c) {
      return PQsendPrepare(c, "list",
                           "SELECT username, text, created, id FROM comments"
                           " WHERE qid = $1 AND NOT hidden ORDER BY created DESC, id DESC LIMIT $2",
                           2, nullptr);
    });
    // Set after Run has returned, so a failed prepare is tried again next time.
    connection->listPrepared = true;
  }
  char limitText[24];
  const int limitLength = std::snprintf(limitText, sizeof limitText, "%zu", limit);
  const char* values[] = {qid.c_str(), limitText};
  const int lengths[] = {static_cast<int>(qid.size()), limitLength};
  Result rows = connection->Run("cannot read comments", [&](PGconn* c) {
    return PQsendQueryPrepared(c, "list", 2, values, lengths, nullptr, 0);
  });
  const int n = rows ? PQntuples(rows.get()) : 0;
  // The connection is still checked out while the rows are visited, so a slow visitor keeps its
  // slot from other requests.
  for (int i = 0; i < n; ++i) row(rows.get(), i);
  return static_cast<std::size_t>(n);
}

// Runs one statement with no second try, unlike VisitNewestFirst. SetHidden comes through here: if
// the answer to a write is lost, the change may have been committed, and a repeat would add a
// second audit row. `read` must copy what it keeps, as the result is freed on return.
void PgCommentStore::Query(const char* what, const char* sql,
                           const std::vector<std::string>& params,
                           const std::function<void(pg_result*)>& read) {
  bool fresh = false;
  std::unique_ptr<Connection> connection = Take(fresh);
  struct Return {
    PgCommentStore* store;
    std::unique_ptr<Connection>& connection;
    ~Return() { store->GiveBack(std::move(connection)); }
  } giveBack{this, connection};
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const std::string& p : params) {
    values.push_back(p.c_str());
    lengths.push_back(static_cast<int>(p.size()));
  }
  Result rows = connection->Run(what, [&](PGconn* c) {
    // The null formats mean that parameters travel as text, for which libpq reads up to the
    // terminating zero and ignores the lengths. The pointers borrow from `params`, which outlives
    // the call.
    return PQsendQueryParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                             lengths.data(), nullptr, 0);
  });
  if (rows) read(rows.get());
}

namespace {

std::string Cell(PGresult* r, int row, int column) {
  return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

// In text format PostgreSQL sends a boolean as "t" or "f".
bool Flag(PGresult* r, int row, int column) { return Cell(r, row, column) == "t"; }

std::int64_t CellInt(PGresult* r, int row, int column) { return ToInt(PQgetvalue(r, row, column)); }

std::int64_t FirstInt(PGresult* r) { return PQntuples(r) > 0 ? CellInt(r, 0, 0) : 0; }

// Relies on the column order id, qid, username, text, created, hidden; the SELECTs in
// ListForModeration and ListRecent must keep to it.
ModeratedComment ModeratedRow(PGresult* r, int i) {
  return {CellInt(r, i, 0), Cell(r, i, 1), Cell(r, i, 2), Cell(r, i, 3), CellInt(r, i, 4), Flag(r, i, 5)};
}

}  // namespace

// The page and the total come from two separate statements, so a comment stored in between can
// make them disagree slightly. The counts include hidden comments, with the hidden ones also
// counted apart.
ListPage<QuestionSummary> PgCommentStore::ListQuestions(const std::string& search,
                                                        std::size_t offset, std::size_t limit) {
  ListPage<QuestionSummary> page;
  // The order follows $1, $2, $3 in the SQL: limit comes before offset, the reverse of the
  // function's own parameters.
  const std::vector<std::string> params = {search, std::to_string(limit), std::to_string(offset)};
  Query("cannot list the questions",
        "SELECT qid, count(*), count(*) FILTER (WHERE hidden), max(created) FROM comments"
        " WHERE $1::text = '' OR strpos(qid, $1::text) > 0 GROUP BY qid"
        " ORDER BY max(created) DESC, max(id) DESC LIMIT $2::bigint OFFSET $3::bigint",
        params, [&](PGresult* r) {
          for (int i = 0; i < PQntuples(r); ++i) {
            page.items.push_back({Cell(r, i, 0), CellInt(r, i, 1), CellInt(r, i, 2), CellInt(r, i, 3)});
          }
        });
  Query("cannot count the questions",
        "SELECT count(DISTINCT qid) FROM comments WHERE $1::text = '' OR strpos(qid, $1::text) > 0",
        {search}, [&](PGresult* r) { page.total = FirstInt(r); });
  return page;
}

// Unlike the public list, this one has no filter on hidden, so a moderator can find a hidden
// comment and show it again.
ListPage<ModeratedComment> PgCommentStore::ListForModeration(const std::string& qid,
                                                             std::size_t offset, std::size_t limit) {
  ListPage<ModeratedComment> page;
  Query("cannot list the comments",
        "SELECT id, qid, username, text, created, hidden FROM comments WHERE qid = $1"
        " ORDER BY created DESC, id DESC LIMIT $2::bigint OFFSET $3::bigint",
        {qid, std::to_string(limit), std::to_string(offset)}, [&](PGresult* r) {
          for (int i = 0; i < PQntuples(r); ++i) page.items.push_back(ModeratedRow(r, i));
        });
  Query("cannot count the comments", "SELECT count(*) FROM comments WHERE qid = $1", {qid},
        [&](PGresult* r) { page.total = FirstInt(r); });
  return page;
}

std::vector<ModeratedComment> PgCommentStore::ListRecent(std::size_t limit) {
  std::vector<ModeratedComment> out;
  Query("cannot list the newest comments",
        "SELECT id, qid, username, text, created, hidden FROM comments"
        " ORDER BY created DESC, id DESC LIMIT $1::bigint",
        {std::to_string(limit)}, [&](PGresult* r) {
          for (int i = 0; i < PQntuples(r); ++i) out.push_back(ModeratedRow(r, i));
        });
  return out;
}

// Returns the question of the changed comment, or nothing when no comment has this id: the UPDATE
// then yields no row, so no audit row is inserted either. Setting a flag to the value it already
// has still adds an audit row.
std::optional<std::string> PgCommentStore::SetHidden(std::int64_t id, bool hidden,
                                                     const std::string& address,
                                                     std::int64_t whenUnix) {
  std::optional<std::string> qid;
  // One statement is one transaction: the flag and its audit row commit together.
  Query("cannot change the comment",
        "WITH changed AS (UPDATE comments SET hidden = $2::boolean WHERE id = $1::bigint"
        " RETURNING id, qid)"
        " INSERT INTO moderation_log (comment_id, qid, hidden, address, created)"
        " SELECT id, qid, $2::boolean, $3::text, $4::bigint FROM changed RETURNING qid",
        {std::to_string(id), hidden ? "true" : "false", address, std::to_string(whenUnix)},
        [&](PGresult* r) {
          if (PQntuples(r) > 0) qid = Cell(r, 0, 0);
        });
  return qid;
}

ListPage<AuditEntry> PgCommentStore::ListAudit(std::size_t offset, std::size_t limit) {
  ListPage<AuditEntry> page;
  Query("cannot list the audit",
        "SELECT id, comment_id, qid, hidden, address, created FROM moderation_log"
        " ORDER BY id DESC LIMIT $1::bigint OFFSET $2::bigint",
        {std::to_string(limit), std::to_string(offset)}, [&](PGresult* r) {
          for (int i = 0; i < PQntuples(r); ++i) {
            page.items.push_back({CellInt(r, i, 0), CellInt(r, i, 1), Cell(r, i, 2), Flag(r, i, 3),
                                  Cell(r, i, 4), CellInt(r, i, 5)});
          }
        });
  Query("cannot count the audit", "SELECT count(*) FROM moderation_log", {},
        [&](PGresult* r) { page.total = FirstInt(r); });
  return page;
}

// Stores the batch as one INSERT: all its rows are committed or none. The batch must not be empty,
// as VALUES needs at least one row. There is no retry, because a lost answer does not tell whether
// the rows were committed, and a repeat could store them twice.
void PgCommentStore::CommitBatch(const std::vector<PendingComment>& batch) {
  if (!m_writer || !m_writer->Healthy()) {
    // Cleared first, so that a failed Connect leaves null and the next batch tries again.
    m_writer.reset();
    m_writer = Connect();
  }
  // One statement is one transaction: when its result is back, every row has committed
  // (under the server's synchronous_commit), and the identity column keeps their order.
  std::string sql = "INSERT INTO comments (qid, username, text, created) VALUES ";
  std::vector<std::string> created;
  created.reserve(batch.size());
  std::vector<const char*> values;
  std::vector<int> lengths;
  values.reserve(batch.size() * 4);
  lengths.reserve(batch.size() * 4);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) sql += ',';
    // Parameters count from 1, four to a row: the second row, i = 1, gets $5 to $8.
    sql += "($" + std::to_string(i * 4 + 1) + ",$" + std::to_string(i * 4 + 2) + ",$" +
           std::to_string(i * 4 + 3) + ",$" + std::to_string(i * 4 + 4) + "::bigint)";
    const StoredComment& c = *batch[i].comment;
    created.push_back(std::to_string(c.createdUnix));  // reserved: the pointer stays valid
    const std::string& when = created.back();
    // Must keep the order of the column list in the INSERT. Only pointers are stored, so the batch
    // and `created` must stay unchanged until Run returns.
    for (const std::string* text : {batch[i].qid, &c.username, &c.text, &when}) {
      values.push_back(text->c_str());
      lengths.push_back(static_cast<int>(text->size()));
    }
  }
  m_writer->Run("cannot store the comment", [&](PGconn* c) {
    return PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), lengths.data(), nullptr, 0);
  });
}

}  // namespace commentary
