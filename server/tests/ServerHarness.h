// Runs the real server binary for a test: a fresh temporary folder, the server started on
// 127.0.0.1 with a free port, a libcurl client, and the reply documents parsed back.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_server {

// A temporary folder removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// What a finished process said and how it ended.
struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string output;  // stdout and stderr
};

// Starts `argv` (the program's path first) with stdout and stderr appended to `logFile`
// and, with `noInput`, stdin from /dev/null; the child's pid, or -1.
pid_t SpawnProcess(std::vector<std::string> argv, const std::string& logFile, bool noInput = false);

// Waits for the child's end up to `wait`; the exit code, -1 for a signal, or nothing while
// it still runs.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds wait);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Runs the server binary once with `args` and waits for its end (for start-up errors).
RunResult RunServerToEnd(const std::vector<std::string>& args, const std::string& logFile);

class ServerProcess {
 public:
  // Starts the server with --listen 127.0.0.1:0 --database `database` plus `extraArgs`,
  // and waits for its "listening on" line. Fails the test (fatal) when it does not come.
  ServerProcess(const std::string& database, const std::string& logFile,
                const std::vector<std::string>& extraArgs = {});
  ~ServerProcess();  // kills the process if still running: no test leaves one behind
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Started() const { return m_port != 0; }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  std::string Url(const std::string& path = "/commentary") const;

  // SIGTERM (or `signal`) and wait; returns the exit code (-1 when it did not end by itself).
  int Terminate(std::chrono::seconds wait = std::chrono::seconds(30), int signal = SIGTERM);
  void Kill9();
  std::string Log() const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_logFile;
};

struct HttpResult {
  bool ok = false;  // the transfer itself worked
  long status = 0;
  std::string body;
  std::string error;
};

struct PostOptions {
  std::string sourceAddress;  // bind the client to this local address
  std::string contentType = "text/xml; charset=utf-8";
  bool chunked = false;
  std::string method = "POST";
};

// One exchange; a fresh connection each time.
HttpResult Post(const std::string& url, const std::string& body, const PostOptions& options = {});

// A reply document taken apart.
struct ParsedReply {
  bool wellFormed = false;
  bool utf8Declaration = false;  // begins with <?xml version="1.0" encoding="UTF-8"?>
  std::string rootName;
  std::map<std::string, std::string> attributes;
  std::vector<std::map<std::string, std::string>> children;  // every child node's attributes
  std::size_t childNodes = 0;                                  // of any kind, text included

  // A root attribute, empty when missing.
  std::string Attr(const std::string& name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
  }
};
ParsedReply ParseReply(const std::string& xml);

// Requests as the client builds them (attribute values escaped).
std::string DownRequest(const std::string& qid, const std::string& user);
std::string UpRequest(const std::string& qid, const std::string& user, const std::string& note);
std::string XmlEscape(const std::string& text);

}  // namespace testing_server
