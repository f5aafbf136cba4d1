#include "HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <strings.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AdminApi.h"

namespace commentary {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Past the body limit the rest of a chunked upload is read and dropped so the client
// still gets its reply; beyond this much more the connection is simply closed.
constexpr std::size_t kMaxDiscardBytes = 1024 * 1024;

std::string ClientText(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

const sockaddr* ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info ? info->client_addr : nullptr;
}

std::string AddressText(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = "-";
  if (!addr) return text;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  } else if (addr->sa_family == AF_INET6) {
    const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(in6)) {
      inet_ntop(AF_INET, reinterpret_cast<const std::uint8_t*>(in6) + 12, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, in6, text, sizeof text);
    }
  }
  return text;
}

// One address of an X-Forwarded-For list, as nginx's $remote_addr writes it.
std::optional<sockaddr_storage> ParseAddress(std::string text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  sockaddr_storage out{};
  auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET, text.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

struct HeaderScan {
  std::vector<std::string> forwardedFor;
  std::vector<std::string> contentLength;
  std::vector<std::string> transferEncoding;
  bool complete = true;  // false: a header could not be kept, so the framing is not known
};

// Called by the daemon for each header, inside its own call: nothing may unwind through it.
MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* scan = static_cast<HeaderScan*>(cls);
  if (!key) return MHD_YES;
  try {
    const std::string v = value ? value : "";
    if (strcasecmp(key, "X-Forwarded-For") == 0) scan->forwardedFor.push_back(v);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) scan->contentLength.push_back(v);
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) scan->transferEncoding.push_back(v);
    return MHD_YES;
  } catch (...) {
    scan->complete = false;
    return MHD_NO;
  }
}

// The request's framing must be read one way only: one Content-Length of digits, or one
// Transfer-Encoding that is exactly chunked, never both. Anything else could be read
// differently by a balancer in front, and is refused.
bool FramingIsClear(const HeaderScan& scan) {
  if (!scan.complete) return false;
  if (!scan.contentLength.empty() && !scan.transferEncoding.empty()) return false;
  if (scan.contentLength.size() > 1 || scan.transferEncoding.size() > 1) return false;
  if (scan.contentLength.size() == 1) {
    const std::string& v = scan.contentLength[0];
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  if (scan.transferEncoding.size() == 1 && strcasecmp(scan.transferEncoding[0].c_str(), "chunked") != 0) {
    return false;
  }
  return true;
}

// The path is compared as sent: no percent-decoding, so "%2Fcommentary" or
// "/commentary%00x" is not "/commentary".
std::size_t KeepEscaped(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// Request targets are outside text: only printable ASCII reaches the log.
std::string Printable(const char* text, std::size_t max = 80) {
  std::string out;
  for (std::size_t i = 0; text && text[i] && i < max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += (c >= 0x21 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return out;
}

// The log's time stamp, formatted once a second per thread (local time takes a lock).
std::string LogTime() {
  thread_local std::time_t last = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    text = FormatLocalTime(now);
  }
  return text;
}

// One write per line, so lines from several threads never interleave.
void LogLine(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A failure's log line, written from a handler's catch: the line itself may fail too, and
// that must not leave the handler either.
void LogFailure(const char* what, const char* detail = nullptr) noexcept {
  try {
    LogLine(detail ? std::string(what) + ": " + detail : std::string(what));
  } catch (...) {
  }
}

MHD_Result Trampoline(void* cls, MHD_Connection* connection, const char* url,
                      const char* method, const char*, const char* uploadData,
                      std::size_t* uploadSize, void** context) {
  // Nothing may unwind into the C library: a failure ends this one connection.
  try {
    auto* server = static_cast<HttpServer*>(cls);
    return server->OnRequest(connection, url, method, uploadData, uploadSize, context) ? MHD_YES
                                                                                        : MHD_NO;
  } catch (const std::exception& e) {
    LogFailure("request failed", e.what());
  } catch (...) {
    LogFailure("request failed");
  }
  return MHD_NO;
}

void CompletedTrampoline(void* cls, MHD_Connection*, void** context,
                         MHD_RequestTerminationCode) {
  try {
    static_cast<HttpServer*>(cls)->OnCompleted(*context);
  } catch (...) {
    LogFailure("request bookkeeping failed");
  }
  *context = nullptr;
}

void ConnectionTrampoline(void* cls, MHD_Connection* connection, void** socketContext,
                          MHD_ConnectionNotificationCode code) {
  try {
    static_cast<HttpServer*>(cls)->OnConnection(connection, socketContext,
                                                code == MHD_CONNECTION_NOTIFY_STARTED);
  } catch (...) {
    LogFailure("connection bookkeeping failed");
  }
}

MHD_Result AcceptTrampoline(void* cls, const sockaddr* address, socklen_t) {
  try {
    return static_cast<HttpServer*>(cls)->Admit(address) ? MHD_YES : MHD_NO;
  } catch (...) {
    return MHD_NO;
  }
}

}  // namespace

// One open connection: its socket (the sweep shuts it down when a request is overdue),
// the address it counts against, and when its current request began.
struct HttpServer::Peer {
  int fd = -1;
  std::string address;
  bool proxy = false;
  // Set by the connection's own thread without a lock, read by the sweep: when a reply
  // goes out, `since` is stored before `reading`, so a sweep that sees the new `reading`
  // sees the new `since` too.
  std::atomic<bool> reading{true};  // false while a complete request is being answered
  std::atomic<SteadyClock::time_point> since{SteadyClock::now()};
};

struct HttpServer::Request {
  SteadyClock::time_point start = SteadyClock::now();
  Peer* peer = nullptr;
  std::string forwardedKey;  // counted against the per-address limit while under way
  std::string client;
  std::string target;
  std::string method;
  std::string body;
  std::size_t discarded = 0;
  bool tooLarge = false;
  bool answered = false;
  bool admin = false;  // for the moderation page
  std::string path;    // the admin path as sent (the target in the log is cut short)
  std::string address;  // the client's address alone (through a balancer: the one it names)
  // A comment being committed: the connection waits, suspended, and the writer hands the
  // reply over and resumes it (both under m_resumeMutex).
  bool suspended = false;
  bool replyReady = false;
  Reply reply;
};

HttpServer::HttpServer(CommentService& service, HttpSettings settings)
    : m_service(service), m_settings(std::move(settings)) {}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(m_resumeMutex);
    m_stopped = true;
  }
  m_daemon.reset();
  {
    std::lock_guard lock(m_peersMutex);
    m_sweepStop = true;
  }
  m_sweepWake.notify_all();
  if (m_sweeper.joinable()) m_sweeper.join();
}

void HttpServer::Start() {
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                         MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  m_daemon.reset(MHD_start_daemon(
      flags, 0, &AcceptTrampoline, this, &Trampoline, this,
      MHD_OPTION_LISTEN_SOCKET, m_settings.listenFd,
      MHD_OPTION_THREAD_POOL_SIZE, m_settings.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, m_settings.idleTimeoutSeconds,
      MHD_OPTION_CONNECTION_LIMIT, m_settings.maxConnections,
      MHD_OPTION_NOTIFY_COMPLETED, &CompletedTrampoline, this,
      MHD_OPTION_NOTIFY_CONNECTION, &ConnectionTrampoline, this,
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscaped, nullptr,
      MHD_OPTION_END));
  if (!m_daemon) throw std::runtime_error("the HTTP daemon did not start");
  m_sweeper = std::thread([this] { Sweep(); });
}

bool HttpServer::Admit(const void* address) {
  const auto* addr = static_cast<const sockaddr*>(address);
  // A balancer is let in; the client it names is checked once the headers are in.
  if (m_settings.trustProxy.Allows(addr)) return true;
  if (!m_settings.allow.Allows(addr)) return false;
  std::lock_guard lock(m_peersMutex);
  const auto it = m_perAddress.find(AddressText(addr));
  return it == m_perAddress.end() || it->second < m_settings.perAddressLimit;
}

void HttpServer::OnConnection(MHD_Connection* connection, void** socketContext, bool opened) {
  if (opened) {
    ++m_connectionsOpen;
    auto* peer = new Peer;
    const sockaddr* addr = ClientAddress(connection);
    peer->address = AddressText(addr);
    peer->proxy = m_settings.trustProxy.Allows(addr);
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      peer->fd = info->connect_fd;
    }
    std::lock_guard lock(m_peersMutex);
    m_peers.insert(peer);
    if (!peer->proxy) ++m_perAddress[peer->address];
    *socketContext = peer;
    return;
  }
  --m_connectionsOpen;
  auto* peer = static_cast<Peer*>(*socketContext);
  if (!peer) return;
  {
    std::lock_guard lock(m_peersMutex);
    m_peers.erase(peer);
    if (!peer->proxy) {
      const auto it = m_perAddress.find(peer->address);
      if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
    }
  }
  *socketContext = nullptr;
  delete peer;
}

void HttpServer::Sweep() {
  const auto deadline = std::chrono::seconds(m_settings.requestDeadlineSeconds);
  std::unique_lock lock(m_peersMutex);
  while (!m_sweepStop) {
    m_sweepWake.wait_for(lock, std::chrono::milliseconds(200));
    const auto now = SteadyClock::now();
    for (Peer* peer : m_peers) {
      if (!peer->reading.load() || peer->fd < 0 || now - peer->since.load() < deadline) continue;
      // The connection's socket stays open until its close notification, which takes this
      // lock: shutting it down here can only reach this connection. The daemon then sees
      // the end of the stream and closes it in its own thread.
      ::shutdown(peer->fd, SHUT_RDWR);
      peer->reading.store(false);
      LogLine(LogTime() + " " + peer->address + " - closed: no complete request within " +
              std::to_string(m_settings.requestDeadlineSeconds) + " s");
    }
  }
}

void HttpServer::Release(Request& request) {
  if (request.forwardedKey.empty()) return;
  std::lock_guard lock(m_peersMutex);
  const auto it = m_perAddress.find(request.forwardedKey);
  if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
  request.forwardedKey.clear();
}

void HttpServer::OnCompleted(void* context) {
  auto* request = static_cast<Request*>(context);
  if (!request) return;
  if (!request->answered) {
    LogLine(LogTime() + " " + request->client + " " + request->method +
            " " + request->target + " - connection ended before a reply");
  }
  Release(*request);
  delete request;
  --m_requestsInFlight;
}

int HttpServer::Respond(MHD_Connection* connection, Request& request, const Reply& reply) {
  MhdResponsePtr response(MHD_create_response_from_buffer(
      reply.xml.size(), const_cast<char*>(reply.xml.data()), MHD_RESPMEM_MUST_COPY));
  if (!response) return 0;
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=utf-8");
  if (reply.httpStatus == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, "POST");
  }
  // While shutting down, every reply ends its connection so none lingers idle.
  return Send(connection, request, std::move(response), reply.httpStatus, reply.summary);
}

// Queues a reply built by either handler, ends the request's part in the limits and logs it.
int HttpServer::Send(MHD_Connection* connection, Request& request, MhdResponsePtr response,
                     int status, const std::string& summary) {
  if (m_closing.load()) MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(status), response.get());
  response.reset();
  request.answered = queued == MHD_YES;
  Release(request);  // answered: no longer under way for the per-address limit
  if (request.peer) {
    // The deadline of the connection's next request runs from this reply.
    request.peer->since.store(SteadyClock::now());
    request.peer->reading.store(true);
  }

  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          SteadyClock::now() - request.start).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1fms", static_cast<double>(micros) / 1000.0);
  LogLine(LogTime() + " " + request.client + " " + request.method + " " +
          request.target + " " + std::to_string(status) + " " + elapsed + " " + summary);
  return queued == MHD_YES;
}

int HttpServer::RespondAdmin(MHD_Connection* connection, Request& request) {
  AdminRequest in;
  in.method = request.method;
  in.path = request.path;
  // The daemon keeps arguments as sent (its paths are compared undecoded): decoded here.
  in.query = [connection](const char* name) -> std::optional<std::string> {
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    if (!value) return std::nullopt;
    return PercentDecode(value);
  };
  in.header = [connection](const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  };
  in.body = std::move(request.body);
  in.bodyTooLarge = request.tooLarge;
  in.client = request.address;
  const AdminReply reply = m_settings.admin->Handle(in);

  MhdResponsePtr response(MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY));
  if (!response) return 0;
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  for (const auto& [name, value] : AdminService::CommonHeaders()) {
    MHD_add_response_header(response.get(), name.c_str(), value.c_str());
  }
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response.get(), name.c_str(), value.c_str());
  }
  return Send(connection, request, std::move(response), reply.status, reply.summary);
}

int HttpServer::OnRequest(MHD_Connection* connection, const char* url, const char* method,
                          const char* uploadData, std::size_t* uploadSize, void** context) {
  auto* request = static_cast<Request*>(*context);
  if (!request) {
    // First call: the headers are in. Decide at once what can be decided without a body;
    // a reply queued now makes the server drop the body and close the connection.
    request = new Request;
    *context = request;
    ++m_requestsInFlight;
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
      request->peer = static_cast<Peer*>(info->socket_context);
    }
    request->client = ClientText(connection);
    request->address = request->client;
    request->target = Printable(url);
    request->method = Printable(method, 16);
    HeaderScan headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &headers);
    if (request->peer && request->peer->proxy) {
      // From a trusted balancer: the client is the last address it did not add itself.
      std::optional<sockaddr_storage> client;
      bool malformed = false;
      std::vector<std::string> hops;
      for (const std::string& value : headers.forwardedFor) {
        std::size_t start = 0;
        for (;;) {
          const std::size_t comma = value.find(',', start);
          hops.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
      for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        client = ParseAddress(*it);
        if (!client) {
          malformed = true;
          break;
        }
        if (!m_settings.trustProxy.Allows(reinterpret_cast<const sockaddr*>(&*client))) break;
      }
      const std::string via = request->client;
      if (!client || malformed) {
        return Respond(connection, *request,
                       ErrorReply(403, msg::kForbidden, "refused: no client address from the balancer"));
      }
      const auto* addr = reinterpret_cast<const sockaddr*>(&*client);
      request->address = AddressText(addr);
      request->client = request->address + " via " + via;
      if (!m_settings.allow.Allows(addr)) {
        return Respond(connection, *request,
                       ErrorReply(403, msg::kForbidden, "refused: client not allowed"));
      }
      bool tooMany = false;
      {
        std::lock_guard lock(m_peersMutex);
        unsigned& count = m_perAddress[AddressText(addr)];
        tooMany = count >= m_settings.perAddressLimit;
        if (!tooMany) {
          ++count;
          request->forwardedKey = AddressText(addr);
        }
      }
      if (tooMany) {
        return Respond(connection, *request,
                       ErrorReply(429, msg::kTooManyConnections, "refused: too many from this client"));
      }
    } else if (!m_settings.allow.Allows(ClientAddress(connection))) {
      // Only reached when the allow-list changed under way: accept already refuses.
      return Respond(connection, *request,
                     ErrorReply(403, msg::kForbidden, "refused: client not allowed"));
    }
    if (!FramingIsClear(headers)) {
      return Respond(connection, *request,
                     ErrorReply(400, msg::kBadFraming, "refused: ambiguous framing"));
    }
    if (m_settings.admin && AdminService::Owns(url)) {
      request->admin = true;
      request->path = url;
      if (method && std::strcmp(method, MHD_HTTP_METHOD_POST) == 0) {
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length) {
          char* end = nullptr;
          const unsigned long long declared = std::strtoull(length, &end, 10);
          if (end != length && declared > AdminService::kMaxBodyBytes) {
            request->tooLarge = true;
            return RespondAdmin(connection, *request);
          }
        }
        return 1;  // the body follows
      }
      return RespondAdmin(connection, *request);
    }
    if (!url || m_settings.path != url) {
      return Respond(connection, *request,
                     ErrorReply(404, msg::kNotFound, "refused: unknown path"));
    }
    if (!method || std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
      return Respond(connection, *request, ErrorReply(405, msg::kPostOnly, "refused: not POST"));
    }
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length) {
      char* end = nullptr;
      const unsigned long long declared = std::strtoull(length, &end, 10);
      if (end != length && declared > kMaxBodyBytes) {
        return Respond(connection, *request,
                       ErrorReply(413, msg::kBodyTooLarge, "refused: body too large"));
      }
    }
    return 1;
  }

  if (*uploadSize > 0) {
    const std::size_t limit = request->admin ? AdminService::kMaxBodyBytes : kMaxBodyBytes;
    if (!request->tooLarge && request->body.size() + *uploadSize <= limit) {
      request->body.append(uploadData, *uploadSize);
    } else {
      request->tooLarge = true;
      request->discarded += *uploadSize;
      request->body.clear();
      request->body.shrink_to_fit();
    }
    *uploadSize = 0;
    return request->discarded <= kMaxDiscardBytes;
  }

  if (request->answered) return 1;
  {
    std::unique_lock lock(m_resumeMutex);
    if (request->replyReady) {
      // Resumed (or the commit was quicker than the suspend): the reply is in.
      request->suspended = false;
      Reply reply = std::move(request->reply);
      lock.unlock();
      return Respond(connection, *request, reply);
    }
    if (request->suspended) return 1;
  }
  if (request->peer) {
    // Head and body are in: what remains is ours, not the client's, and is not overdue.
    request->peer->reading.store(false);
  }
  if (request->admin) return RespondAdmin(connection, *request);
  if (request->tooLarge) {
    return Respond(connection, *request,
                   ErrorReply(413, msg::kBodyTooLarge, "refused: body too large"));
  }
  // A comment is committed by the store's writer together with the others waiting then;
  // meanwhile this thread serves other connections.
  std::optional<Reply> now = m_service.HandleThen(request->body, [this, connection, request](Reply reply) {
    std::lock_guard lock(m_resumeMutex);
    if (m_stopped) return;  // the daemon is gone, and the request with it
    request->reply = std::move(reply);
    request->replyReady = true;
    if (request->suspended) MHD_resume_connection(connection);
  });
  if (now) return Respond(connection, *request, *now);
  std::unique_lock lock(m_resumeMutex);
  if (request->replyReady) {
    Reply reply = std::move(request->reply);
    lock.unlock();
    return Respond(connection, *request, reply);
  }
  request->suspended = true;
  MHD_suspend_connection(connection);
  return 1;
}

void HttpServer::Shutdown(std::chrono::milliseconds grace) {
  if (!m_daemon) return;
  m_closing.store(true);
  // Stop accepting: the listening socket is handed back and closed; connections already
  // open keep being served.
  const MHD_socket listenFd = MHD_quiesce_daemon(m_daemon.get());
  if (listenFd != MHD_INVALID_SOCKET) ::close(listenFd);

  // Wait for the requests under way. An idle keep-alive connection holds no request, so
  // once nothing has been in flight for a short while the rest can be closed.
  const auto deadline = SteadyClock::now() + grace;
  constexpr auto kQuietPeriod = std::chrono::milliseconds(300);
  auto quietSince = SteadyClock::now();
  while (SteadyClock::now() < deadline) {
    if (m_connectionsOpen.load() == 0) break;
    if (m_requestsInFlight.load() > 0) quietSince = SteadyClock::now();
    if (SteadyClock::now() - quietSince >= kQuietPeriod) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::size_t left = m_requestsInFlight.load();
  if (left > 0) {
    LogLine("shutdown: " + std::to_string(left) + " request(s) still open at the deadline");
  }
  {
    std::lock_guard lock(m_resumeMutex);
    m_stopped = true;
  }
  m_daemon.reset();
}

}  // namespace commentary
