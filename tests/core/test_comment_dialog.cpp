// The commentary dialog on the fake backend, against a small in-memory commentary server:
// the request formats, listing twenty to a page, paging, sending a comment, every failure
// message, the yes/no keys (not while typing a comment) and the exit question.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "net/CommentDlg.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

using namespace platform;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;
using testing_support::LogCapture;

namespace {

// SetUp puts this into app.m_strCommentaryUrl, and the server checks each request's URL against
// it, so a post sent elsewhere fails the test.
constexpr const char* kUrl = "http://127.0.0.1:8099/commentary";

// Escapes what would break a double-quoted XML attribute. Each input byte is looked at once, so
// the & of an entity just written is not escaped again. Going byte by byte is fine for code-page
// text: the later bytes of a GBK or GB18030 character cannot equal &, < or the quote.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The server side of the exchange, as the client relies on it. Texts are code-page here and
// UTF-8 on the wire.
struct CommentServer {
  // The members are filled by position in braces, as in Fill and the "up" branch, so their order
  // is user, text, date.
  struct Comment {
    std::string user, text, date;
  };
  // One request after decoding, with the attributes as code-page text. hasNote tells a missing
  // note from an empty one, which the string alone could not.
  struct Request {
    std::string qid, method, un, note;
    bool hasNote = false;
    std::string body;  // as received
  };
  std::vector<Comment> comments;  // newest first
  std::vector<Request> requests;
  // Works for one reply: the operator clears it after use, so the next request is answered
  // normally.
  std::string refuse;             // non-empty: the next reply says failure with this text
  // Stays in force until it is reset and wins over refuse and the method. It goes out without
  // conversion, so non-ASCII text must already be UTF-8.
  std::optional<std::string> rawReply;  // a reply body given as it stands

  // Checks and records the request, then picks the reply: rawReply first, then a refusal, then
  // "up" to store a comment, and for any other method the list. The EXPECTs here mark the running
  // test as failed but still let a reply go back.
  HttpReply operator()(const std::string& url, const std::string& body) {
    EXPECT_EQ(url, kUrl);
    Request r;
    r.body = body;
    XmlCursor xml;
    // The body is converted to the code page before parsing, so the attributes can be compared
    // directly with the tests' Chinese literals.
    EXPECT_TRUE(xml.LoadFromXML(Utf8ToCodePage(body)));
    EXPECT_TRUE(xml.MoveTo("/Result"));
    r.qid = xml.GetAttr("qid");
    r.method = xml.GetAttr("method");
    r.un = xml.GetAttr("un");
    r.hasNote = xml.HasAttr("note");
    r.note = xml.GetAttr("note");
    // Recorded before a reply is chosen, so a refused request still counts in requests.size().
    requests.push_back(r);

    if (rawReply) return HttpReply{true, {}, {}, 200, *rawReply};
    std::string reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!refuse.empty()) {
      // The client finds the text under exactly this attribute spelling; the expected boxes depend
      // on it.
      reply += "<Result result=\"0\" messeage=\"" + Escape(refuse) + "\"/>";
      refuse.clear();
    } else if (r.method == "up") {
      // Inserting at the front keeps the list newest first, so a comment just sent heads page one.
      // The fixed date lets a test compare the whole heading.
      comments.insert(comments.begin(), {r.un, r.note, "2024-06-01 10:00"});
      reply += "<Result result=\"1\"/>";
    } else {
      reply += "<Result result=\"1\">";
      // The whole list goes out in one reply. Cutting it into pages is the client's work, which is
      // why paging needs no further request.
      for (const Comment& c : comments)
        reply += "<Comment username=\"" + Escape(c.user) + "\" text=\"" + Escape(c.text) +
                 "\" date=\"" + Escape(c.date) + "\"/>";
      reply += "</Result>";
    }
    return HttpReply{true, {}, {}, 200, CodePageToUtf8(reply)};
  }
  // Replaces the list with n comments whose number equals their position, so Texts(20, 40) is what
  // page two must show. The day 10 + i % 20 stays within 10 to 29: comment 0 gets 2024-05-10,
  // comment 25 gets 2024-05-15.
  void Fill(int n) {
    comments.clear();
    for (int i = 0; i < n; ++i)
      comments.push_back({"用户" + std::to_string(i), "评论 " + std::to_string(i),
                          "2024-05-" + std::to_string(10 + i % 20)});
  }
};

// The list a page shows: the comments' texts and the page counter.
struct Shown {
  // The two lists run in parallel: headings[i] belongs to texts[i].
  std::vector<std::string> headings, texts;
  std::string current, count;
  int setPageCalls = 0;
};

// Reads a page back from the script calls recorded on its document. Arguments are UTF-8 and are
// turned into code-page text here. If SetPage was called several times the last call gives the
// counter, while setPageCalls keeps the number; without a call both counter strings stay empty.
Shown ShownOn(const fake::FakeDocument& doc) {
  Shown s;
  for (const auto& c : doc.CallsOf("AddComment")) {
    s.headings.push_back(Utf8ToCodePage(c.Arg(0)));
    s.texts.push_back(Utf8ToCodePage(c.Arg(1)));
  }
  auto pages = doc.CallsOf("SetPage");
  s.setPageCalls = static_cast<int>(pages.size());
  if (!pages.empty()) {
    s.current = pages.back().Arg(0);
    s.count = pages.back().Arg(1);
  }
  return s;
}

// The expected texts for the half-open range from..to, matching what Fill writes: Texts(40, 45)
// gives the five texts 40 to 44.
std::vector<std::string> Texts(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("评论 " + std::to_string(i));
  return out;
}

// Member order matters: app is built on fake, so fake must be declared before it and is destroyed
// after it.
struct CommentDialogTest : ::testing::Test {
  testing_support::TempDir dir;
  LogCapture log;
  FakePlatform fake;
  CExamApp app{fake};
  CommentServer server;

  // Some tests call this again for each case, to put back the responder a case replaced. It does
  // not reset server, fake.connected, the message boxes or the log; those tests do that
  // themselves.
  void SetUp() override {
    app.m_strAppPath = dir.Path();
    app.m_strPageModulePath = "/x/res/Resource.dll";
    app.m_strCommentaryUrl = kUrl;
    app.m_strUserName = "王五";
    app.m_pXmlHttp = std::make_unique<XmlHttpRequest>(fake);
    fake.httpResponder = [this](const std::string& url, const std::string& body) {
      return server(url, body);
    };
  }
  // Returns the texts of all boxes shown since messageBoxes was last cleared, in code-page form,
  // and checks each caption on the way.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : fake.messageBoxes) {
      EXPECT_EQ(b.caption, "Tarnwell");
      out.push_back(Utf8ToCodePage(b.text));
    }
    return out;
  }
  // Clicks and waits for the reload the click may start.
  static bool Click(FakeHtmlDialog& d, const char* id) {
    // A navigation replaces the document, so after a reload Doc() differs from a pointer taken
    // before the click. The tests use that comparison to tell whether a click reloaded the page.
    bool taken = d.Fake().Click(id);
    while (d.Fake().NavigationPending()) d.Fake().CompleteNavigation();
    return taken;
  }
  // Opens the dialog as the exam view does: fetch first, run only after a good fetch.
  int Open(CCommentDlg& dlg, const std::string& qid, std::function<void(FakeHtmlDialog&)> script) {
    // Returns -1 when the fetch fails; the script then does not run, and the locals it should have
    // set keep their starting values.
    if (dlg.FetchComments(qid) != 1) return -1;
    // The script must be registered before DoModal, which runs it inside the call. That is why
    // scripts can capture the test's locals by reference and the results can be read once Open
    // returns.
    fake.ExpectModal("tishi_comment.html", std::move(script));
    return dlg.DoModal();
  }
};

}  // namespace

TEST_F(CommentDialogTest, TheListRequestCarriesQuestionMethodAndUserInThatOrder) {
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  EXPECT_EQ(dlg.FetchComments("Q-17"), 1);
  ASSERT_EQ(server.requests.size(), 1u);
  const auto& r = server.requests[0];
  EXPECT_EQ(r.qid, "Q-17");
  EXPECT_EQ(r.method, "down");
  EXPECT_EQ(r.un, "王五");
  EXPECT_FALSE(r.hasNote);
  // The dialog keeps the question id, because a comment sent later carries it without being given
  // it again.
  EXPECT_EQ(dlg.m_strQid, "Q-17");
  // A declaration first, then the one element; the user name travels as UTF-8.
  EXPECT_EQ(r.body.rfind("<?xml ", 0), 0u) << r.body;
  EXPECT_LT(r.body.find("version=\"1.0\" encoding=\"UTF-8\""), r.body.find("<Result")) << r.body;
  EXPECT_NE(r.body.find("<Result qid=\"Q-17\" method=\"down\" un=\"" + CodePageToUtf8("王五") +
                        "\"/>"),
            std::string::npos)
      << r.body;
  EXPECT_GT(fake.waitCursorShown, 0);
  // Depth zero means that each time the wait cursor was shown it was also taken back.
  EXPECT_EQ(fake.waitCursorDepth, 0);
}

TEST_F(CommentDialogTest, FortyFiveCommentsMakeThreePagesOfTwentyTwentyAndFive) {
  server.Fill(45);
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  // One click and the state it must leave. When reloads is false, from and to are not compared,
  // since the same document is still standing.
  struct Step {
    const char* click;
    bool reloads;
    int page;
    int from, to;  // comments shown
  };
  // The steps build on each other: each starts on the page where the one before ended. With 45
  // comments the pages hold 0-19, 20-39 and 40-44, and a step past either end must leave the page
  // number and the document alone.
  const Step steps[] = {
      {"pageDown", true, 2, 20, 40}, {"pageDown", true, 3, 40, 45},
      {"pageDown", false, 3, 40, 45},  // past the last page: nothing happens
      {"startPage", true, 1, 0, 20},   {"pageUp", false, 1, 0, 20},
      {"endPage", true, 3, 40, 45},    {"pageUp", true, 2, 20, 40},
  };
  Shown opening;
  int result = Open(dlg, "Q1", [&](FakeHtmlDialog& d) {
    EXPECT_EQ(d.rect, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(d.tmpl.id, 103);
    opening = ShownOn(*d.Fake().Doc());
    for (const Step& s : steps) {
      const fake::FakeDocument* before = d.Fake().Doc();
      EXPECT_TRUE(Click(d, s.click)) << s.click;
      EXPECT_EQ(d.Fake().Doc() != before, s.reloads) << s.click;
      Shown shown = ShownOn(*d.Fake().Doc());
      if (s.reloads) {
        EXPECT_EQ(shown.texts, Texts(s.from, s.to)) << s.click << " to " << s.page;
        EXPECT_EQ(shown.current, std::to_string(s.page));
        EXPECT_EQ(shown.count, "3");
      }
      // Checked for every step, so a click that does not reload must not move the page number
      // either.
      EXPECT_EQ(dlg.m_nCurPage, s.page) << s.click;
    }
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(opening.texts, Texts(0, 20));
  ASSERT_EQ(opening.headings.size(), 20u);
  EXPECT_EQ(opening.headings[0], "用户名：用户0 评论日期：2024-05-10");
  EXPECT_EQ(opening.current, "1");
  EXPECT_EQ(opening.count, "3");
  // One load of the page sets the counter once.
  EXPECT_EQ(opening.setPageCalls, 1);
  EXPECT_EQ(dlg.m_nPageCount, 3);
  EXPECT_EQ(server.requests.size(), 1u);  // paging lists from the reply held
}

TEST_F(CommentDialogTest, PageCountsRoundUp) {
  // The pairs sit on both sides of each multiple of twenty: 20 comments still fit one page, while
  // 21 need two.
  const std::pair<int, std::string> cases[] = {{1, "1"}, {19, "1"}, {20, "1"}, {21, "2"}, {40, "2"}, {41, "3"}};
  for (const auto& [n, pages] : cases) {
    server.Fill(n);
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    Shown shown;
    Open(dlg, "Q", [&](FakeHtmlDialog& d) {
      EXPECT_TRUE(Click(d, "endPage"));
      shown = ShownOn(*d.Fake().Doc());
      d.CloseBox();
    });
    EXPECT_EQ(shown.count, pages) << n;
    EXPECT_EQ(shown.current, pages) << n;
    // What is left for the last page: for 41 comments and 3 pages, 41 - 2 * 20 = 1 text; for 20
    // and 1 page, 20 - 0 = 20.
    EXPECT_EQ(shown.texts.size(), static_cast<size_t>(n - (std::stoi(pages) - 1) * 20)) << n;
  }
}

TEST_F(CommentDialogTest, NoCommentsShowPageOneOfNoneAndEndPageStaysOnOne) {
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  Shown opening, afterEnd;
  // Starts with the value that fails the check below, so the test cannot pass if the script does
  // not run.
  bool pageDownReloaded = true;
  int result = Open(dlg, "Q0", [&](FakeHtmlDialog& d) {
    opening = ShownOn(*d.Fake().Doc());
    EXPECT_TRUE(Click(d, "endPage"));
    afterEnd = ShownOn(*d.Fake().Doc());
    const fake::FakeDocument* before = d.Fake().Doc();
    EXPECT_TRUE(Click(d, "pageDown"));
    pageDownReloaded = d.Fake().Doc() != before;
    EXPECT_TRUE(d.Fake().Click("ButtonCancel"));
  });
  EXPECT_EQ(result, IDCANCEL);
  // An empty list gives a current page of 1 with a count of 0. Going to the end must not follow
  // the count down to page 0.
  for (const Shown* s : {&opening, &afterEnd}) {
    EXPECT_TRUE(s->texts.empty());
    EXPECT_EQ(s->current, "1");
    EXPECT_EQ(s->count, "0");
  }
  EXPECT_FALSE(pageDownReloaded);
  EXPECT_TRUE(fake.CallsOf("AddComment").empty());
}

TEST_F(CommentDialogTest, ServerTextsAreShownAsPlainText) {
  // Percent signs would change if a text were used as a format string, and < or & if it were read
  // as markup. All of them must reach AddComment as they are.
  server.comments = {{"%s%n<b>", "a & b < c %d", "%x"}};
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  Shown shown;
  Open(dlg, "Q", [&](FakeHtmlDialog& d) {
    shown = ShownOn(*d.Fake().Doc());
    d.CloseBox();
  });
  EXPECT_EQ(shown.headings, std::vector<std::string>{"用户名：%s%n<b> 评论日期：%x"});
  EXPECT_EQ(shown.texts, std::vector<std::string>{"a & b < c %d"});
}

TEST_F(CommentDialogTest, AFailingReplyShowsErrorAndTheServersTextAndTheDialogStaysShut) {
  struct Case {
    std::string reply;  // code-page text, sent as UTF-8
    std::string box;
  };
  // A result of "0", a missing result and the word TRUE all count as refusals. The last has no
  // message text, so its box holds the prefix alone.
  const Case cases[] = {
      {"<Result result=\"0\" messeage=\"题目 %s 不存在\"/>", "Error:\n题目 %s 不存在"},
      {"<Result messeage=\"没有结果\"/>", "Error:\n没有结果"},
      {"<Result result=\"TRUE\"/>", "Error:\n"},
  };
  for (const Case& c : cases) {
    log.Clear();
    fake.messageBoxes.clear();
    server.rawReply = CodePageToUtf8(c.reply);
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    EXPECT_EQ(dlg.FetchComments("Q"), 0) << c.reply;
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.reply;
    EXPECT_EQ(fake.messageBoxes.at(0).style, MB_OK);
    // Each refusal is one log record with the server's text, as plain text.
    const std::string text = log.Text();
    // The record starts with "Commentary(" and the text from the closing parenthesis on is
    // compared. What stands between the two is left open.
    EXPECT_EQ(text.rfind("Commentary(", 0), 0u) << text;
    const size_t close = text.find(')');
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(text.substr(close),
              "):server refused: " + c.box.substr(std::string("Error:\n").size()) + "\n");
  }
  EXPECT_TRUE(fake.modalPages.empty());

  // A text of megabytes: the box gets it whole (the platform shows its start), the log its
  // whole first line and nothing of the next.
  log.Clear();
  fake.messageBoxes.clear();
  const std::string first(1 << 20, 'e');
  // The line break is written as a character reference because an XML parser turns a raw newline
  // in an attribute into a space; this way a real newline reaches the client.
  server.rawReply = "<Result result=\"0\" messeage=\"" + first + "&#10;second line\"/>";
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  EXPECT_EQ(dlg.FetchComments("Q"), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error:\n" + first + "\nsecond line"});
  // The newline straight after the 1,048,576 characters shows that the log cuts at the line end
  // and not at some length.
  EXPECT_NE(log.Text().find("):server refused: " + first + "\n"), std::string::npos);
  EXPECT_EQ(log.Text().find("second line"), std::string::npos);
}

TEST_F(CommentDialogTest, EachWayAReplyCanFailHasItsLogLineAndMessage) {
  struct Case {
    const char* what;
    std::string reply;
    std::string log;  // contains
    std::string box;
  };
  // These replies go straight to ParseReply, so no post is involved and each parsing failure can
  // be told apart by its own log line and box.
  const Case cases[] = {
      {"not XML", "this is not xml <", "xmlCommentary.LoadFromXML() return FALSE; \n",
       "读取接收到的信息失败"},
      {"another root", "<Reply result=\"1\"/>", "xmlCommentary.MoveTo(/Result) return FALSE; \n",
       "接收到的信息中节点信息不正确"},
  };
  for (const Case& c : cases) {
    log.Clear();
    fake.messageBoxes.clear();
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    EXPECT_EQ(dlg.ParseReply(c.reply), 0) << c.what;
    EXPECT_TRUE(log.Contains(c.log)) << c.what << ": " << log.Text();
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.what;
  }
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  // Success rests on the root element and its result. A child with another name and without text
  // or date does not make the reply fail.
  EXPECT_EQ(dlg.ParseReply("<Result result=\"1\"><c username=\"u\"/></Result>"), 1);
}

TEST_F(CommentDialogTest, AFailedPostIsLoggedAndShown) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // The HTML page comes back as a completed transfer with status 200, yet it must end in the same
  // message as a failed post and not in one of ParseReply's. Its unclosed br keeps it from being
  // well-formed XML.
  const Case cases[] = {
      {"no network", [&] { fake.connected = false; }},
      {"transfer failed",
       [&] { fake.httpResponder = [](const std::string&, const std::string&) { return HttpReply{}; }; }},
      {"HTML error page", [&] { server.rawReply = "<html><body>502 Bad Gateway<br></body></html>"; }},
  };
  for (const Case& c : cases) {
    // Puts back the responder that the second case replaces. The resets must come before
    // c.arrange(), or they would undo the failure just set up.
    SetUp();
    server.rawReply.reset();
    fake.connected = true;
    c.arrange();
    log.Clear();
    fake.messageBoxes.clear();
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    EXPECT_EQ(dlg.FetchComments("Q"), 0) << c.what;
    EXPECT_TRUE(log.Contains("Post Error..  \n")) << c.what << ": " << log.Text();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"信息发送没有成功!"}) << c.what;
  }
}

TEST_F(CommentDialogTest, ASentCommentReturnsToPageOneOfTheNewList) {
  server.Fill(30);
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  // Contains spaces, Y and N, the characters whose keys answer the dialog when the focus is
  // outside the comment field.
  const std::string typed = "这道题 的 答案 Y N 有争议";
  Shown after;
  int result = Open(dlg, "Q9", [&](FakeHtmlDialog& d) {
    // Leaving page one first makes the return to it after sending visible.
    EXPECT_TRUE(Click(d, "pageDown"));
    EXPECT_EQ(dlg.m_nCurPage, 2);
    d.Fake().Type("inputComment", CodePageToUtf8(typed));
    // The opening fetch has already raised this counter, so the send is measured against its value
    // now.
    int shownBefore = fake.waitCursorShown;
    EXPECT_TRUE(Click(d, "sendComment"));
    EXPECT_GT(fake.waitCursorShown, shownBefore);
    EXPECT_EQ(fake.waitCursorDepth, 0);
    after = ShownOn(*d.Fake().Doc());
    EXPECT_FALSE(d.Ended());
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(server.requests.size(), 3u);  // list, comment, list again
  const auto& up = server.requests[1];
  EXPECT_EQ(up.method, "up");
  EXPECT_EQ(up.qid, "Q9");
  EXPECT_EQ(up.un, "王五");
  EXPECT_EQ(up.note, typed);
  EXPECT_NE(up.body.find("qid=\"Q9\" method=\"up\" un=\"" + CodePageToUtf8("王五") + "\" note=\"" +
                         CodePageToUtf8(typed) + "\""),
            std::string::npos)
      << up.body;
  EXPECT_EQ(server.requests[2].method, "down");
  EXPECT_EQ(dlg.m_strComment, typed);
  EXPECT_EQ(dlg.m_nCurPage, 1);
  EXPECT_EQ(after.current, "1");
  EXPECT_EQ(after.count, "2");  // 31 comments now
  ASSERT_EQ(after.texts.size(), 20u);
  // Shows that the list was fetched again: the new comment comes from the server's reply and
  // pushes the 30 older ones down by one.
  EXPECT_EQ(after.texts[0], typed);
  EXPECT_EQ(after.headings[0], "用户名：王五 评论日期：2024-06-01 10:00");
  EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(CommentDialogTest, ASendThatCannotGoOrIsRefusedLeavesTheListAndTheField) {
  // Each case breaks the exchange after the dialog is open. The page, the typed text and the page
  // number must all survive so that the user can try again.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    size_t requests;  // after the opening fetch
    std::vector<std::string> boxes;
  };
  // Without a network, sending stops before any request and has its own message, unlike a fetch,
  // which reports a failed post. In the last case the count is 0 because the replaced responder
  // does not pass the request on to server.
  const Case cases[] = {
      {"no network", [&] { fake.connected = false; }, 0, {"无法连接到Internet"}},
      {"refused", [&] { server.refuse = "评论太短"; }, 1, {"Error:\n评论太短"}},
      {"post failed",
       [&] { fake.httpResponder = [](const std::string&, const std::string&) { return HttpReply{}; }; },
       0, {"信息发送没有成功!"}},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.connected = true;
    server.Fill(25);
    // server is shared by all cases; without this the counts would include requests from the
    // earlier ones.
    server.requests.clear();
    fake.messageBoxes.clear();
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    bool reloaded = true;
    std::string field;
    Open(dlg, "Q", [&](FakeHtmlDialog& d) {
      EXPECT_TRUE(Click(d, "pageDown"));
      d.Fake().Type("inputComment", CodePageToUtf8("我的评论"));
      // Run inside the script, after the opening fetch, so that the fetch succeeds and the send
      // alone meets the failure.
      c.arrange();
      const fake::FakeDocument* before = d.Fake().Doc();
      EXPECT_TRUE(Click(d, "sendComment"));
      reloaded = d.Fake().Doc() != before;
      field = d.Fake().Doc()->ById("inputComment")->value;
      EXPECT_FALSE(d.Ended());
      d.CloseBox();
    });
    EXPECT_FALSE(reloaded) << c.what;
    EXPECT_EQ(field, CodePageToUtf8("我的评论")) << c.what;
    EXPECT_EQ(dlg.m_nCurPage, 2) << c.what;
    // The 1 is the opening fetch; a refused send adds one more, giving 2.
    EXPECT_EQ(server.requests.size(), 1 + c.requests) << c.what;
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    EXPECT_EQ(fake.waitCursorDepth, 0);
    EXPECT_EQ(server.comments.size(), 25u);
  }
}

TEST_F(CommentDialogTest, AFetchFailingAfterASuccessfulSendDoesNotReload) {
  server.Fill(3);
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  bool reloaded = true;
  Open(dlg, "Q", [&](FakeHtmlDialog& d) {
    d.Fake().Type("inputComment", "ok");
    // A copy of the working responder, so the replacement can still pass requests to the server.
    auto real = fake.httpResponder;
    int calls = 0;
    // Installed after the opening fetch, so call 1 is the comment going up and call 2 is the new
    // list, which is refused. calls lives in the script's frame, so this responder must not be
    // used after the script returns.
    fake.httpResponder = [&, real](const std::string& url, const std::string& body) {
      if (++calls == 2) return HttpReply{true, {}, {}, 200, "<Result result=\"0\" messeage=\"busy\"/>"};
      return real(url, body);
    };
    const fake::FakeDocument* before = d.Fake().Doc();
    EXPECT_TRUE(Click(d, "sendComment"));
    reloaded = d.Fake().Doc() != before;
    d.CloseBox();
  });
  EXPECT_FALSE(reloaded);
  EXPECT_EQ(server.comments.size(), 4u);  // the comment went in
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error:\nbusy"});
}

TEST_F(CommentDialogTest, YesNoKeysAnswerTheDialogExceptWhileTypingAComment) {
  struct Case {
    const char* focus;  // element with the focus, "" for none
    uint32_t key;
    uint32_t message;
    int result;  // 0: the key goes on to the page
  };
  // 0x59, 0x4E and 0x41 are the key codes of Y, N and A. Space on the focused send button answers
  // the dialog with OK rather than pressing the button. A key release does nothing, and in
  // inputComment all three answer keys go on to the page.
  const Case cases[] = {
      {"", VK_SPACE, WM_KEYDOWN, IDOK},         {"", 0x59, WM_KEYDOWN, IDOK},
      {"", 0x4E, WM_KEYDOWN, IDCANCEL},         {"", 0x41, WM_KEYDOWN, 0},
      {"", VK_SPACE, WM_KEYUP, 0},              {"sendComment", VK_SPACE, WM_KEYDOWN, IDOK},
      {"pageUp", 0x4E, WM_KEYDOWN, IDCANCEL},   {"inputComment", VK_SPACE, WM_KEYDOWN, 0},
      {"inputComment", 0x59, WM_KEYDOWN, 0},    {"inputComment", 0x4E, WM_KEYDOWN, 0},
  };
  server.Fill(2);
  for (const Case& c : cases) {
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    bool swallowed = false;
    int result = Open(dlg, "Q", [&](FakeHtmlDialog& d) {
      if (*c.focus) d.Fake().Doc()->Focus(c.focus);
      swallowed = d.Fake().Key(c.key, c.message);
      // A key that answers must end the dialog at once; otherwise the script closes it, which
      // gives the IDCANCEL expected below for the keys passed on.
      EXPECT_EQ(d.Ended(), c.result != 0);
      if (!d.Ended()) d.CloseBox();
    });
    EXPECT_EQ(swallowed, c.result != 0) << c.focus << " " << c.key;
    EXPECT_EQ(result, c.result ? c.result : IDCANCEL) << c.focus << " " << c.key;
  }
}

namespace {
// Stands in for the frame as receiver of its events, so a posted exit command is noted down
// instead of being carried out.
struct CommandRecorder : FrameEvents {
  std::vector<uint32_t> commands;
  bool OnCommand(uint32_t command) override {
    commands.push_back(command);
    return true;
  }
  void OnClose() override {}
};
}  // namespace

TEST_F(CommentDialogTest, TheExitQuestionClosesAndPostsTheExitCommandOnlyOnOK) {
  // The exam view makes the installation folder current when it starts.
  struct KeepCwd {
    // Restored in the destructor, so the folder is put back even when an ASSERT leaves the test
    // early.
    std::filesystem::path saved = std::filesystem::current_path();
    ~KeepCwd() { std::filesystem::current_path(saved); }
  } keepCwd;
  PaperDocument = std::make_unique<XmlCursor>();
  CMainFrame frame(app);
  ASSERT_TRUE(frame.LoadFrame());
  // app holds a plain pointer to a local object, so it is set back to null before frame goes out
  // of scope.
  app.m_pMainWnd = &frame;
  CommandRecorder recorder;
  frame.Frame()->SetEvents(&recorder);
  fake.Pump();

  struct Case {
    int answer;
    int result;  // 0: the dialog stays open
    std::vector<uint32_t> posted;
  };
  // On cancel the dialog stays open and posts nothing; the script then ends it with ButtonOK,
  // hence IDOK. On OK it ends itself with IDCANCEL and posts the exit command once.
  const Case cases[] = {{IDCANCEL, 0, {}}, {IDOK, IDCANCEL, {ID_APP_EXIT}}};
  for (const Case& c : cases) {
    recorder.commands.clear();
    fake.messageBoxes.clear();
    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    int result = Open(dlg, "Q", [&](FakeHtmlDialog& d) {
      fake.AnswerMessageBoxes({c.answer});
      EXPECT_TRUE(d.Fake().Click("ButtonClose"));
      EXPECT_EQ(d.Ended(), c.result != 0);
      if (!d.Ended()) d.Fake().Click("ButtonOK");
    });
    // The exit command is posted, not sent, so it reaches the recorder when the queue is pumped.
    fake.Pump();
    EXPECT_EQ(result, c.result ? c.result : IDOK);
    ASSERT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_EQ(Utf8ToCodePage(fake.messageBoxes[0].text), "您确定终止本程序吗？");
    EXPECT_EQ(fake.messageBoxes[0].style, MB_OKCANCEL);
    EXPECT_EQ(recorder.commands, c.posted);
  }
  // The real frame gets its events back, so the exit command given next is handled by CMainFrame
  // itself.
  frame.Frame()->SetEvents(&frame);
  // The candidate said yes once: the frame's close that follows asks nothing more.
  fake.messageBoxes.clear();
  frame.OnCommand(ID_APP_EXIT);
  EXPECT_TRUE(fake.messageBoxes.empty());
  EXPECT_TRUE(static_cast<platform::fake::FakeFrame*>(frame.Frame())->destroyed);
  app.m_pMainWnd = nullptr;
  PaperDocument.reset();
}

TEST_F(CommentDialogTest, TheExitQuestionWithoutAMainWindowJustCloses) {
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  // No answer is arranged here, so the fake's own reply to the box applies. IDCANCEL is the result
  // of a yes; with no window to post to, closing is all that follows.
  int result = Open(dlg, "Q", [&](FakeHtmlDialog& d) { EXPECT_TRUE(d.Fake().Click("ButtonClose")); });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(CommentDialogTest, APageThatCannotBeAddressedIsLogged) {
  // With no module path the page address cannot be formed. The failure is logged, and the dialog
  // still runs until it is closed.
  app.m_strPageModulePath.clear();
  CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
  EXPECT_EQ(Open(dlg, "Q", [&](FakeHtmlDialog& d) { d.CloseBox(); }), IDCANCEL);
  EXPECT_TRUE(log.Contains("Load TISHI_COMMENT.HTML 失败.\n")) << log.Text();
}

namespace {

// The commentary exchange as the dialog is handed it: requests recorded, replies given.
struct HandedCommentary : CommentServices {
  std::vector<std::string> requests;  // as the dialog hands them over (code page)
  std::string reply;                  // empty: the post fails
  int exits = 0;
  // text serves both ways: the request comes in and is overwritten with the reply. On failure it
  // is left as it was.
  bool PostCommentary(std::string& text) override {
    requests.push_back(text);
    if (reply.empty()) return false;
    text = reply;
    return true;
  }
  std::string UserName() override { return "赵六"; }
  void RequestExit() override { ++exits; }
};

}  // namespace

// No application object: the fake platform, a page context and the commentary services
// are all the dialog is built from, and all it uses.
TEST(CommentDialogOnItsOwn, UsesOnlyThePagesBoxesAndExchangeItIsHanded) {
  LogCapture log;
  FakePlatform fake;
  CandidateInfo candidate;
  const std::string folder = "/srv/seat";
  std::vector<std::string> boxes;
  int answer = IDOK;
  // The message box function records the text and returns answer, which stays IDOK, so each
  // question put through it gets a yes.
  PageContext pages{fake,
                    [](const std::string& page) { return "res:///lib/res/Resource.dll/" + page; },
                    [&](Window*, const std::string& text, uint32_t) {
                      boxes.push_back(text);
                      return answer;
                    },
                    candidate, folder};
  HandedCommentary services;
  CCommentDlg dlg(pages, services, 103, "TISHI_COMMENT.HTML", nullptr);

  // A failed post is told through the handed message box; the request names the handed user.
  EXPECT_EQ(dlg.FetchComments("Q9"), 0);
  ASSERT_EQ(services.requests.size(), 1u);
  XmlCursor request;
  // Parsed without conversion, unlike in CommentServer: at this boundary the request is still
  // code-page text, not the UTF-8 of the wire.
  ASSERT_TRUE(request.LoadFromXML(services.requests[0]));
  ASSERT_TRUE(request.MoveTo("/Result"));
  EXPECT_EQ(request.GetAttr("qid"), "Q9");
  EXPECT_EQ(request.GetAttr("method"), "down");
  EXPECT_EQ(request.GetAttr("un"), "赵六");
  EXPECT_EQ(boxes, (std::vector<std::string>{"信息发送没有成功!"}));
  EXPECT_TRUE(log.Contains("Post Error..  \n")) << log.Text();

  // A good reply is listed on the page at the handed address; the exit question asks
  // through the handed box, and the yes goes to the handed exit.
  services.reply =
      "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Result result=\"1\"><Comment "
      "username=\"u1\" text=\"评论一\" date=\"2024-06-01\"/></Result>";
  // The dialog needs a good fetch before it is opened. This reply is code-page text under a
  // GB18030 declaration, the form the dialog gets from PostCommentary.
  ASSERT_EQ(dlg.FetchComments("Q9"), 1);
  // Drops the failed-post message, so the comparison after DoModal sees the exit question alone.
  boxes.clear();
  fake.ExpectModal("tishi_comment.html", [&](FakeHtmlDialog& d) {
    EXPECT_EQ(d.Fake().Doc()->GetUrl(), "res:///lib/res/Resource.dll/TISHI_COMMENT.HTML");
    auto comments = d.Fake().Doc()->CallsOf("AddComment");
    // A failing ASSERT inside the lambda leaves the script but not the test itself.
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(Utf8ToCodePage(comments[0].Arg(1)), "评论一");
    EXPECT_TRUE(d.Fake().Click("ButtonClose"));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(boxes, (std::vector<std::string>{"您确定终止本程序吗？"}));
  // One yes leads to exactly one exit request, made through the services and not through a main
  // window.
  EXPECT_EQ(services.exits, 1);
}
