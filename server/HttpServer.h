// The HTTP side of the server, on libmicrohttpd: answers POSTs at one path with the
// commentary service, writes one log line per request, and shuts down without dropping a
// request in progress. Behind a balancer it must not be a way to smuggle requests: a
// refused address is closed at accept before a byte is read, each address has its own
// connection limit, every request's head and body must arrive within a deadline that
// trickled bytes do not extend, ambiguous framing is refused, the path is compared exactly
// as sent, and X-Forwarded-For is believed only from the balancers named as trusted.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "AllowList.h"
#include "MhdPtr.h"
#include "Protocol.h"

namespace commentary {

class AdminService;
struct AdminReply;

struct HttpSettings {
  int listenFd = -1;  // bound and listening; the server takes it over
  std::string path = "/commentary";
  AllowList allow;
  AllowList trustProxy;  // balancers whose X-Forwarded-For names the client; none by default
  unsigned threads = 4;
  unsigned idleTimeoutSeconds = 15;  // a connection silent this long is closed
  unsigned maxConnections = 1000;
  unsigned perAddressLimit = 64;     // open connections (or, through a balancer, requests)
  // A request's head and body must have arrived this long after the connection opened or
  // after its previous reply, however the bytes trickle in.
  unsigned requestDeadlineSeconds = 10;
  AdminService* admin = nullptr;  // the moderation page under /admin; none when null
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
  void OnConnection(MHD_Connection* connection, void** socketContext, bool opened);
  bool Admit(const void* address);

 private:
  struct Request;
  struct Peer;
  int Respond(MHD_Connection* connection, Request& request, const Reply& reply);
  void Sweep();
  void Release(Request& request);
  int RespondAdmin(MHD_Connection* connection, Request& request);
  int Send(MHD_Connection* connection, Request& request, MhdResponsePtr response, int status,
           const std::string& summary);

  CommentService& m_service;
  HttpSettings m_settings;
  MhdDaemonPtr m_daemon;
  std::atomic<bool> m_closing{false};

  // Counted on every request by every thread: atomics, no shared lock on the hot path.
  std::atomic<std::size_t> m_requestsInFlight{0};
  std::atomic<std::size_t> m_connectionsOpen{0};

  // Open connections and the per-address counts; the sweep closes overdue ones.
  std::mutex m_peersMutex;
  std::unordered_set<Peer*> m_peers;
  std::unordered_map<std::string, unsigned> m_perAddress;
  std::condition_variable m_sweepWake;
  std::mutex m_resumeMutex;
  bool m_stopped = false;  // no connection may be resumed any more
  bool m_sweepStop = false;
  std::thread m_sweeper;
};

}  // namespace commentary
