/*
 * Turns the command line into Options and opens the listening socket. ParseOptions walks the
 * arguments once, checks each value before storing it and stops at the first error, so after a
 * failure the Options may be partly filled. Host and port stay strings, the form OpenListener
 * takes; it resolves them, binds the first address that works and reports the one really bound.
 * The parsers return an error text, or nullopt for success.
 */
#include "Options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace commentary {

namespace {

// Brackets keep the colons of an IPv6 address apart from the one before the port: in [::1]:8765
// the bracket closes at index 4, so the host is the three characters from index 1 and the port
// starts at index 6. The host is stored before the port is checked.
std::optional<std::string> SplitHostPort(const std::string& text, std::string& host,
                                         std::string& port) {
  std::size_t colon;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return "--listen wants HOST:PORT, e.g. 127.0.0.1:8765 or [::1]:8765";
    }
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      return "--listen wants HOST:PORT, e.g. 127.0.0.1:8765";
    }
    host = text.substr(0, colon);
  }
  port = text.substr(colon + 1);
  // The order matters: std::stoul throws on text without digits and on overflow, so emptiness,
  // length and digits are tested first. 70000 passes those and fails the range test.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    return "--listen: the port must be a number from 0 to 65535";
  }
  return std::nullopt;
}

}  // namespace

unsigned DefaultThreads() {
  unsigned cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than the machine has. If the
  // call fails, cores stays 0 and the library's count is used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 as well; the clamp then gives 4. Likewise 2 becomes 4 and 96
  // becomes 64.
  return std::clamp(cores, 4u, 64u);
}

// The defaults and ranges quoted here are plain text, not taken from Options or the checks below,
// so a change there must be repeated here by hand.
const char* UsageText() {
  return "Usage: tarnwell-commentary-server [options]\n"
         "Serves the exam client's commentary: XML requests posted over HTTP.\n"
         "\n"
         "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8765; port 0 picks\n"
         "                      a free one). Use e.g. 0.0.0.0:8765 to serve other machines.\n"
         "  --database FILE|URI SQLite file of the comments (default commentary.sqlite3), or a\n"
         "                      PostgreSQL URI postgresql://USER@HOST:PORT/DB (several\n"
         "                      instances may share one). Keep passwords out of the URI:\n"
         "                      use PGPASSFILE or ~/.pgpass.\n"
         "  --db-connect-timeout SECONDS   PostgreSQL connect bound (default 3)\n"
         "  --db-statement-timeout SECONDS PostgreSQL query bound (default 5)\n"
         "  --path PATH         URL path that answers (default /commentary)\n"
         "  --allow CIDR        client network allowed, e.g. 10.1.0.0/16; repeatable.\n"
         "                      Without it only loopback clients are served; others get 403.\n"
         "  --trust-proxy CIDR  balancers (e.g. nginx) whose X-Forwarded-For names the client\n"
         "                      for --allow, the per-address limit and the log; repeatable.\n"
         "                      From any other peer that header is ignored.\n"
         "  --per-address-limit N  open connections of one client address (through a\n"
         "                      trusted balancer: its requests under way); default 64\n"
         "  --request-deadline SECONDS  a request's head and body must arrive within this\n"
         "                      (default 10), however slowly the bytes come\n"
         "  --threads N         worker threads (default: one per processor, 4 to 64); with\n"
         "                      PostgreSQL each holds a connection, and one more writes\n"
         "  --admin-token-file FILE  serve the moderation page at /admin; FILE holds its\n"
         "                      secret token (one line, 16+ characters), read once at start:\n"
         "                      a new token takes a restart. Without it there is no /admin.\n"
         "  --help              this text\n";
}

// The arguments must come without the program name, which would be refused as an unknown option.
// When an option is repeated the last value wins, except that --allow and --trust-proxy add up.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      // Parsing goes on, so a bad option after --help still returns an error.
      options.help = true;
      continue;
    }
    // Advances i when it takes the next argument, so that argument is not read again as an option.
    // It is taken whatever it looks like, even with leading dashes.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // Checked before a value is fetched, so a misspelt last option is reported as unknown and not
    // as lacking a value. A new option needs a name here and a branch below; without the branch it
    // would fall into the final else and set the thread count.
    if (name != "--listen" && name != "--database" && name != "--path" && name != "--allow" &&
        name != "--threads" && name != "--db-connect-timeout" && name != "--db-statement-timeout" &&
        name != "--trust-proxy" && name != "--per-address-limit" && name != "--request-deadline" &&
        name != "--admin-token-file") {
      return "unknown option " + name;
    }
    const std::optional<std::string> v = value();
    if (!v) return name + " needs a value";
    if (name == "--listen") {
      if (auto error = SplitHostPort(*v, options.host, options.port)) return error;
    } else if (name == "--database") {
      if (v->empty()) return "--database needs a file name";
      options.database = *v;
    } else if (name == "--admin-token-file") {
      if (v->empty()) return "--admin-token-file needs a file name";
      options.adminTokenFile = *v;
    } else if (name == "--path") {
      if (v->empty() || v->front() != '/') return "--path must begin with /";
      options.path = *v;
    } else if (name == "--allow") {
      const auto network = ParseNetwork(*v);
      if (!network) return "--allow: not a network in CIDR form: " + *v;
      // The first --allow drops whatever list was there by default; later ones add to the new
      // list.
      if (!options.allowGiven) options.allow = AllowList();
      options.allowGiven = true;
      options.allow.Add(*network);
    } else if (name == "--trust-proxy") {
      const auto network = ParseNetwork(*v);
      if (!network) return "--trust-proxy: not a network in CIDR form: " + *v;
      options.trustProxy.Add(*network);
    } else if (name == "--per-address-limit" || name == "--request-deadline") {
      // Five digits at most keep std::stoul from overflowing, and the zero test also catches forms
      // such as 000.
      if (v->empty() || v->size() > 5 || v->find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(*v) == 0) {
        return name + " wants a number from 1 to 99999";
      }
      (name == "--per-address-limit" ? options.perAddressLimit : options.requestDeadlineSeconds) =
          static_cast<unsigned>(std::stoul(*v));
    } else if (name == "--db-connect-timeout" || name == "--db-statement-timeout") {
      if (v->empty() || v->size() > 3 || v->find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(*v) == 0) {
        return name + " wants a number of seconds from 1 to 999";
      }
      (name == "--db-connect-timeout" ? options.dbConnectTimeoutSeconds
                                      : options.dbStatementTimeoutSeconds) =
          static_cast<unsigned>(std::stoul(*v));
    } else {
      // Only --threads reaches this branch. A given number is stored as it is, so it may exceed
      // the 64 at which DefaultThreads stops.
      if (v->empty() || v->size() > 2 || v->find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(*v) == 0) {
        return "--threads wants a number from 1 to 99";
      }
      options.threads = static_cast<unsigned>(std::stoul(*v));
    }
  }
  // Waits until all arguments are read, since --path and --admin-token-file may come in either
  // order. /admin and /admin/x are refused, while /administrator passes.
  if (!options.adminTokenFile.empty() &&
      (options.path == "/admin" || options.path.rfind("/admin/", 0) == 0)) {
    return "--path cannot lie under /admin, where the moderation page is served";
  }
  return std::nullopt;
}

// Returns a listening descriptor that the caller owns, with `bound` set and `error` empty, or -1
// with the reason in `error`.
int OpenListener(const std::string& host, const std::string& port, std::string& bound,
                 std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  // Frees the whole address list on every way out, including the return from inside the loop.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  // Each failed attempt overwrites this text, so when no address works the caller sees the last
  // failure.
  error = "no address for " + host;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            ai->ai_protocol);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    // A restart must not wait for the previous run's connections in TIME_WAIT.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 511) != 0) {
      // Built before the close, which could change errno.
      error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage actual{};
    socklen_t size = sizeof actual;
    // Asks the kernel for the real address: with port 0 the number is chosen at bind, and `bound`
    // must show that one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &size);
    char text[INET6_ADDRSTRLEN] = "?";
    unsigned short actualPort = 0;
    if (actual.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&actual);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      actualPort = ntohs(in6->sin6_port);
      // The brackets give the same form that SplitHostPort reads.
      bound = std::string("[") + text + "]:" + std::to_string(actualPort);
    } else {
      const auto* in4 = reinterpret_cast<const sockaddr_in*>(&actual);
      inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
      actualPort = ntohs(in4->sin_port);
      bound = std::string(text) + ":" + std::to_string(actualPort);
    }
    // An earlier address in the list may have failed and left its message.
    error.clear();
    return fd;
  }
  return -1;
}

}  // namespace commentary
