// The server's command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "AllowList.h"

namespace commentary {

// Worker threads when --threads is not given: one per processor this process may run on,
// at least 4 (a thread waits out each database round trip) and at most 64.
unsigned DefaultThreads();

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "8765";
  std::string database = "commentary.sqlite3";
  std::string path = "/commentary";
  AllowList allow = AllowList::LoopbackOnly();
  bool allowGiven = false;
  AllowList trustProxy;  // empty: X-Forwarded-For is never believed
  unsigned perAddressLimit = 64;
  unsigned requestDeadlineSeconds = 10;
  unsigned threads = DefaultThreads();
  unsigned dbConnectTimeoutSeconds = 3;    // PostgreSQL: a connect gives up after this
  unsigned dbStatementTimeoutSeconds = 5;  // PostgreSQL: a query gives up after this
  std::string adminTokenFile;  // when set, the moderation page is served under /admin
  bool help = false;
};

// Fills `options` from argv; on a usage error returns its text.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options);

const char* UsageText();

// Binds and listens on host:port (port 0 picks a free one). Returns the socket, or -1
// with `error` filled; `bound` receives "host:port" as actually bound.
int OpenListener(const std::string& host, const std::string& port, std::string& bound,
                 std::string& error);

}  // namespace commentary
