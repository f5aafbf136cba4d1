#include "HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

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

MHD_Result Trampoline(void* cls, MHD_Connection* connection, const char* url,
                      const char* method, const char*, const char* uploadData,
                      std::size_t* uploadSize, void** context) {
  // Nothing may unwind into the C library: a failure ends this one connection.
  try {
    auto* server = static_cast<HttpServer*>(cls);
    return server->OnRequest(connection, url, method, uploadData, uploadSize, context) ? MHD_YES
                                                                                        : MHD_NO;
  } catch (const std::exception& e) {
    LogLine(std::string("request failed: ") + e.what());
  } catch (...) {
    LogLine("request failed");
  }
  return MHD_NO;
}

void CompletedTrampoline(void* cls, MHD_Connection*, void** context,
                         MHD_RequestTerminationCode) {
  static_cast<HttpServer*>(cls)->OnCompleted(*context);
  *context = nullptr;
}

void ConnectionTrampoline(void* cls, MHD_Connection*, void**,
                          MHD_ConnectionNotificationCode code) {
  static_cast<HttpServer*>(cls)->OnConnection(code == MHD_CONNECTION_NOTIFY_STARTED);
}

}  // namespace

struct HttpServer::Request {
  SteadyClock::time_point start = SteadyClock::now();
  std::string client;
  std::string target;
  std::string method;
  std::string body;
  std::size_t discarded = 0;
  bool tooLarge = false;
  bool answered = false;
};

HttpServer::HttpServer(CommentService& service, HttpSettings settings)
    : m_service(service), m_settings(std::move(settings)) {}

HttpServer::~HttpServer() {
  if (m_daemon) MHD_stop_daemon(m_daemon);
}

void HttpServer::Start() {
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                         MHD_USE_ERROR_LOG;
  m_daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Trampoline, this,
      MHD_OPTION_LISTEN_SOCKET, m_settings.listenFd,
      MHD_OPTION_THREAD_POOL_SIZE, m_settings.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, m_settings.idleTimeoutSeconds,
      MHD_OPTION_CONNECTION_LIMIT, m_settings.maxConnections,
      MHD_OPTION_NOTIFY_COMPLETED, &CompletedTrampoline, this,
      MHD_OPTION_NOTIFY_CONNECTION, &ConnectionTrampoline, this,
      MHD_OPTION_END);
  if (!m_daemon) throw std::runtime_error("the HTTP daemon did not start");
}

void HttpServer::OnConnection(bool opened) {
  if (opened) {
    ++m_connectionsOpen;
  } else {
    --m_connectionsOpen;
  }
}

void HttpServer::OnCompleted(void* context) {
  auto* request = static_cast<Request*>(context);
  if (!request) return;
  if (!request->answered) {
    LogLine(LogTime() + " " + request->client + " " + request->method +
            " " + request->target + " - connection ended before a reply");
  }
  delete request;
  --m_requestsInFlight;
}

int HttpServer::Respond(MHD_Connection* connection, Request& request, const Reply& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.xml.size(), const_cast<char*>(reply.xml.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return 0;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=utf-8");
  if (reply.httpStatus == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "POST");
  }
  // While shutting down, every reply ends its connection so none lingers idle.
  if (m_closing.load()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(reply.httpStatus), response);
  MHD_destroy_response(response);
  request.answered = queued == MHD_YES;

  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          SteadyClock::now() - request.start).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1fms", static_cast<double>(micros) / 1000.0);
  LogLine(LogTime() + " " + request.client + " " + request.method + " " +
          request.target + " " + std::to_string(reply.httpStatus) + " " + elapsed + " " +
          reply.summary);
  return queued == MHD_YES;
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
    request->client = ClientText(connection);
    request->target = Printable(url);
    request->method = Printable(method, 16);
    if (!m_settings.allow.Allows(ClientAddress(connection))) {
      return Respond(connection, *request,
                     ErrorReply(403, msg::kForbidden, "refused: client not allowed"));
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
    if (!request->tooLarge && request->body.size() + *uploadSize <= kMaxBodyBytes) {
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
  if (request->tooLarge) {
    return Respond(connection, *request,
                   ErrorReply(413, msg::kBodyTooLarge, "refused: body too large"));
  }
  return Respond(connection, *request, m_service.Handle(request->body));
}

void HttpServer::Shutdown(std::chrono::milliseconds grace) {
  if (!m_daemon) return;
  m_closing.store(true);
  // Stop accepting: the listening socket is handed back and closed; connections already
  // open keep being served.
  const MHD_socket listenFd = MHD_quiesce_daemon(m_daemon);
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
  MHD_stop_daemon(m_daemon);
  m_daemon = nullptr;
}

}  // namespace commentary
