// The real server binary on 127.0.0.1 with its real database, driven over HTTP. The protocol
// tables run against both stores: an SQLite file and a PostgreSQL server of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "AllowList.h"
#include "PgCluster.h"
#include "Protocol.h"
#include "ServerHarness.h"

using namespace testing_server;
namespace msg = commentary::msg;

namespace {

// Every check here is an EXPECT, since gtest's fatal ASSERT macros need a function returning void.
// After a failed check the caller still gets the parsed reply and goes on. Refusals go through
// here too, so they are held to the same document form as successes. Pass status to look at the
// HTTP code, which is not checked here.
ParsedReply Exchange(const std::string& url, const std::string& body, long* status = nullptr) {
  const HttpResult http = Post(url, body);
  EXPECT_TRUE(http.ok) << http.error;
  if (status) *status = http.status;
  ParsedReply reply = ParseReply(http.body);
  EXPECT_TRUE(reply.wellFormed) << http.body;
  EXPECT_TRUE(reply.utf8Declaration) << http.body;
  EXPECT_EQ(reply.rootName, "Result");
  return reply;
}

// Sends one up and folds a transport failure, a malformed reply and a refusal into false, without
// recording a test failure. That lets client threads use it, and lets the kill -9 test treat a
// dying server as an expected outcome.
bool AddComment(const std::string& url, const std::string& qid, const std::string& user,
                const std::string& note) {
  const HttpResult http = Post(url, UpRequest(qid, user, note));
  if (!http.ok) return false;
  const ParsedReply reply = ParseReply(http.body);
  return reply.wellFormed && reply.Attr("result") == "1";
}

// Returns the texts in the order of the reply, so callers can check the order of the list as well
// as its content. A result other than "1" fails the test but still returns whatever children came.
std::vector<std::string> ListTexts(const std::string& url, const std::string& qid) {
  const ParsedReply reply = Exchange(url, DownRequest(qid, "reader"));
  EXPECT_EQ(reply.Attr("result"), "1");
  std::vector<std::string> texts;
  for (const auto& child : reply.children) texts.push_back(child.at("text"));
  return texts;
}

struct Fixture : ::testing::Test {
  // dir has to stay ahead of the two paths: members are initialised in declaration order, and both
  // initialisers call dir.File. gtest builds a new fixture object for each test, so two servers
  // share a database only when one test starts both.
  TempDir dir;
  std::string database = dir.File("comments.sqlite3");
  std::string log = dir.File("server.log");
};

using CommentaryServer = Fixture;

// One table of cases, two stores: the same test body against each.
struct CommentaryStore : EachStore {
  // Relies on the dir inherited from EachStore, which is complete before this member is
  // initialised.
  std::string log = dir.File("server.log");
};

}  // namespace

// Each TEST_P of CommentaryStore runs once per value listed here, with StoreKindName supplying the
// suffix of the test name. Another store joins the whole protocol suite by being added to this
// list.
INSTANTIATE_TEST_SUITE_P(Stores, CommentaryStore,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres), StoreKindName);

TEST_P(CommentaryStore, UpThenDownListsTheCommentWithNameTextAndLocalDate) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  // Covers what an XML attribute can damage: markup characters, quotes, multi-byte text and a line
  // break. A parser turns a raw newline inside an attribute into a space, so the exact comparison
  // below holds only if the break is escaped both on the way in and on the way out.
  const std::string note = "选项B更好 <b>not markup</b> & \"quoted\"\nsecond line";
  // The two clock readings bracket the moment of storing, whose exact second the test cannot know.
  const std::time_t before = std::time(nullptr);
  const ParsedReply up = Exchange(server.Url(), UpRequest("2-15", "张三", note));
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(up.Attr("result"), "1");

  const ParsedReply down = Exchange(server.Url(), DownRequest("2-15", "李四"));
  EXPECT_EQ(down.Attr("result"), "1");
  ASSERT_EQ(down.children.size(), 1u);
  EXPECT_EQ(down.childNodes, 1u) << "no whitespace nodes between comments";
  const auto& comment = down.children[0];
  EXPECT_EQ(comment.at("username"), "张三");
  EXPECT_EQ(comment.at("text"), note);
  const std::string date = comment.at("date");
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << date;
  std::set<std::string> possible;
  // Accepts each second of the bracket. With before at 100 and after at 102, the formatted times
  // of 100, 101 and 102 all pass, so a second that ticks over during the request does not fail the
  // test.
  for (std::time_t t = before; t <= after; ++t) possible.insert(commentary::FormatLocalTime(t));
  EXPECT_TRUE(possible.count(date)) << date;

  // Another question has its own, empty list.
  const ParsedReply other = Exchange(server.Url(), DownRequest("2-16", "李四"));
  EXPECT_EQ(other.Attr("result"), "1");
  EXPECT_EQ(other.childNodes, 0u);

  // The server is stopped before its log is read, so no line can still be on its way when the
  // searches below run.
  EXPECT_EQ(server.Terminate(), 0);
  const std::string text = server.Log();
  EXPECT_NE(text.find("POST /commentary 200"), std::string::npos) << text;
  EXPECT_NE(text.find("up qid=\"2-15\" stored"), std::string::npos) << text;
  EXPECT_NE(text.find("down qid=\"2-16\" comments=0"), std::string::npos) << text;
}

TEST_P(CommentaryStore, FortyFiveCommentsComeNewestFirstForThreeClientPages) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  // Stored within the same second or two: the order must still be the order of storing.
  for (int i = 0; i < 45; ++i) {
    ASSERT_TRUE(AddComment(server.Url(), "q45", "u" + std::to_string(i), "c" + std::to_string(i)));
  }
  const std::vector<std::string> texts = ListTexts(server.Url(), "q45");
  // Fatal, because the indexing and the begin() + 40 below would run past the end of a shorter
  // list.
  ASSERT_EQ(texts.size(), 45u);
  // Position 0 must hold c44, the last one stored, and position 44 must hold c0.
  for (int i = 0; i < 45; ++i) EXPECT_EQ(texts[i], "c" + std::to_string(44 - i));
  // The client lists 20 to a page: pages of 20, 20 and 5, the last one holding the oldest.
  const std::vector<std::string> lastPage(texts.begin() + 40, texts.end());
  EXPECT_EQ(lastPage, (std::vector<std::string>{"c4", "c3", "c2", "c1", "c0"}));
}

TEST_P(CommentaryStore, ARestartKeepsEveryComment) {
  // Two restarts, one after SIGINT (Ctrl+C), one after SIGTERM.
  std::vector<std::string> expected;
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ServerProcess server(database, log);
    ASSERT_TRUE(server.Started());
    // The first round expects an empty list and the second the 12 comments of the first, so data
    // is checked after the SIGINT stop as well as at the end.
    EXPECT_EQ(ListTexts(server.Url(), "7"), expected);
    for (int i = 0; i < 12; ++i) {
      // Putting the new text at the front keeps expected in the newest-first order of the server's
      // list, so the vectors compare directly. The signal number in the text keeps the two rounds
      // apart.
      expected.insert(expected.begin(), "kept " + std::to_string(signal) + "." + std::to_string(i));
      ASSERT_TRUE(AddComment(server.Url(), "7", "u", expected.front()));
    }
    // Both signals must lead to an orderly exit with code 0. The server has to be gone before the
    // next round opens the same database.
    EXPECT_EQ(server.Terminate(std::chrono::seconds(30), signal), 0);
  }
  ServerProcess again(database, log);
  ASSERT_TRUE(again.Started());
  EXPECT_EQ(ListTexts(again.Url(), "7"), expected);
  EXPECT_EQ(expected.size(), 24u);
}

TEST_P(CommentaryStore, ConcurrentUpsFromSeveralClientsAreAllStored) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  constexpr int kClients = 8;
  constexpr int kEach = 15;
  // The threads only count their successes; the comparison with the expected totals waits until
  // they have been joined.
  std::atomic<int> acknowledged{0};
  std::atomic<int> listed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop changes it while the threads run. The remaining
    // captures are references to locals of the test, which stay valid because the threads are
    // joined before it ends.
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        const std::string note = "client " + std::to_string(c) + " #" + std::to_string(i);
        if (AddComment(server.Url(), "shared", "user" + std::to_string(c), note)) ++acknowledged;
        // Reads run beside the writes, each on a reader of its own.
        const HttpResult list = Post(server.Url(), DownRequest("shared", "reader"));
        if (list.ok && ParseReply(list.body).Attr("result") == "1") ++listed;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(acknowledged.load(), kClients * kEach);
  EXPECT_EQ(listed.load(), kClients * kEach);
  const std::vector<std::string> texts = ListTexts(server.Url(), "shared");
  const std::set<std::string> stored(texts.begin(), texts.end());
  // The vector still counts duplicates, which the set would hide. A length of 120 together with
  // all 120 distinct texts found below means each comment was stored exactly once.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kClients * kEach));
  for (int c = 0; c < kClients; ++c) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_TRUE(stored.count("client " + std::to_string(c) + " #" + std::to_string(i)));
    }
  }
}

namespace {

// Repeats a whole string, which the std::string(count, char) constructor cannot do for a character
// of several UTF-8 bytes. Zero times gives an empty string.
std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One refused request: name labels the failure trace, body is sent as it stands, and both message
// and status must match the answer.
struct BadCase {
  const char* name;
  std::string body;
  const char* message;
  long status;
};

}  // namespace

TEST_P(CommentaryStore, EveryBadRequestGetsResultZeroWithItsMessage) {
  // One thread: its reused parser must come out of every refusal ready for the next one.
  ServerProcess server(database, log, {"--threads", "1"});
  ASSERT_TRUE(server.Started());
  // Prefix for the handwritten bodies, which leave out or distort parts that UpRequest and
  // DownRequest take as arguments.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The length cases sit one past the limits that FieldsAtTheirLimitsAreAccepted uses: 201, 101
  // and 4001 against 200, 100 and 4000. The long note is 4001 characters of 3 bytes, 12003 bytes,
  // so it stays under the 64 KiB body limit and meets the note limit instead; the 70000-byte note
  // is what trips the body limit. The entity expansion would come to far fewer than 4000
  // characters, so its refusal has to come from the DOCTYPE and not from the length.
  const std::vector<BadCase> cases = {
      {"plain text", "hello", msg::kNotXml, 400},
      {"empty body", "", msg::kNotXml, 400},
      {"cut document", decl + "<Result qid=\"1\" method=", msg::kNotXml, 400},
      {"invalid UTF-8", decl + "<Result qid=\"\xFF\xFE\" method=\"down\" un=\"u\"/>", msg::kNotXml, 400},
      {"other root", decl + "<Reply qid=\"1\" method=\"down\" un=\"u\"/>", msg::kNoResultRoot, 400},
      {"unknown method", decl + "<Result qid=\"1\" method=\"delete\" un=\"u\"/>", msg::kUnknownMethod, 400},
      {"no method", decl + "<Result qid=\"1\" un=\"u\"/>", msg::kUnknownMethod, 400},
      {"no qid", decl + "<Result method=\"down\" un=\"u\"/>", msg::kQidMissing, 400},
      {"empty qid", decl + "<Result qid=\"\" method=\"down\" un=\"u\"/>", msg::kQidMissing, 400},
      {"qid of 201 bytes", DownRequest(std::string(201, 'q'), "u"), msg::kQidTooLong, 400},
      {"no un", decl + "<Result qid=\"bad\" method=\"down\"/>", msg::kUserMissing, 400},
      {"un of 101 bytes", DownRequest("bad", std::string(101, 'u')), msg::kUserTooLong, 400},
      {"up without note", decl + "<Result qid=\"bad\" method=\"up\" un=\"u\"/>", msg::kNoteMissing, 400},
      {"empty note", UpRequest("bad", "u", ""), msg::kNoteEmpty, 400},
      {"blank note", UpRequest("bad", "u", " \n\t\xE3\x80\x80"), msg::kNoteEmpty, 400},
      {"note of 4001 characters", UpRequest("bad", "u", Repeat("题", 4001)), msg::kNoteTooLong, 400},
      {"body over 64 KiB", UpRequest("bad", "u", std::string(70000, 'x')), msg::kBodyTooLarge, 413},
      {"entity expansion",
       decl + "<!DOCTYPE Result [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
              "<Result qid=\"bad\" method=\"up\" un=\"u\" note=\"&b;&b;&b;\"/>",
       msg::kDoctype, 400},
      {"external entity",
       decl + "<!DOCTYPE Result [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
              "<Result qid=\"bad\" method=\"up\" un=\"u\" note=\"&x;\"/>",
       msg::kDoctype, 400},
      {"external DTD", decl + "<!DOCTYPE Result SYSTEM \"http://127.0.0.1:9/x.dtd\"><Result/>",
       msg::kDoctype, 400},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    long status = 0;
    const ParsedReply reply = Exchange(server.Url(), c.body, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reply.Attr("result"), "0");
    // The attribute is looked up under exactly this spelling, so it has to stay the same as the
    // name the server writes into its replies.
    EXPECT_EQ(reply.Attr("messeage"), c.message);
  }

  // A body over the limit sent without a length up front is refused the same way.
  PostOptions chunked;
  // Without a declared length the server can notice the excess only by counting the bytes as they
  // arrive.
  chunked.chunked = true;
  const HttpResult big = Post(server.Url(), UpRequest("bad", "u", std::string(70000, 'x')), chunked);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(ParseReply(big.body).Attr("messeage"), msg::kBodyTooLarge);

  // Wrong path and wrong method, still answered as documents.
  PostOptions get;
  get.method = "GET";
  // The body is empty here, yet the expected message is kPostOnly and not kNotXml: the method has
  // to be judged before the content.
  const HttpResult wrongMethod = Post(server.Url(), "", get);
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(ParseReply(wrongMethod.body).Attr("messeage"), msg::kPostOnly);
  // The request itself is valid, which leaves the path as the only ground for refusal.
  const HttpResult wrongPath = Post(server.Url("/elsewhere"), DownRequest("1", "u"));
  EXPECT_EQ(wrongPath.status, 404);
  EXPECT_EQ(ParseReply(wrongPath.body).Attr("messeage"), msg::kNotFound);

  // None of the refused comments was stored, and a good request still works.
  EXPECT_TRUE(ListTexts(server.Url(), "bad").empty());
  EXPECT_TRUE(AddComment(server.Url(), "good", "u", "after the refusals"));
  EXPECT_EQ(ListTexts(server.Url(), "good"), std::vector<std::string>{"after the refusals"});
}

TEST_P(CommentaryStore, FieldsAtTheirLimitsAreAccepted) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  // The qid and the user name are limited in bytes, the note in characters. 33 three-byte
  // characters and one "u" make the 100 bytes of the name, while the 4000-character note takes
  // 12000 bytes. A note limit counted in bytes would fail here.
  const std::string qid(200, 'q');
  const std::string user = Repeat("名", 33) + "u";  // 100 bytes
  const std::string note = Repeat("评", 4000);
  EXPECT_TRUE(AddComment(server.Url(), qid, user, note));
  const ParsedReply reply = Exchange(server.Url(), DownRequest(qid, user));
  ASSERT_EQ(reply.children.size(), 1u);
  EXPECT_EQ(reply.children[0].at("username"), user);
  EXPECT_EQ(reply.children[0].at("text"), note);
}

TEST_F(CommentaryServer, ClientsOutsideTheAllowListAreClosedAtAccept) {
  // Loopback has many addresses: 127.0.0.2 is allowed, 127.0.0.1 is not. A refused client
  // gets no reply at all: its connection is closed before a byte of it is read.
  ServerProcess server(database, log, {"--allow", "127.0.0.2/32"});
  ASSERT_TRUE(server.Started());
  // Post is called directly because Exchange would record a failure for a connection that brings
  // no reply.
  const HttpResult refused = Post(server.Url(), DownRequest("1", "u"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 0);
  EXPECT_TRUE(refused.body.empty()) << refused.body;
  // The log must show no request line for the refused address, in keeping with a close before
  // anything is read.
  EXPECT_EQ(server.Log().find("127.0.0.1 POST"), std::string::npos) << server.Log();

  PostOptions fromAllowed;
  // Sets the address the client connects from. The server's URL is unchanged, so the source
  // address alone turns the refusal into a 200.
  fromAllowed.sourceAddress = "127.0.0.2";
  const HttpResult served = Post(server.Url(), DownRequest("1", "u"), fromAllowed);
  ASSERT_TRUE(served.ok) << served.error;
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(ParseReply(served.body).Attr("result"), "1");
}

TEST(AllowListParsing, NetworksAreParsedAndMatched) {
  struct Case {
    const char* network;
    const char* client;
    bool v6Client;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"10.1.0.0/16", "10.1.200.3", false, true},   {"10.1.0.0/16", "10.2.0.1", false, false},
      {"10.1.7.9/16", "10.1.0.1", false, true},     {"192.168.1.7", "192.168.1.7", false, true},
      {"192.168.1.7", "192.168.1.8", false, false}, {"0.0.0.0/0", "8.8.8.8", false, true},
      {"10.0.0.0/9", "10.127.0.1", false, true},    {"10.0.0.0/9", "10.128.0.1", false, false},
      {"fd00::/8", "fd12::1", true, true},          {"fd00::/8", "fe80::1", true, false},
      {"10.1.0.0/16", "::ffff:10.1.2.3", true, true}, {"::1", "::1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " " + c.client);
    const auto network = commentary::ParseNetwork(c.network);
    // Fatal, since the result is dereferenced just below. A new list is built for each case, so a
    // network from an earlier row cannot let a client through.
    ASSERT_TRUE(network);
    commentary::AllowList list;
    list.Add(*network);
    // sockaddr_storage is large enough and suitably aligned for either family. The family field
    // set below tells Allows which layout to read.
    sockaddr_storage address{};
    if (c.v6Client) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.client, &in6->sin6_addr), 1);
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.client, &in4->sin_addr), 1);
    }
    EXPECT_EQ(list.Allows(reinterpret_cast<sockaddr*>(&address)), c.allowed);
  }
  // Prefixes beyond 32 and 128 bits, a missing octet, an empty or negative prefix and a host name
  // must all be rejected, not rounded or resolved.
  for (const char* bad : {"10.1.0.0/33", "10.1.0/16", "10.1.0.0/", "::1/129", "host", "10.0.0.0/-1"}) {
    EXPECT_FALSE(commentary::ParseNetwork(bad)) << bad;
  }
}

TEST_F(CommentaryServer, StartUpErrorsAreClearAndEndTheRun) {
  // A port that is taken.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still 0, so the kernel picks a free one and getsockname reads it back.
  // The socket stays open until the loop is done; closing it earlier would free the port and let
  // the "port in use" case start a server.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string takenPort = std::to_string(ntohs(address.sin_port));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the server is pointed at the file.
  std::ofstream(dir.File("garbage.sqlite3")) << "this is not a database, just some text\n"
                                             << std::string(4096, 'x');

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  // The exit codes separate two kinds of failure: 2 for a command line that cannot be accepted, 1
  // for valid options whose port or database cannot be used. Asking for help is a success and
  // gives 0. Cases that reach the database listen on port 0, so a second port conflict cannot blur
  // the result.
  const std::vector<Case> cases = {
      {"port in use", {"--listen", "127.0.0.1:" + takenPort, "--database", database}, 1,
       "Address already in use"},
      {"database folder missing", {"--listen", "127.0.0.1:0", "--database", dir.File("none/c.db")}, 1,
       "cannot open database"},
      {"database is a folder", {"--listen", "127.0.0.1:0", "--database", dir.Path()}, 1, "database"},
      {"not a database", {"--listen", "127.0.0.1:0", "--database", dir.File("garbage.sqlite3")}, 1,
       "not a database"},
      {"listen without port", {"--listen", "127.0.0.1"}, 2, "HOST:PORT"},
      {"port out of range", {"--listen", "127.0.0.1:70000"}, 2, "port"},
      {"bad network", {"--allow", "10.1.0.0/33"}, 2, "CIDR"},
      {"unknown option", {"--bogus"}, 2, "unknown option --bogus"},
      {"missing value", {"--database"}, 2, "needs a value"},
      {"relative path", {"--path", "commentary"}, 2, "--path"},
      {"help", {"--help"}, 0, "--listen HOST:PORT"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbering the logs run0.log, run1.log and so on keeps the output of one case out of the
    // search of the next.
    const RunResult run = RunServerToEnd(c.args, dir.File("run" + std::to_string(n++) + ".log"));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // No case may get as far as announcing a listening socket, not even the one that exits with 0.
    EXPECT_EQ(run.output.find("listening on"), std::string::npos) << run.output;
  }
  ::close(taken);
}

TEST_F(CommentaryServer, ReadOnlyDatabaseIsAStartUpError) {
  if (geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  { ServerProcess first(database, log); ASSERT_TRUE(first.Started()); EXPECT_EQ(first.Terminate(), 0); }
  // The run above created a valid database, so the missing write permission is the only thing left
  // to stop the next start.
  ASSERT_EQ(chmod(database.c_str(), 0444), 0);
  const RunResult run = RunServerToEnd({"--listen", "127.0.0.1:0", "--database", database},
                                       dir.File("ro.log"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("not writable"), std::string::npos) << run.output;
}

namespace {

// Returns a connected socket that the caller must close, or -1 if the connection fails. The
// shutdown test relies on that -1 to see that the listener is gone.
int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test process. A partial send counts as failure, which suffices for the short
  // texts sent here.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string ReadToEnd(int fd) {
  // The limit applies to each recv, not to the whole read. The loop ends when the peer closes, on
  // an error or after 10 seconds of silence, and returns whatever had arrived by then.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

TEST_F(CommentaryServer, SigtermFinishesTheRequestUnderWayAndRefusesNewOnes) {
  ServerProcess server(database, log);
  ASSERT_TRUE(server.Started());
  const std::string body = UpRequest("late", "u", "sent across the shutdown");
  const int fd = ConnectTo(server.Port());
  ASSERT_GE(fd, 0);
  const std::string head = "POST /commentary HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  // The header announces the full length but only 20 bytes of the body follow, which leaves the
  // request unfinished when the signal arrives.
  ASSERT_TRUE(SendAll(fd, head + body.substr(0, 20)));
  // Gives the server time to accept the connection and begin reading; otherwise the signal could
  // come before there is a request under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t pid = server.Pid();
  // The signal is sent directly so that the test can go on acting while the server stops.
  // Terminate comes later, to collect the exit code.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ConnectTo(server.Port()), -1) << "no new connection once stopping";
  // The rest of the body goes out after the signal, so a 200 shows that the server kept this
  // connection open and waited for it.
  ASSERT_TRUE(SendAll(fd, body.substr(20)));
  const std::string reply = ReadToEnd(fd);
  ::close(fd);
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  EXPECT_NE(reply.find("result=\"1\""), std::string::npos) << reply;
  EXPECT_EQ(server.Terminate(), 0) << server.Log();

  ServerProcess again(database, log);
  ASSERT_TRUE(again.Started());
  // A success reply alone could come from a comment that never reached the database; a second
  // process reading it back settles that.
  EXPECT_EQ(ListTexts(again.Url(), "late"), std::vector<std::string>{"sent across the shutdown"});
}

TEST_P(CommentaryStore, KillNineDuringAStreamOfUpsLosesNoAcknowledgedComment) {
  // Each client streams ups to its own question, one after another, until the server dies
  // under it; the kill comes once a few hundred have been acknowledged, well within one list.
  constexpr int kClients = 4;
  constexpr int kKillAfter = 300;
  // The outer vector gets its full size here and is not resized, and each thread appends only to
  // its own element, so no lock is needed. It is declared outside the inner block because the
  // notes are compared after the first server is gone.
  std::vector<std::vector<std::string>> acknowledged(kClients);
  std::atomic<int> attempted{0};
  std::atomic<int> acknowledgedCount{0};
  {
    ServerProcess server(database, log);
    ASSERT_TRUE(server.Started());
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        // The stream stops at kMaxListed, the most a list returns. Beyond that, older comments
        // could drop out of the list and look lost.
        for (int i = 0; i < static_cast<int>(commentary::kMaxListed); ++i) {
          const std::string note = "stream " + std::to_string(c) + "/" + std::to_string(i);
          ++attempted;
          // Stopping at the first failure leaves at most one note per client with an unknown
          // outcome: stored, but with its reply cut off. That is the one extra allowed below:
          // after 80 acknowledged notes, 80 or 81 may be stored.
          if (!AddComment(server.Url(), "crash-" + std::to_string(c), "u", note)) return;
          // Recorded only once the success reply is in, since the test demands survival of
          // acknowledged notes alone.
          acknowledged[c].push_back(note);
          ++acknowledgedCount;
        }
      });
    }
    // The deadline keeps a stalled server from hanging the test. The kill then happens anyway and
    // the check on kKillAfter reports the shortfall.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (acknowledgedCount.load() < kKillAfter && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The kill comes before the joins because it is what ends the clients: their next request
    // fails and they return.
    server.Kill9();
    for (auto& t : clients) t.join();
  }
  ServerProcess again(database, log);
  ASSERT_TRUE(again.Started());
  std::size_t acked = 0;
  std::size_t stored = 0;
  for (int c = 0; c < kClients; ++c) {
    const std::vector<std::string> texts = ListTexts(again.Url(), "crash-" + std::to_string(c));
    const std::set<std::string> kept(texts.begin(), texts.end());
    stored += kept.size();
    acked += acknowledged[c].size();
    for (const std::string& note : acknowledged[c]) EXPECT_TRUE(kept.count(note)) << note << " was lost";
    // Nothing beyond what was sent, and the newest first still holds after the crash.
    EXPECT_LE(kept.size(), acknowledged[c].size() + 1);
    if (!texts.empty() && !acknowledged[c].empty()) {
      // The list runs newest first, so its last entry must be the first note this client had
      // acknowledged.
      EXPECT_EQ(texts.back(), acknowledged[c].front());
    }
  }
  EXPECT_GE(acked, static_cast<std::size_t>(kKillAfter));
  // If every client had finished its stream the total would equal this bound, and the kill would
  // have interrupted nothing.
  EXPECT_LT(acked, static_cast<std::size_t>(kClients) * commentary::kMaxListed) << "killed mid-stream";
  std::printf("kill -9: %d ups attempted, %zu acknowledged, %zu stored after restart\n",
              attempted.load(), acked, stored);
  // RecordProperty puts the three counts into gtest's XML or JSON report, where they can be read
  // even when the test passes.
  RecordProperty("attempted", attempted.load());
  RecordProperty("acknowledged", static_cast<int>(acked));
  RecordProperty("stored", static_cast<int>(stored));
}
