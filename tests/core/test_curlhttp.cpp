// The HTTP client against faulty servers that the test runs itself on 127.0.0.1: each
// exchange must end within its bound and report what happened. (ASCII only: this file is
// compiled with code-page literals.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CurlHttp.h"

using platform::CurlPost;
using platform::HttpReply;

namespace {

using Clock = std::chrono::steady_clock;

// One send may take just part of the data, so the loop advances by what the kernel accepted.
// MSG_NOSIGNAL turns a write to a connection the client has dropped into an error return; without
// it SIGPIPE would end the whole test process. The false result tells a behaviour that keeps
// sending to stop.
bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one request: the head and as much body as Content-Length says.
std::string ReadRequest(int fd) {
  std::string text;
  char buffer[4096];
  // npos means that the head is still incomplete. Once the blank line has arrived, this holds the
  // total size to wait for: with the blank line found at offset 120 and a Content-Length of 50, it
  // is 120 + 4 + 50 = 174 bytes.
  std::size_t need = std::string::npos;
  while (need == std::string::npos || text.size() < need) {
    pollfd p{fd, POLLIN, 0};
    // A client that goes quiet for ten seconds ends the read, and the caller gets whatever has
    // arrived so far.
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (need == std::string::npos && headEnd != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = text.find("Content-Length: ");
      // The match counts only inside the head, so the same words in a body are ignored. 16 is the
      // length of "Content-Length: ". Without the header the length stays 0 and the request ends
      // with its head.
      if (at != std::string::npos && at < headEnd) length = std::stoul(text.substr(at + 16));
      need = headEnd + 4 + length;
    }
  }
  return text;
}

// Sleeps up to `total`, waking early when the test is over.
bool Pause(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
  // Sleeping in slices of 20 ms lets a behaviour with a 30 second pause notice the stop flag
  // quickly, so the server's destructor isn't held up when it joins the worker. The result is
  // false once the test is over, which lets callers use it as a loop condition.
  const auto until = Clock::now() + total;
  while (Clock::now() < until) {
    if (stop.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !stop.load();
}

// A server on 127.0.0.1 that treats every connection with `behaviour`, each in a thread.
class FaultyServer {
 public:
  using Behaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;
  // With kNever no acceptor thread starts, so the behaviour isn't called and may be null. The
  // socket still listens, and the kernel completes handshakes on its own.
  enum class Accepting { kYes, kNever };

  explicit FaultyServer(Behaviour behaviour, Accepting accepting = Accepting::kYes, int backlog = 16)
      : m_behaviour(std::move(behaviour)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero here, so bind picks a free one and getsockname reads it back below.
    // Servers running side by side therefore don't collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, backlog) != 0) {
      // A fatal ASSERT can't be used in a constructor, since it returns a value-less result; the
      // failure is recorded and the object is left with port 0 and no acceptor.
      ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
      return;
    }
    socklen_t size = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    // Started from the constructor's body, when the members declared after m_acceptor, such as the
    // mutex and the vectors that the thread uses, already exist.
    if (accepting == Accepting::kYes) m_acceptor = std::thread([this] { AcceptLoop(); });
  }

  // The order matters. The acceptor is joined first, so that no connection or worker is added
  // afterwards; then shutdown wakes workers blocked on their sockets; then they are joined, and
  // only then are the descriptors closed.
  ~FaultyServer() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    {
      std::lock_guard lock(m_mutex);
      // Shutdown ends blocked reads and writes but keeps the descriptor number taken, which close
      // would not do while a worker still uses it.
      for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_workers) t.join();
    for (int fd : m_open) ::close(fd);
    for (int fd : m_fillers) ::close(fd);
    ::close(m_listen);
  }

  int Port() const { return m_port; }
  std::string Url(const std::string& path = "/commentary") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // Counts accepted connections, so a client that followed a redirect back to this server would
  // show up as a second one.
  int Connections() const { return m_connections.load(); }

  // Connections that complete in the kernel but are never accepted: with a backlog of
  // zero they fill the queue, and the next client's SYN is dropped.
  void FillBacklog(int count) {
    for (int i = 0; i < count; ++i) {
      // Non-blocking, because a connect that finds the queue full would otherwise hang here. The
      // result of connect is ignored: it normally reports that the handshake is still in progress.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(m_port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // Kept open until the destructor, so that the fillers go on occupying the queue while the
      // client under test tries to connect.
      m_fillers.push_back(fd);
    }
    // Gives the loopback handshakes time to finish before the caller's own connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

 private:
  void AcceptLoop() {
    while (!m_stop.load()) {
      pollfd p{m_listen, POLLIN, 0};
      // The short timeout bounds how long the destructor waits for this loop to see the stop flag,
      // about 50 ms.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      ++m_connections;
      // Held while both vectors grow, because the destructor walks m_open under the same mutex.
      // The worker itself doesn't take the lock, so it can start at once.
      std::lock_guard lock(m_mutex);
      m_open.push_back(fd);
      // The behaviour runs once per connection, and the shutdown after it shows the client the end
      // of the stream. The descriptor stays open for the destructor to close.
      m_workers.emplace_back([this, fd] {
        m_behaviour(fd, m_stop);
        ::shutdown(fd, SHUT_RDWR);
      });
    }
  }

  Behaviour m_behaviour;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<int> m_open;  // closed only after the workers are joined, so no number is reused early
  std::vector<std::thread> m_workers;
  std::vector<int> m_fillers;
};

FaultyServer::Behaviour Answer(std::string response) {
  // The response is captured by value, since the behaviour runs in worker threads long after this
  // function has returned. Reading the request first lets the client finish its upload before the
  // answer arrives.
  return [response](int fd, const std::atomic<bool>&) {
    ReadRequest(fd);
    SendAll(fd, response);
  };
}

// Extra headers must be complete lines, each with its own CRLF, because the blank line that ends
// the head follows them directly. "Connection: close" matches a server that answers one request
// per connection.
std::string Response(const std::string& statusLine, const std::string& headers,
                     const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// --- a real gzip member: deflate with fixed codes, one literal zero and then copies of
// 258 bytes at distance 1, each 13 bits: about 160 times smaller than what it unpacks to.
class BitWriter {
 public:
  void Bits(std::uint32_t value, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  void Code(std::uint32_t code, int count) {  // Huffman codes go most significant bit first
    for (int i = count - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  // A partly filled last byte goes out with zeros in its unused high bits. The state isn't reset,
  // so this is to be called once, after the last code.
  std::string Finish() {
    if (m_used) m_out += static_cast<char>(m_byte);
    return m_out;
  }

 private:
  // Fills the byte from its lowest bit upward, as deflate requires, whichever of the two orders
  // the caller feeds bits in.
  void Bit(std::uint32_t bit) {
    m_byte |= static_cast<unsigned char>(bit << m_used);
    if (++m_used == 8) {
      m_out += static_cast<char>(m_byte);
      m_byte = 0;
      m_used = 0;
    }
  }
  std::string m_out;
  unsigned char m_byte = 0;
  int m_used = 0;
};

// The usual table-driven CRC-32, which gzip's trailer needs. As each data byte is zero, the XOR of
// data into the table index drops out and leaves crc & 0xFF. For a count of 1 the result is
// 0xD202EF8D.
std::uint32_t Crc32OfZeros(std::size_t count) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) crc = table[crc & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string GzipBomb(std::size_t copies, std::size_t& unpacked) {
  // One literal plus 258 bytes per copy: 140000 copies give 36,120,001 bytes. The deflate data
  // takes 3 + 8 + 140000 * 13 + 7 bits, or 227,503 bytes, and header and trailer add 18.
  unpacked = 1 + copies * 258;
  BitWriter w;
  // The first output byte shows both bit orders: the three header bits give 1, 1, 0 from the
  // bottom, then the literal's top five bits 0, 0, 1, 1, 0 follow, which makes 0x63.
  w.Bits(1, 1);        // final block
  w.Bits(1, 2);        // fixed Huffman codes
  // A copy at distance 1 repeats the previous byte, so one byte has to exist before the first
  // copy.
  w.Code(0x30, 8);     // literal 0
  for (std::size_t i = 0; i < copies; ++i) {
    // Neither length code 285 nor distance code 0 carries extra bits, which is why a copy costs
    // just 8 + 5 bits.
    w.Code(0xC5, 8);   // length 258 (code 285)
    w.Code(0, 5);      // distance 1
  }
  w.Code(0, 7);        // end of block
  // The explicit length is needed because the gzip header contains zero bytes, at the first of
  // which a plain C string would end.
  std::string gz("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  gz += w.Finish();
  auto le32 = [&gz](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) gz += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le32(Crc32OfZeros(unpacked));
  // The trailer is the CRC and then the unpacked size, both little-endian; gzip stores the size
  // modulo 2^32, which the cast does.
  le32(static_cast<std::uint32_t>(unpacked));
  return gz;
}

constexpr const char* kRequest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result qid=\"1\" method=\"down\" un=\"u\"/>\n";

struct Outcome {
  HttpReply reply;
  double seconds = 0;
};

// The clock runs inside the calling thread, around the post alone, so waiting later for a future's
// result doesn't count towards the time.
Outcome Timed(const std::string& url, const std::string& body = kRequest) {
  const auto start = Clock::now();
  Outcome outcome;
  outcome.reply = CurlPost(url, body);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

}  // namespace

TEST(CurlPost, PostsTheBodyAsGivenWithOnlyTheXmlContentType) {
  // Declared before the server, as is the string it guards, so both outlive the worker that writes
  // to them: the server's destructor joins it first.
  std::mutex mutex;
  std::string received;
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result note=\"\xE8\xAF\x84" +
                          std::string(5000, 'n') + "\"/>";  // large enough for curl to want 100-continue
  FaultyServer server([&](int fd, const std::atomic<bool>&) {
    const std::string request = ReadRequest(fd);
    {
      std::lock_guard lock(mutex);
      received = request;
    }
    SendAll(fd, Response("200 OK", "Content-Type: text/xml\r\n", "<Result result=\"1\"/>"));
  });
  const Outcome outcome = Timed(server.Url(), xml);
  ASSERT_TRUE(outcome.reply.transferOk) << outcome.reply.errorText;
  EXPECT_EQ(outcome.reply.status, 200);
  EXPECT_EQ(outcome.reply.body, "<Result result=\"1\"/>");
  // The server sends no 100 Continue, and curl by default waits a second for one before it sends
  // the body. A reply in less time shows that the wait didn't happen.
  EXPECT_LT(outcome.seconds, 1.0) << "no wait for a 100 Continue";

  std::lock_guard lock(mutex);
  const std::size_t headEnd = received.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos) << received;
  // Keeps the CRLF of the last header line, so the searches for "\r\n...\r\n" below also match a
  // header in last place.
  const std::string head = received.substr(0, headEnd + 2);
  EXPECT_EQ(head.rfind("POST /commentary HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos) << head;
  EXPECT_EQ(received.substr(headEnd + 4), xml);
}

TEST(CurlPost, ConcurrentCallersEachGetTheirOwnReply) {
  FaultyServer server([](int fd, const std::atomic<bool>&) {
    const std::string request = ReadRequest(fd);
    const std::size_t at = request.find("qid=\"");
    // Echoes the id out of the request; 5 is the length of qid=" with its quote. A reply delivered
    // to the wrong caller would then carry a foreign id, such as "3-2" in place of "5-0".
    const std::string qid = at == std::string::npos ? "?" : request.substr(at + 5, request.find('"', at + 5) - at - 5);
    SendAll(fd, Response("200 OK", "", "<Result qid=\"" + qid + "\"/>"));
  });
  std::vector<std::future<bool>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::async(std::launch::async, [&server, i] {
      bool all = true;
      for (int k = 0; k < 5; ++k) {
        const std::string qid = std::to_string(i) + "-" + std::to_string(k);
        const HttpReply reply = CurlPost(server.Url(), "<Result qid=\"" + qid + "\"/>");
        // A failure sticks in the flag but doesn't end the loop, so the posts go on and the count
        // of 8 * 5 = 40 connections below still applies.
        all = all && reply.transferOk && reply.body == "<Result qid=\"" + qid + "\"/>";
      }
      return all;
    }));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get());
  EXPECT_EQ(server.Connections(), 40);
}

namespace {

// One row of the fault table. The url function receives a null server when makeServer is null, and
// the status is compared only when the transfer is expected to succeed. A minimum time above zero
// shows that the client really waited for its bound.
struct FaultCase {
  const char* name;
  std::function<std::unique_ptr<FaultyServer>()> makeServer;  // null: no server at all
  std::function<std::string(FaultyServer*)> url;
  bool transferOk;
  long status;
  std::function<void(const HttpReply&, FaultyServer*)> check;
  double minSeconds;
  double maxSeconds;
};

}  // namespace

TEST(CurlPost, FaultyServersEndWithinTheirBounds) {
  const std::string htmlPage = "<html><body><h1>404 Not Found</h1><hr><p>nginx</body></html>";
  const std::string xmlError = "<?xml version=\"1.0\"?><Result result=\"0\" messeage=\"down\"/>";
  std::size_t unpacked = 0;
  const std::string bomb = GzipBomb(140000, unpacked);
  // Had the client unpacked the bomb, the result would be over twice its reply limit; the row
  // below expects success with the packed bytes.
  ASSERT_GT(unpacked, platform::kHttpMaxReplyBytes * 2);
  // Declared ahead of the servers, so it still exists while their destructors join the worker that
  // adds to it.
  std::atomic<std::size_t> endlessSent{0};
  auto url = [](FaultyServer* s) { return s->Url(); };
  auto none = [](const HttpReply&, FaultyServer*) {};
  // Wraps the behaviour in a factory, so that a server starts listening only when the loop below
  // reaches its row.
  auto make = [](FaultyServer::Behaviour b) {
    return [b] { return std::make_unique<FaultyServer>(b); };
  };
  // Generous upper bounds: each says "ended by its own rule", not "fast".
  const std::vector<FaultCase> cases = {
      {"HTML error page", make(Answer(Response("404 Not Found", "Content-Type: text/html\r\n", htmlPage))),
       url, true, 404, [&](const HttpReply& r, FaultyServer*) { EXPECT_EQ(r.body, htmlPage); }, 0, 3},
      {"XML under status 500", make(Answer(Response("500 Internal Server Error", "Content-Type: text/xml\r\n", xmlError))),
       url, true, 500, [&](const HttpReply& r, FaultyServer*) { EXPECT_EQ(r.body, xmlError); }, 0, 3},
      {"accepts, reads, then silence",
       make([](int fd, const std::atomic<bool>& stop) {
         ReadRequest(fd);
         // Far longer than the 9 seconds allowed, so it is the client's own time limit that must
         // end the exchange.
         Pause(stop, std::chrono::seconds(30));
       }),
       url, false, 0, none, 4, 9},
      {"listening but never accepting",
       [] { return std::make_unique<FaultyServer>(nullptr, FaultyServer::Accepting::kNever); },
       url, false, 0, none, 4, 9},
      {"backlog full: the connect never completes",
       [] {
         auto s = std::make_unique<FaultyServer>(nullptr, FaultyServer::Accepting::kNever, 0);
         s->FillBacklog(3);
         return s;
       },
       url, false, 0,
       [](const HttpReply& r, FaultyServer*) {
         // Leaves out the first letter, to match both "Connect" and "connect".
         EXPECT_NE(r.errorText.find("onnect"), std::string::npos) << r.errorText;
       },
       4, 9},
      {"one byte every two seconds",
       make([](int fd, const std::atomic<bool>& stop) {
         ReadRequest(fd);
         const std::string reply = Response("200 OK", "", "<Result result=\"1\"/>");
         // The reply is 78 bytes, so sending it whole would take over two and a half minutes. Data
         // keeps trickling in, so a limit on complete silence longer than two seconds wouldn't end
         // this; the client has to judge the slow rate or the total time.
         for (char c : reply) {
           if (!SendAll(fd, std::string(1, c)) || !Pause(stop, std::chrono::seconds(2))) return;
         }
       }),
       url, false, 0, none, 4, 10},
      {"endless chunked body",
       make([&endlessSent](int fd, const std::atomic<bool>& stop) {
         ReadRequest(fd);
         if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
         // The chunk size is in hexadecimal: "10000" announces the 65536 bytes that follow.
         const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
         while (!stop.load() && SendAll(fd, chunk)) endlessSent += 0x10000;
       }),
       url, false, 0,
       [&endlessSent](const HttpReply& r, FaultyServer*) {
         EXPECT_TRUE(r.body.empty());
         EXPECT_NE(r.errorText.find("16 MiB"), std::string::npos) << r.errorText;
         // The server must have sent nearly the full limit before the client broke off. One chunk
         // of slack is allowed because the count grows only after a chunk has gone out whole.
         EXPECT_GE(endlessSent.load(), platform::kHttpMaxReplyBytes - 0x10000);
       },
       0, 6},
      {"declared length over the bound",
       make(Answer("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(1000, 'x'))),
       url, false, 0, none, 0, 3},
      {"redirect to file:///etc/passwd",
       make(Answer(Response("302 Found", "Location: file:///etc/passwd\r\n", "moved"))),
       url, true, 302,
       [](const HttpReply& r, FaultyServer* s) {
         EXPECT_EQ(r.body, "moved");
         // A redirect to a file wouldn't touch this server again, so here the unchanged status and
         // the body "moved" are the real proof that it wasn't followed.
         EXPECT_EQ(s->Connections(), 1);
       },
       0, 3},
      {"redirect to another http address",
       make(Answer(Response("301 Moved Permanently", "Location: /elsewhere\r\n", "moved"))),
       url, true, 301,
       [](const HttpReply& r, FaultyServer* s) {
         EXPECT_EQ(r.body, "moved");
         // The relative address leads back to this same server, so following it would make a
         // second connection.
         EXPECT_EQ(s->Connections(), 1);
       },
       0, 3},
      {"gzip bomb",
       make(Answer(Response("200 OK", "Content-Type: text/xml\r\nContent-Encoding: gzip\r\n", bomb))),
       url, true, 200,
       [&bomb](const HttpReply& r, FaultyServer*) {
         EXPECT_EQ(r.body.size(), bomb.size());
         // Compared inside EXPECT_TRUE so that a mismatch doesn't print some 227 kB of binary
         // data.
         EXPECT_TRUE(r.body == bomb) << "kept as sent, not unpacked";
       },
       0, 3},
      {"nothing listening", nullptr,
       [](FaultyServer*) {
         // A port that was just free: bind, learn it, close.
         const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
         socklen_t n = sizeof a;
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
         ::close(fd);
         return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/commentary";
       },
       false, 0, none, 0, 3},
      {"file scheme refused", nullptr, [](FaultyServer*) { return std::string("file:///etc/passwd"); },
       false, 0, [](const HttpReply& r, FaultyServer*) { EXPECT_TRUE(r.body.empty()); }, 0, 1},
      {"ftp scheme refused", nullptr, [](FaultyServer*) { return std::string("ftp://127.0.0.1:1/x"); },
       false, 0, none, 0, 1},
  };

  // The slow cases run side by side, so the whole table takes about one stall bound.
  std::vector<std::unique_ptr<FaultyServer>> servers;
  // Declared after the servers, hence destroyed before them: a future from std::async waits for
  // its thread, so the servers stay up until the posts are done, even if the test is left early.
  std::vector<std::future<Outcome>> outcomes;
  for (const FaultCase& c : cases) {
    // A null entry is stored for rows without a server, which keeps the indexes of servers,
    // outcomes and cases in step.
    servers.push_back(c.makeServer ? c.makeServer() : nullptr);
    const std::string target = c.url(servers.back().get());
    outcomes.push_back(std::async(std::launch::async, [target] { return Timed(target); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FaultCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Outcome outcome = outcomes[i].get();
    const HttpReply& r = outcome.reply;
    EXPECT_EQ(r.transferOk, c.transferOk) << r.errorText;
    if (c.transferOk) {
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(r.errorText.empty());
    } else {
      EXPECT_EQ(r.errorSource, "libcurl");
      EXPECT_FALSE(r.errorText.empty());
    }
    EXPECT_GE(outcome.seconds, c.minSeconds);
    EXPECT_LE(outcome.seconds, c.maxSeconds);
    // Runs while the server is still alive, since some checks read its connection count.
    c.check(r, servers[i].get());
  }
}
