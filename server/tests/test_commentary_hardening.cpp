// The server as an attacker behind or beside a balancer meets it: refused addresses, many
// connections from one address, bytes trickled to hold a connection, ambiguous framing,
// disguised paths and forged X-Forwarded-For. Raw sockets, so nothing tidies the requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Protocol.h"
#include "ServerHarness.h"

using namespace testing_server;
namespace msg = commentary::msg;
using SteadyClock = std::chrono::steady_clock;

namespace {

int Connect(int port, const char* source = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the server sends until it closes (or `limit` passes).
std::string ReadToEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = SteadyClock::now() + limit;
  std::string out;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One whole response on a connection that stays open: its head and as many body bytes as
// its Content-Length gives, or what came before the server closed or `limit` passed.
std::string ReadResponse(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = SteadyClock::now() + limit;
  std::string out;
  char buffer[4096];
  for (;;) {
    const std::size_t head = out.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::size_t field = out.find("Content-Length:");
      if (field != std::string::npos && field < head &&
          out.size() >= head + 4 + std::stoul(out.substr(field + 15)))
        return out;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// True once the server has closed its side (end of stream or reset) within `limit`.
bool ClosedByServer(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string Exchange(int port, const std::string& request, const char* source = "127.0.0.1") {
  const int fd = Connect(port, source);
  if (fd < 0) return "(connect failed)";
  SendAll(fd, request);
  std::string reply = ReadToEnd(fd);
  ::close(fd);
  return reply;
}

std::string Head(const std::string& target, const std::string& body,
                 const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "\r\n";
}

std::string BodyOf(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (!condition()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct Hardening : ::testing::Test {
  TempDir dir;
  std::string database = dir.File("comments.sqlite3");
  std::string log = dir.File("server.log");
};

}  // namespace

TEST_F(Hardening, AFloodFromARefusedAddressIsClosedAtAcceptAndStarvesNobody) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &files);
  ServerProcess server(database, log, {"--allow", "127.0.0.2/32"});
  ASSERT_TRUE(server.Started());
  // 1,100 connections from a refused address, each starting a request head and holding on.
  constexpr int kFlood = 1100;
  std::vector<int> flood;
  for (int i = 0; i < kFlood; ++i) {
    const int fd = Connect(server.Port(), "127.0.0.1");
    if (fd < 0) continue;  // a full backlog may refuse outright: refused all the same
    SendAll(fd, "POST /commentary HTTP/1.1\r\n");
    flood.push_back(fd);
  }
  // Meanwhile the allowed client is served at once, every time.
  PostOptions allowed;
  allowed.sourceAddress = "127.0.0.2";
  for (int i = 0; i < 20; ++i) {
    const HttpResult r = Post(server.Url(), UpRequest("flood", "u", "served " + std::to_string(i)), allowed);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ParseReply(r.body).Attr("result"), "1");
  }
  int closed = 0;
  for (int fd : flood) {
    if (ClosedByServer(fd, std::chrono::seconds(5))) ++closed;
    ::close(fd);
  }
  EXPECT_EQ(closed, static_cast<int>(flood.size())) << "every refused connection is closed";
  // Not one of them got as far as a request.
  EXPECT_EQ(server.Log().find("127.0.0.1 POST"), std::string::npos);
}

TEST_F(Hardening, EachAddressHasItsOwnConnectionLimit) {
  // The held connections must outlive the whole test, however slow the machine: no request
  // deadline closes them meanwhile (nor the fifth, had it been let in).
  ServerProcess server(database, log,
                       {"--allow", "127.0.0.0/8", "--per-address-limit", "4", "--request-deadline", "60"});
  ASSERT_TRUE(server.Started());
  // Four kept-alive connections, each proven accepted by a reply before the next opens
  // (the server takes waiting connections in any order).
  const std::string body = DownRequest("q", "u");
  const std::string keepAlive = "POST /commentary HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    const int fd = Connect(server.Port(), "127.0.0.1");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, keepAlive));
    // The whole reply, however long the server takes; the connection stays open.
    const std::string reply = ReadResponse(fd);
    ASSERT_NE(reply.find("result=\"1\""), std::string::npos) << reply;
    held.push_back(fd);
  }
  // The fifth from the same address is closed as soon as the server takes it: the four are
  // counted, each having been answered. Let in, it would stay open past this wait (idle
  // connections are closed after 15 s).
  {
    const int fd = Connect(server.Port(), "127.0.0.1");
    EXPECT_TRUE(fd < 0 || ClosedByServer(fd, std::chrono::seconds(10))) << server.Log();
    if (fd >= 0) ::close(fd);
  }
  // Another address is not affected.
  PostOptions other;
  other.sourceAddress = "127.0.0.3";
  const HttpResult served = Post(server.Url(), DownRequest("q", "u"), other);
  EXPECT_TRUE(served.ok) << served.error;
  EXPECT_EQ(served.status, 200);
  // One of the four goes: the address may open one again.
  ::close(held.back());
  held.pop_back();
  EXPECT_TRUE(WaitUntil([&] { return Post(server.Url(), DownRequest("q", "u")).status == 200; },
                        std::chrono::seconds(10)));
  for (int fd : held) ::close(fd);
}

TEST_F(Hardening, ARequestTrickledByteByByteIsClosedAtItsDeadline) {
  ServerProcess server(database, log, {"--request-deadline", "2"});
  ASSERT_TRUE(server.Started());
  const int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  const auto start = SteadyClock::now();
  SendAll(fd, "POST /commentary HTTP/1.1\r\n");
  // A header line every 300 ms keeps an idle timeout from ever firing; the deadline does.
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    if (!SendAll(fd, "X-Slow-" + std::to_string(i) + ": x\r\n")) break;
    closed = ClosedByServer(fd, std::chrono::milliseconds(300));
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  ::close(fd);
  EXPECT_TRUE(closed) << "still open after " << seconds << " s";
  EXPECT_GE(seconds, 1.8);
  EXPECT_LT(seconds, 6.0);
  EXPECT_TRUE(WaitUntil([&] { return server.Log().find("no complete request within 2 s") != std::string::npos; },
                        std::chrono::seconds(5)))
      << server.Log();
  // A request that arrives whole is answered as ever.
  EXPECT_EQ(Post(server.Url(), DownRequest("q", "u")).status, 200);
}

TEST_F(Hardening, AmbiguousFramingIsABadRequestAndEndsTheConnection) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  const std::string body = DownRequest("frame", "u");
  const std::string chunked = [&] {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
  }();
  // What a balancer might read as the end of this request and the start of another.
  const std::string smuggled = Head("/commentary", body) + body;
  const std::string start = "POST /commentary HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"two different lengths",
       start + "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Length: " +
           std::to_string(body.size() + smuggled.size()) + "\r\n\r\n" + body + smuggled},
      {"the same length twice",
       start + "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body + smuggled},
      {"length and chunked",
       start + "Content-Length: " + std::to_string(chunked.size()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + smuggled},
      {"chunked and length",
       start + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n" + chunked + smuggled},
      {"an encoding besides chunked",
       start + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked + smuggled},
      {"a length that is not a number",
       start + "Content-Length: +" + std::to_string(body.size()) + "\r\n\r\n" + body + smuggled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = Exchange(server.Port(), c.request);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
    // Nothing after the refusal is answered: neither the body nor what hides in it.
    EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("result=\"1\""), std::string::npos) << reply;
    const ParsedReply parsed = ParseReply(BodyOf(reply));
    if (parsed.wellFormed) {
      EXPECT_EQ(parsed.Attr("result"), "0");
      EXPECT_EQ(parsed.Attr("messeage"), msg::kBadFraming);
    }
  }
  // Plain framing of either kind is served.
  EXPECT_NE(Exchange(server.Port(), Head("/commentary", body) + body).find("result=\"1\""),
            std::string::npos);
  EXPECT_NE(Exchange(server.Port(), start + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked)
                .find("result=\"1\""),
            std::string::npos);
}

TEST_F(Hardening, ThePathIsComparedExactlyAsSent) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  const std::string body = DownRequest("path", "u");
  for (const char* target : {"%2Fcommentary", "/commentary%00x", "/%63ommentary", "/commentary%2F",
                             "//commentary", "/commentary/", "/Commentary", "/commentary/.",
                             "/x/../commentary"}) {
    SCOPED_TRACE(target);
    const std::string reply = Exchange(server.Port(), Head(target, body) + body);
    EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_TRUE(reply.rfind("HTTP/1.1 404", 0) == 0 || reply.rfind("HTTP/1.1 400", 0) == 0) << reply;
  }
  EXPECT_EQ(Exchange(server.Port(), Head("/commentary", body) + body).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(Hardening, XForwardedForIsBelievedFromTrustedBalancersOnly) {
  ServerProcess behind(database, log,
                       {"--allow", "10.9.0.0/16", "--trust-proxy", "127.0.0.1/32", "--per-address-limit", "1"});
  ASSERT_TRUE(behind.Started());
  const std::string body = DownRequest("fwd", "u");
  auto via = [&](const std::string& forwarded, const char* source = "127.0.0.1") {
    return Exchange(behind.Port(), Head("/commentary", body, forwarded) + body, source);
  };
  struct Case {
    const char* name;
    std::string header;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"allowed client", "X-Forwarded-For: 10.9.1.2\r\n", "200"},
      {"refused client", "X-Forwarded-For: 10.8.0.1\r\n", "403"},
      {"no header from the balancer", "", "403"},
      {"garbage", "X-Forwarded-For: not-an-address\r\n", "403"},
      // The balancer appends the real peer: a forged address in front is not believed.
      {"forged allowed address in front", "X-Forwarded-For: 10.9.1.2, 10.8.0.1\r\n", "403"},
      {"forged refused address in front", "X-Forwarded-For: 10.8.0.1, 10.9.1.2\r\n", "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = via(c.header);
    EXPECT_EQ(reply.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << reply;
    if (std::string(c.status) == "403") {
      EXPECT_EQ(ParseReply(BodyOf(reply)).Attr("messeage"), msg::kForbidden);
    }
  }
  EXPECT_NE(behind.Log().find("10.9.1.2 via 127.0.0.1 POST /commentary 200"), std::string::npos)
      << behind.Log();
  // A peer that is not a trusted balancer cannot get in by naming an allowed client.
  EXPECT_EQ(via("X-Forwarded-For: 10.9.1.2\r\n", "127.0.0.2"), "");

  // The per-address limit counts the forwarded client (addresses not used above, so no
  // earlier request is still being counted): one request under way from 10.9.2.1
  // (its body not yet sent) leaves no room for a second, but 10.9.2.2 is served.
  // The held request may meet a probe still being counted and be refused itself; then it
  // is sent again (nothing here waits a fixed time).
  int held = -1;
  const bool limited = WaitUntil(
      [&] {
        if (held < 0) {
          held = Connect(behind.Port());
          if (held < 0 || !SendAll(held, Head("/commentary", body, "X-Forwarded-For: 10.9.2.1\r\n"))) return false;
        }
        const bool refused = via("X-Forwarded-For: 10.9.2.1\r\n").rfind("HTTP/1.1 429", 0) == 0;
        pollfd p{held, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {  // the held one was answered (refused): again
          ::close(held);
          held = -1;
          return false;
        }
        return refused;
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(limited);
  EXPECT_EQ(via("X-Forwarded-For: 10.9.2.2\r\n").rfind("HTTP/1.1 200", 0), 0u);
  ASSERT_TRUE(SendAll(held, body));
  EXPECT_NE(ReadToEnd(held).find("result=\"1\""), std::string::npos);
  ::close(held);

  // Without --trust-proxy the header is ignored: the peer's own address decides and is logged.
  ServerProcess direct(database, dir.File("direct.log"), {"--allow", "127.0.0.1/32"});
  ASSERT_TRUE(direct.Started());
  EXPECT_EQ(Exchange(direct.Port(), Head("/commentary", body, "X-Forwarded-For: 10.9.1.2\r\n") + body)
                .rfind("HTTP/1.1 200", 0),
            0u);
  EXPECT_NE(direct.Log().find("127.0.0.1 POST /commentary 200"), std::string::npos) << direct.Log();
  EXPECT_EQ(direct.Log().find("10.9.1.2"), std::string::npos) << direct.Log();
}
