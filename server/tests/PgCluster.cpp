/*
 * Sets up a PostgreSQL server for one test and runs SQL on it. The constructor goes through fixed
 * steps, each needing the one before: find the programs, prepare the folders, run initdb, start on
 * a free port, create the role and database, write the password file. PostgreSQL's own programs
 * are launched through Run, which switches user when the tests run as root, while Query talks to
 * the running server through libpq. m_running records whether the server is up and decides whether
 * the destructor stops it.
 */
#include "PgCluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_server {

namespace {

// A non-empty TARNWELL_PG_BINDIR is returned without a check, so a wrong one shows up only when
// initdb fails. Otherwise the first folder holding both programs wins, 15 before 16; an empty
// result means none was found.
std::string FindBinDir() {
  if (const char* env = std::getenv("TARNWELL_PG_BINDIR"); env && *env) return env;
  // Debian keeps the server programs out of PATH, under the major version.
  for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                          "/usr/lib/postgresql/17/bin", "/usr/local/pgsql/bin", "/usr/bin"}) {
    if (::access((std::string(dir) + "/initdb").c_str(), X_OK) == 0 &&
        ::access((std::string(dir) + "/pg_ctl").c_str(), X_OK) == 0) {
      return dir;
    }
  }
  return {};
}

// Only lower-case letters and digits, so the word needs no escaping in the quoted SQL literal or
// between the colons of the password file. The "- 1" leaves out the string's closing NUL.
std::string RandomWord() {
  std::random_device device;
  std::mt19937_64 random(device());
  static constexpr char kLetters[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < 20; ++i) out += kLetters[random() % (sizeof kLetters - 1)];
  return out;
}

}  // namespace

// True only when the program ended with exit code 0 in time. One that overruns is killed and
// reaped, and counts as failed.
bool PgCluster::Run(const std::vector<std::string>& args, const std::string& log,
                    int timeoutSeconds) const {
  std::vector<std::string> argv;
  if (geteuid() == 0) argv = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = SpawnProcess(std::move(argv), log, true);
  if (pid < 0) return false;
  const std::optional<int> code = WaitFor(pid, std::chrono::seconds(timeoutSeconds));
  if (!code) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  return *code == 0;
}

PgCluster::PgCluster() {
  m_bin = FindBinDir();
  if (m_bin.empty()) {
    ADD_FAILURE() << "PostgreSQL's initdb and pg_ctl were not found (Debian package "
                     "postgresql, installed by scripts/install-deps; or set TARNWELL_PG_BINDIR)";
    return;
  }
  m_data = m_dir.File("data");
  m_socket = m_dir.File("socket");
  ::mkdir(m_socket.c_str(), 0700);
  // The temporary folder belongs to root at this point, so the postgres user could neither create
  // the data folder in it nor put a socket in the other one. The data folder needs no chown, since
  // initdb creates it as that user.
  if (geteuid() == 0) {
    const passwd* pg = getpwnam("postgres");
    if (!pg) {
      ADD_FAILURE() << "the tests run as root and there is no postgres user to run PostgreSQL as";
      return;
    }
    if (::chown(m_dir.Path().c_str(), pg->pw_uid, pg->pw_gid) != 0 ||
        ::chown(m_socket.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
      ADD_FAILURE() << "cannot hand the test folder to the postgres user";
      return;
    }
  }
  const std::string initLog = m_dir.File("initdb.log");
  // Local trust lets Query connect over the socket without a password, while TCP clients must give
  // one.
  if (!Run({m_bin + "/initdb", "-D", m_data, "-U", "postgres", "-E", "UTF8", "--no-locale",
            "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"},
           initLog, 120)) {
    ADD_FAILURE() << "initdb failed:\n" << ReadFile(initLog);
    return;
  }
  // Another test may take the port between the probe and the start: try a few.
  for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
    m_port = FreeLoopbackPort();
    m_running = Start();
  }
  if (!m_running) {
    ADD_FAILURE() << "PostgreSQL did not start:\n" << ReadFile(m_dir.File("postgres.log"));
    return;
  }
  m_password = RandomWord();
  try {
    // Two calls, because PostgreSQL refuses CREATE DATABASE inside a transaction and several
    // statements in one PQexec share one. The role comes first since it is to own the database.
    Query("CREATE ROLE tarnwell LOGIN PASSWORD '" + m_password + "'", "postgres");
    Query("CREATE DATABASE commentary OWNER tarnwell ENCODING 'UTF8'", "postgres");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "cannot create the role and database: " << e.what();
    m_running = false;
    return;
  }
  const std::string passFile = m_dir.File("pgpass");
  // The fields are host, port, database, user and password; the asterisk covers whichever database
  // a test names. libpq ignores a password file that group or others can read, hence the mode set
  // next.
  std::ofstream(passFile) << "127.0.0.1:" << m_port << ":*:tarnwell:" << m_password << "\n";
  ::chmod(passFile.c_str(), 0600);
  ::setenv("PGPASSFILE", passFile.c_str(), 1);  // the server processes inherit it
}

PgCluster::~PgCluster() {
  if (m_running) Stop();
}

std::string PgCluster::Uri(const std::string& database) const {
  return "postgresql://tarnwell@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

bool PgCluster::Start() {
  const std::string options = "-p " + std::to_string(m_port) + " -k " + m_socket +
                              " -c listen_addresses=127.0.0.1 -c max_connections=60";
  // pg_ctl gives up by itself after 60 seconds, before Run's limit of 90 would kill it. The data
  // folder is reused, so a start after Stop finds the earlier data.
  m_running = Run({m_bin + "/pg_ctl", "-D", m_data, "-l", m_dir.File("postgres.log"), "-w", "-t",
                   "60", "-o", options, "start"},
                  m_dir.File("pg_ctl.log"), 90);
  return m_running;
}

bool PgCluster::Stop() {
  const bool stopped = Run({m_bin + "/pg_ctl", "-D", m_data, "-m", "fast", "-w", "-t", "60", "stop"},
                           m_dir.File("pg_ctl.log"), 90);
  // After a failed stop m_running stays true, so the destructor tries once more.
  if (stopped) m_running = false;
  return stopped;
}

std::vector<std::string> PgCluster::Query(const std::string& sql, const std::string& database) const {
  const std::string info = "host=" + m_socket + " port=" + std::to_string(m_port) +
                           " user=postgres dbname=" + database + " connect_timeout=10";
  // PQconnectdb hands back an object for a failed connection too, which is where the message comes
  // from; PQfinish must free it in either case.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(info.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw std::runtime_error(PQerrorMessage(conn.get()));
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error(PQresultErrorMessage(result.get()));
  }
  std::vector<std::string> out;
  // A command without rows gives an empty vector, and an SQL NULL reads as an empty string.
  for (int i = 0; i < PQntuples(result.get()); ++i) out.push_back(PQgetvalue(result.get(), i, 0));
  return out;
}

}  // namespace testing_server
