// The HTTP side of the server, on libmicrohttpd: answers POSTs at one path with the
// commentary service, refuses clients outside the allow-list, writes one log line per
// request, and shuts down without dropping a request in progress.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "AllowList.h"
#include "Protocol.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace commentary {

struct HttpSettings {
  int listenFd = -1;  // bound and listening; the server takes it over
  std::string path = "/commentary";
  AllowList allow;
  unsigned threads = 4;
  unsigned idleTimeoutSeconds = 15;  // a connection silent this long is closed
  unsigned maxConnections = 1000;
};

class HttpServer {
 public:
  HttpServer(CommentService& service, HttpSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Throws std::runtime_error when the daemon cannot start.
  void Start();

  // Stops accepting connections, lets the requests under way finish (up to `grace`),
  // then closes everything. Safe to call once, from the main thread.
  void Shutdown(std::chrono::milliseconds grace);

  // Callbacks from libmicrohttpd (public so the C trampolines can reach them).
  int OnRequest(MHD_Connection* connection, const char* url, const char* method,
                const char* uploadData, std::size_t* uploadSize, void** context);
  void OnCompleted(void* context);
  void OnConnection(bool opened);

 private:
  struct Request;
  int Respond(MHD_Connection* connection, Request& request, const Reply& reply);

  CommentService& m_service;
  HttpSettings m_settings;
  MHD_Daemon* m_daemon = nullptr;
  std::atomic<bool> m_closing{false};

  // Counted on every request by every thread: atomics, no shared lock on the hot path.
  std::atomic<std::size_t> m_requestsInFlight{0};
  std::atomic<std::size_t> m_connectionsOpen{0};
};

}  // namespace commentary
