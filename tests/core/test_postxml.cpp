// The XML POST exchange on the fake backend: the connection check, transfer failures, replies
// that hold no XML, XML under any status, the wait cursor and the body's bytes on the wire.
#include <gtest/gtest.h>

#include "app/ExamApp.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

using namespace platform;
using platform::fake::FakePlatform;
using testing_support::LogCapture;

namespace {

// The fake answers from its responder, so nothing has to listen at this address; it only reappears
// in recorded requests and error lines.
constexpr const char* kUrl = "http://127.0.0.1:8099/c";
// A request as the commentary dialog builds it, with a user name outside ASCII.
const std::string kRequest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result qid=\"7\" method=\"down\" un=\"赵六\"/>\n";

// Member order matters: app is built from a reference to fake, so fake must be constructed before
// it and destroyed after it.
struct PostXmlTest : ::testing::Test {
  LogCapture log;
  FakePlatform fake;
  CExamApp app{fake};
  // Passed to PostXml as both input and output: it goes in as the request and comes back as the
  // reply, cleared or untouched, depending on the outcome.
  std::string text = kRequest;

  // InitInstance does not run in these tests, so the request object is put in place by hand.
  void SetUp() override { app.m_pXmlHttp = std::make_unique<XmlHttpRequest>(fake); }
  void Reply(HttpReply reply) {
    // Captured by value, because the lambda outlives the parameter. It ignores address and body,
    // so the same answer is given until the next Reply call.
    fake.httpResponder = [reply](const std::string&, const std::string&) { return reply; };
  }
};

}  // namespace

TEST_F(PostXmlTest, WithoutAConnectionNothingIsSentAndOnlyTheLineIsLogged) {
  fake.connected = false;
  // A good reply stands ready, so an exchange that ignored the missing connection would return
  // true and change text.
  Reply(HttpReply{true, {}, {}, 200, "<Result result=\"1\"/>"});
  EXPECT_FALSE(app.PostXml(kUrl, text));
  EXPECT_EQ(text, kRequest);
  EXPECT_TRUE(fake.httpRequests.empty());
  EXPECT_EQ(log.Text(), "没有连接到1Internet \n");
  EXPECT_EQ(fake.waitCursorShown, 1);
  EXPECT_EQ(fake.waitCursorDepth, 0);
}

TEST_F(PostXmlTest, ATransferFailureKeepsTheRequestAndLogsDescriptionSourceAndAddress) {
  struct Case {
    HttpReply reply;
    std::string lastError;
  };
  // The expected line is description, source and address joined by colons. Empty parts keep their
  // separators, so the second row begins with "::".
  const Case cases[] = {
      {HttpReply{false, "Couldn't connect to server", "libcurl", 0, {}},
       std::string("Couldn't connect to server:libcurl:") + kUrl + "\n"},
      {HttpReply{false, "", "", 0, {}}, std::string("::") + kUrl + "\n"},
      {HttpReply{false, CodePageToUtf8("连接超时"), "http", 0, {}},  // platform texts are UTF-8
       std::string("连接超时:http:") + kUrl + "\n"},
  };
  for (const Case& c : cases) {
    // The log is compared as a whole, so lines from the previous case must go first.
    log.Clear();
    text = kRequest;
    Reply(c.reply);
    EXPECT_FALSE(app.PostXml(kUrl, text));
    EXPECT_EQ(text, kRequest);
    EXPECT_EQ(app.m_strLastError, c.lastError);
    EXPECT_EQ(log.Text(), c.lastError);  // as plain text
  }
}

TEST_F(PostXmlTest, WithoutARequestObjectTheExchangeFailsAsAPlatformError) {
  app.m_pXmlHttp.reset();
  EXPECT_FALSE(app.PostXml(kUrl, text));
  EXPECT_EQ(text, kRequest);
  EXPECT_TRUE(fake.httpRequests.empty());
  // Only the tail is fixed here: the address and newline after a colon. The description and source
  // before it are left open.
  EXPECT_NE(app.m_strLastError.find(std::string(":") + kUrl + "\n"), std::string::npos);
  EXPECT_EQ(log.Text(), app.m_strLastError);
}

TEST_F(PostXmlTest, AReplyThatHoldsNoXmlGivesFalseAndAnEmptyText) {
  // None of these parses: nothing at all, an unclosed br, bare words and an unclosed root. The
  // transfer itself succeeds, so text is emptied, whereas a failed transfer leaves the request in
  // it.
  const char* bodies[] = {"", "<html><body>502 Bad Gateway<br></body></html>", "plain words",
                          "<Result result=\"1\">"};
  for (const char* body : bodies) {
    text = kRequest;
    Reply(HttpReply{true, {}, {}, 502, body});
    EXPECT_FALSE(app.PostXml(kUrl, text)) << body;
    EXPECT_EQ(text, "") << body;
  }
  EXPECT_EQ(log.Text(), "");
}

TEST_F(PostXmlTest, AnXmlReplyCountsWhateverTheStatus) {
  for (long status : {200L, 404L, 500L}) {
    text = kRequest;
    Reply(HttpReply{true, {}, {}, status,
                    CodePageToUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<Result result=\"0\" messeage=\"服务器忙\"/>")});
    ASSERT_TRUE(app.PostXml(kUrl, text)) << status;
    XmlCursor reply;
    // The reply left the fake as UTF-8, yet the attribute below must equal the plain literal, so
    // text has to come back in the program's own encoding.
    ASSERT_TRUE(reply.LoadFromXML(text)) << text;
    ASSERT_TRUE(reply.MoveTo("/Result"));
    EXPECT_EQ(reply.GetAttr("result"), "0");
    EXPECT_EQ(reply.GetAttr("messeage"), "服务器忙");
  }
  // One showing for each of the three statuses, and a depth of zero means each was taken back.
  EXPECT_EQ(fake.waitCursorShown, 3);
  EXPECT_EQ(fake.waitCursorDepth, 0);
}

TEST_F(PostXmlTest, TheBodyIsTheRequestInUtf8PostedToTheAddress) {
  Reply(HttpReply{true, {}, {}, 200, "<Result result=\"1\"/>"});
  ASSERT_TRUE(app.PostXml(kUrl, text));
  ASSERT_EQ(fake.httpRequests.size(), 1u);
  EXPECT_EQ(fake.httpRequests[0].first, kUrl);
  EXPECT_EQ(fake.httpRequests[0].second, CodePageToUtf8(kRequest));
  // The expected bytes are spelled out so that this check does not lean on CodePageToUtf8: the two
  // characters of the name become three bytes each.
  EXPECT_NE(fake.httpRequests[0].second.find("un=\"\xE8\xB5\xB5\xE5\x85\xAD\""), std::string::npos);
}
