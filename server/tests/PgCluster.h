// A PostgreSQL server of a test's own: initdb into a temporary folder, pg_ctl on a free
// port on 127.0.0.1 (as the postgres user when the tests run as root, since PostgreSQL
// refuses root), a role and a database for the commentary server, a password file in
// PGPASSFILE for the server processes the test starts. Stopped and removed at the end.
// When PostgreSQL cannot be found or started the test fails with the reason; it never
// skips.
#pragma once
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

}  // namespace testing_server
