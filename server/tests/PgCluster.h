// A PostgreSQL server of a test's own: initdb into a temporary folder, pg_ctl on a free
// port on 127.0.0.1 (as the postgres user when the tests run as root, since PostgreSQL
// refuses root), a role and a database for the commentary server, a password file in
// PGPASSFILE for the server processes the test starts. Stopped and removed at the end.
// When PostgreSQL cannot be found or started the test fails with the reason; it never
// skips.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ServerHarness.h"

namespace testing_server {

class PgCluster {
 public:
  PgCluster();   // adds a fatal-looking failure and leaves Started() false when it cannot
  ~PgCluster();  // fast shutdown, folder removed
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  bool Started() const { return m_running; }
  int Port() const { return m_port; }
  // The commentary server's --database: the role "tarnwell" over TCP, password from the file.
  std::string Uri(const std::string& database = "commentary") const;
  const std::string& Password() const { return m_password; }
  std::string Folder(const std::string& name) const { return m_dir.File(name); }

  // pg_ctl stop -m fast / start again on the same port; true when done.
  bool Stop();
  bool Start();

  // Runs SQL as the superuser over the private socket; the first column of every row, or
  // throws std::runtime_error with the server's message.
  std::vector<std::string> Query(const std::string& sql, const std::string& database = "commentary") const;

 private:
  bool Run(const std::vector<std::string>& args, const std::string& log, int timeoutSeconds) const;

  TempDir m_dir;
  std::string m_bin;
  std::string m_data;
  std::string m_socket;
  std::string m_password;
  int m_port = 0;
  bool m_running = false;
};

enum class StoreKind { kSqlite, kPostgres };

// A test run against each store: `database` is an SQLite file in `dir` or the URI of a
// PostgreSQL cluster of the test's own. A fixture that sets up more calls this SetUp too.
struct EachStore : ::testing::TestWithParam<StoreKind> {
  TempDir dir;
  std::optional<PgCluster> pg;
  std::string database;

  void SetUp() override {
    if (GetParam() == StoreKind::kPostgres) {
      pg.emplace();
      ASSERT_TRUE(pg->Started()) << "PostgreSQL is needed for this test and did not start";
      database = pg->Uri();
    } else {
      database = dir.File("comments.sqlite3");
    }
  }
};

// The stores' names in the tests' names.
inline std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kSqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace testing_server
