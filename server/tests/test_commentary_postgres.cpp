// A whole centre: server instances on one PostgreSQL of the test's own, behind nginx, through
// a database restart and an instance killed mid-stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "PgCluster.h"
#include "Protocol.h"
#include "ServerHarness.h"

extern char** environ;

using namespace testing_server;
namespace msg = commentary::msg;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct Outcome {
  bool transferred = false;
  long status = 0;
  std::string result;
  std::string message;
  double seconds = 0;
};

Outcome Send(const std::string& url, const std::string& body) {
  const auto start = SteadyClock::now();
  const HttpResult http = Post(url, body);
  Outcome out;
  out.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  out.transferred = http.ok;
  out.status = http.status;
  const ParsedReply reply = ParseReply(http.body);
  out.result = reply.Attr("result");
  out.message = reply.Attr("messeage");
  return out;
}

std::vector<std::string> ListTexts(const std::string& url, const std::string& qid) {
  const HttpResult http = Post(url, DownRequest(qid, "reader"));
  EXPECT_TRUE(http.ok) << http.error;
  const ParsedReply reply = ParseReply(http.body);
  EXPECT_EQ(reply.Attr("result"), "1") << http.body;
  std::vector<std::string> texts;
  for (const auto& child : reply.children) texts.push_back(child.at("text"));
  return texts;
}

std::set<std::string> StoredTexts(const PgCluster& pg, const std::string& qid) {
  const auto rows = pg.Query("SELECT text FROM comments WHERE qid = '" + qid + "'");
  return {rows.begin(), rows.end()};
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (!condition()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Centre : ::testing::Test {
  PgCluster pg;
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(pg.Started()) << "PostgreSQL is needed for this test and did not start";
  }
};

}  // namespace

TEST_F(Centre, TwoInstancesOnOneDatabaseListWhatTheOtherStored) {
  ServerProcess a(pg.Uri(), dir.File("a.log"));
  ServerProcess b(pg.Uri(), dir.File("b.log"));
  ASSERT_TRUE(a.Started() && b.Started());
  EXPECT_NE(a.Log().find("schema version 2"), std::string::npos) << a.Log();
  EXPECT_NE(b.Log().find("found schema version 2"), std::string::npos) << b.Log();
  const ServerProcess* via[] = {&a, &b};
  for (int i = 0; i < 45; ++i) {
    const std::string note = "c" + std::to_string(i);
    const Outcome up = Send(via[i % 2]->Url(), UpRequest("shared", "u", note));
    ASSERT_EQ(up.result, "1") << note;
    // The very next request, through the other instance, already lists it first.
    const std::vector<std::string> texts = ListTexts(via[(i + 1) % 2]->Url(), "shared");
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(texts.front(), note);
  }
  for (const ServerProcess* server : via) {
    const std::vector<std::string> texts = ListTexts(server->Url(), "shared");
    ASSERT_EQ(texts.size(), 45u);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(texts[i], "c" + std::to_string(44 - i));
    // The client's pages: 20, 20 and 5, the last holding the oldest.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 40, texts.end()),
              (std::vector<std::string>{"c4", "c3", "c2", "c1", "c0"}));
  }
}

TEST_F(Centre, ADatabaseRestartIsAnsweredUnavailableAndHealsWithoutRestartingTheServer) {
  ServerProcess server(pg.Uri(), dir.File("server.log"),
                       {"--db-connect-timeout", "2", "--db-statement-timeout", "2"});
  ASSERT_TRUE(server.Started());
  constexpr double kBoundSeconds = 2 + 2 + 1 + 1;  // connect + statement + slack on a busy box

  std::mutex mutex;
  std::vector<Outcome> outcomes;
  std::vector<std::string> acknowledged;
  std::atomic<int> acked{0};
  std::atomic<int> unavailable{0};
  std::atomic<bool> stop{false};
  std::thread client([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string note = "loop " + std::to_string(i);
      const Outcome o = Send(server.Url(), UpRequest("outage", "u", note));
      std::lock_guard lock(mutex);
      outcomes.push_back(o);
      if (o.result == "1") {
        acknowledged.push_back(note);
        ++acked;
      } else if (o.message == msg::kUnavailable) {
        ++unavailable;
      }
    }
  });

  EXPECT_TRUE(WaitUntil([&] { return acked.load() >= 20; }, std::chrono::seconds(30)));
  ASSERT_TRUE(pg.Stop());
  EXPECT_TRUE(WaitUntil([&] { return unavailable.load() >= 5; }, std::chrono::seconds(30)));
  ASSERT_TRUE(pg.Start());
  const int ackedBefore = acked.load();
  EXPECT_TRUE(WaitUntil([&] { return acked.load() >= ackedBefore + 20; }, std::chrono::seconds(30)))
      << "posting did not come back after the database did";
  stop = true;
  client.join();

  int failures = 0;
  double slowest = 0;
  for (const Outcome& o : outcomes) {
    slowest = std::max(slowest, o.seconds);
    EXPECT_TRUE(o.transferred);
    EXPECT_LT(o.seconds, kBoundSeconds);
    if (o.result == "1") {
      EXPECT_EQ(o.status, 200);
    } else {
      ++failures;
      EXPECT_EQ(o.status, 503);
      EXPECT_EQ(o.message, msg::kUnavailable);
    }
  }
  EXPECT_GE(failures, 5);
  std::printf("database restart: %zu replies, %d unavailable, slowest %.3f s\n", outcomes.size(),
              failures, slowest);
  const std::set<std::string> stored = StoredTexts(pg, "outage");
  for (const std::string& note : acknowledged) EXPECT_TRUE(stored.count(note)) << note << " was lost";
  // Listing works again too, through the same server process.
  EXPECT_EQ(ListTexts(server.Url(), "outage").size(), stored.size());
  EXPECT_NE(server.Log().find("unavailable"), std::string::npos);
}

TEST_F(Centre, AListAfterADatabaseRestartIsServedOnAFreshConnection) {
  // The pooled connections outlive the restart unknowingly; a read on one fails once and is
  // tried again on a new connection, so the first candidate after the restart is served.
  ServerProcess server(pg.Uri(), dir.File("server.log"), {"--threads", "1"});
  ASSERT_TRUE(server.Started());
  ASSERT_EQ(Send(server.Url(), UpRequest("restart", "u", "before")).result, "1");
  EXPECT_EQ(ListTexts(server.Url(), "restart"), std::vector<std::string>{"before"});
  ASSERT_TRUE(pg.Stop());
  ASSERT_TRUE(pg.Start());
  EXPECT_EQ(ListTexts(server.Url(), "restart"), std::vector<std::string>{"before"});
}

TEST_F(Centre, BadDatabaseSettingsAreOneClearLineAndNoStart) {
  pg.Query("CREATE DATABASE other OWNER tarnwell", "postgres");
  pg.Query("CREATE TABLE comments (id serial PRIMARY KEY, body text)", "other");
  const std::string wrongPassFile = dir.File("wrong.pgpass");
  std::ofstream(wrongPassFile) << "127.0.0.1:" << pg.Port() << ":*:tarnwell:not-the-password\n";
  ::chmod(wrongPassFile.c_str(), 0600);
  const std::string rightPassFile = std::getenv("PGPASSFILE");
  // A closed port on loopback: nothing listens there.
  const int closedPort = FreeLoopbackPort();

  struct Case {
    const char* name;
    std::string database;
    std::string passFile;
    std::string says;
    std::string secret;  // must never be printed
  };
  const std::vector<Case> cases = {
      {"unreachable host", "postgresql://tarnwell@127.0.0.1:" + std::to_string(closedPort) + "/commentary",
       rightPassFile, "Connection refused", ""},
      {"unknown host name", "postgres://tarnwell@no-such-host.invalid/commentary", rightPassFile,
       "no-such-host.invalid", ""},
      {"wrong password", pg.Uri(), wrongPassFile, "password authentication failed", "not-the-password"},
      {"missing database", pg.Uri("nosuchdb"), rightPassFile, "database \"nosuchdb\" does not exist", ""},
      {"password in the URI, missing database",
       "postgresql://tarnwell:" + pg.Password() + "@127.0.0.1:" + std::to_string(pg.Port()) + "/nosuchdb",
       rightPassFile, "does not exist", pg.Password()},
      {"another program's table", pg.Uri("other"), rightPassFile, "other columns", ""},
      {"SQLite path is a folder", dir.Path(), rightPassFile, "is a folder", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("PGPASSFILE", c.passFile.c_str(), 1);
    const RunResult run = RunServerToEnd({"--listen", "127.0.0.1:0", "--database", c.database},
                                         dir.File("run" + std::to_string(n++) + ".log"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("listening on"), std::string::npos) << run.output;
    // The reason is the last line, and one line; a warning may stand before it.
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    const std::size_t lineStart = run.output.rfind('\n', run.output.size() - 2);
    const std::string last = run.output.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    EXPECT_NE(last.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(last.rfind("tarnwell-commentary-server: ", 0), 0u) << run.output;
    if (!c.secret.empty()) {
      EXPECT_EQ(run.output.find(c.secret), std::string::npos) << run.output;
    }
  }
  ::setenv("PGPASSFILE", rightPassFile.c_str(), 1);
  // Another program's table is left exactly as it was.
  EXPECT_EQ(pg.Query("SELECT column_name FROM information_schema.columns WHERE table_name = "
                     "'comments' ORDER BY ordinal_position",
                     "other"),
            (std::vector<std::string>{"id", "body"}));
  EXPECT_EQ(pg.Query("SELECT count(*) FROM information_schema.tables WHERE table_name = "
                     "'tarnwell_schema'",
                     "other"),
            std::vector<std::string>{"0"});
}

namespace {

// nginx balancing over the instances, as the README shows it: POSTs are never sent to a
// second instance once they went to one (proxy_next_upstream left at its default).
class Nginx {
 public:
  Nginx(const TempDir& dir, const std::vector<int>& ports) {
    const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
    std::string binary;
    for (const char* c : candidates) {
      if (::access(c, X_OK) == 0) binary = c;
    }
    if (binary.empty()) {
      ADD_FAILURE() << "nginx is not installed (scripts/install-deps installs it)";
      return;
    }
    const std::string prefix = dir.File("nginx");
    ::mkdir(prefix.c_str(), 0755);
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
      const int port = FreeLoopbackPort();
      std::ofstream conf(prefix + "/nginx.conf");
      if (geteuid() == 0) conf << "user root root;\n";
      conf << "worker_processes 2;\ndaemon off;\npid " << prefix << "/nginx.pid;\n"
           << "error_log " << prefix << "/error.log;\nevents { worker_connections 1024; }\n"
           << "http {\n  access_log off;\n  client_body_temp_path " << prefix << "/body;\n"
           << "  proxy_temp_path " << prefix << "/proxy;\n  fastcgi_temp_path " << prefix
           << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n  scgi_temp_path " << prefix
           << "/scgi;\n  upstream commentary {\n";
      for (int p : ports) conf << "    server 127.0.0.1:" << p << " max_fails=1 fail_timeout=5s;\n";
      conf << "    keepalive 16;\n  }\n  server {\n    listen 127.0.0.1:" << port << ";\n"
           << "    location = /commentary {\n      proxy_pass http://commentary;\n"
           << "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
           << "      proxy_set_header X-Forwarded-For $remote_addr;\n    }\n  }\n}\n";
      conf.close();
      std::vector<std::string> args = {binary, "-p", prefix, "-e", prefix + "/error.log", "-c",
                                       prefix + "/nginx.conf"};
      std::vector<char*> raw;
      for (std::string& a : args) raw.push_back(a.data());
      raw.push_back(nullptr);
      if (posix_spawn(&m_pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) break;
      const bool up = WaitUntil(
          [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            int status = 0;
            return ok || waitpid(m_pid, &status, WNOHANG) == m_pid;
          },
          std::chrono::seconds(15));
      int status = 0;
      if (up && waitpid(m_pid, &status, WNOHANG) == 0) {
        m_port = port;
      } else {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
      }
    }
    if (m_port == 0) {
      std::ifstream log(prefix + "/error.log");
      std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      ADD_FAILURE() << "nginx did not start:\n" << text;
    }
  }
  ~Nginx() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  bool Started() const { return m_port != 0; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/commentary"; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace

TEST_F(Centre, AnInstanceKilledBehindNginxLosesNoAcknowledgedCommentAndTheOtherKeepsServing) {
  ServerProcess a(pg.Uri(), dir.File("a.log"));
  ServerProcess b(pg.Uri(), dir.File("b.log"));
  ASSERT_TRUE(a.Started() && b.Started());
  Nginx nginx(dir, {a.Port(), b.Port()});
  ASSERT_TRUE(nginx.Started());

  constexpr int kClients = 4;
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<int> acked{0};
  std::atomic<int> failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; !stop.load(); ++i) {
        const std::string note = "via nginx " + std::to_string(c) + "/" + std::to_string(i);
        const Outcome o = Send(nginx.Url(), UpRequest("balanced", "u", note));
        if (o.result == "1") {
          std::lock_guard lock(mutex);
          acknowledged.push_back(note);
          ++acked;
        } else {
          ++failed;  // the client's own error reply covers these
        }
      }
    });
  }
  EXPECT_TRUE(WaitUntil([&] { return acked.load() >= 200; }, std::chrono::seconds(60)));
  a.Kill9();
  const int ackedAtKill = acked.load();
  const bool keptServing =
      WaitUntil([&] { return acked.load() >= ackedAtKill + 200; }, std::chrono::seconds(60));
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_TRUE(keptServing) << "the stream stopped with the killed instance";

  const std::set<std::string> stored = StoredTexts(pg, "balanced");
  for (const std::string& note : acknowledged) EXPECT_TRUE(stored.count(note)) << note << " was lost";
  EXPECT_LE(failed.load(), kClients * 2) << "only requests under way at the kill may fail";
  // The survivor answers directly too, and lists everything stored.
  EXPECT_EQ(ListTexts(b.Url(), "balanced").size(), std::min<std::size_t>(stored.size(), commentary::kMaxListed));
  std::printf("through nginx: %zu acknowledged (%d after the kill), %d failed, %zu stored\n",
              acknowledged.size(), acked.load() - ackedAtKill, failed.load(), stored.size());
}
