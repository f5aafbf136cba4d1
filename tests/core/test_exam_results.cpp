// The end of the exam: the result review's tables, verdicts and option lines, and the
// commentary buttons on it.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

class ExamResults : public ExamFixture {
 protected:
  // Hands in on the first question (nothing marked there) and opens the review.
  void ToReview(const std::string& body) {
    ToSection(body);
    Click("jiaojuan");
    ASSERT_EQ(PageName(), "finish.html");
    Click("ButtonOK");
    ASSERT_EQ(State(), FS_HTML_RESULT);
    ASSERT_EQ(PageName(), "result.html");
  }
  // The review page's calls, one table per "makeTable", as "function:text" lines.
  std::vector<std::vector<std::string>> Tables() {
    std::vector<std::vector<std::string>> tables;
    for (const auto& call : Doc()->Calls()) {
      if (call.function == "SetMyName") continue;
      if (call.function == "makeTable") tables.emplace_back();
      if (tables.empty()) tables.emplace_back();
      tables.back().push_back(call.function + ":" + call.Arg(0));
    }
    return tables;
  }
  static std::vector<std::string> Lines(std::vector<std::string> lines) {
    for (auto& line : lines) line = U8(line);
    return lines;
  }
};

// A multiple-choice ask with right options A and C.
std::string MulAsk(const std::string& attrs, const std::string& sel) {
  std::string xml = "<a qid=\"m\" " + attrs + ">";
  for (int i = 0; i < 3; ++i)
    xml += Printf("<o text=\"t%d\"%s%s/>", i, i != 1 ? " isright=\"1\"" : "",
                  sel.find(static_cast<char>('A' + i)) != std::string::npos ? " sel=\"1\"" : "");
  return xml + "</a>";
}

}  // namespace

TEST_F(ExamResults, OneTablePerAskNumberedAcrossTheSections) {
  const std::string share =
      "<ShareSingAsk>" +
      Problem("text=\"stem\"",
              {Ask("text=\"k1\" qid=\"x1\"", 2), Ask("text=\"k2\"", 2), Ask("text=\"k3\"", 2)}) +
      "</ShareSingAsk>";
  ToReview(Section("SingAsk", 2, "s") + Section("MulAsk", 1, "m") + share +
           Section("SelectMulAsk", 2, "c"));
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 6u);  // choose-to-answer problems are not reviewed
  const char* questions[] = {"s1", "s2", "m1", "k1", "k2", "k3"};
  const char* ids[] = {"s1", "s2", "m1", "x1", "noQuestionID", "noQuestionID"};
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_GE(tables[i].size(), 5u);
    EXPECT_EQ(tables[i][0], std::string("makeTable:") + ids[i]);
    EXPECT_EQ(tables[i][1], U8(Printf("set_titleProblem:第%zu题", i + 1)));
    EXPECT_EQ(tables[i][2], i < 3 ? "set_tiGan: " : "set_tiGan:stem");
    EXPECT_EQ(tables[i][3], std::string("set_tiWen:") + questions[i]);
  }
  // Each ask ends with the two closing blanks.
  EXPECT_EQ(tables[5].back(), "set_rightOption: ");
  EXPECT_EQ(tables[5][tables[5].size() - 2], "set_selOption: ");
  EXPECT_TRUE(fake.waitCursorShown > 0 && fake.waitCursorDepth == 0);
}

TEST_F(ExamResults, VerdictsAndOptionLinesOfAMultipleChoiceAsk) {
  struct Case {
    const char* attrs;
    const char* sel;
    std::vector<std::string> table;  // after title, stem and question
  };
  const Case cases[] = {
      {"do=\"1\"", "A",
       {"set_YouRightTD:正确", "set_canSelOption:A.t0", "set_selOption:A ", "set_rightOption:A ",
        "set_canSelOption:B.t1", "set_canSelOption:C.t2", "set_rightOption:C ",
        "set_selOption: ", "set_rightOption: "}},
      {"do=\"1\"", "AB",
       {"set_YouErrorTD:错误", "set_canSelOption:A.t0", "set_selOption:A ", "set_rightOption:A ",
        "set_canSelOption:B.t1", "set_selOption:B ", "set_canSelOption:C.t2",
        "set_rightOption:C ", "set_selOption: ", "set_rightOption: "}},
      // Marked but never committed: wrong, with its marks still listed.
      {"", "C",
       {"set_YouErrorTD:错误", "set_canSelOption:A.t0", "set_rightOption:A ",
        "set_canSelOption:B.t1", "set_canSelOption:C.t2", "set_selOption:C ",
        "set_rightOption:C ", "set_selOption: ", "set_rightOption: "}},
      // Committed with nothing chosen counts as right.
      {"do=\"1\"", "",
       {"set_YouRightTD:正确", "set_canSelOption:A.t0", "set_rightOption:A ",
        "set_canSelOption:B.t1", "set_canSelOption:C.t2", "set_rightOption:C ",
        "set_selOption: ", "set_rightOption: "}},
  };
  for (const Case& c : cases) {
    frame.reset();
    ToReview(Section("SingAsk", 1) + "<MulAsk>" + Problem("text=\"m\"", {MulAsk(c.attrs, c.sel)}) +
             "</MulAsk>");
    const auto tables = Tables();
    ASSERT_EQ(tables.size(), 2u);
    std::vector<std::string> rest(tables[1].begin() + 4, tables[1].end());
    EXPECT_EQ(rest, Lines(c.table)) << c.attrs << " " << c.sel;
  }
}

TEST_F(ExamResults, AnswersGivenOnThePagesAreReviewed) {
  ToSection(Section("SingAsk", 2) + Section("MulAsk", 1));
  Check("radio0");  // right
  Click("xiayiwen");
  Check("radio1");  // wrong
  Click("xiayiwen");
  Check("checkbox0");
  Check("checkbox2");  // one right, one wrong
  Click("jiaojuan");
  Click("ButtonOK");
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0][4], U8("set_YouRightTD:正确"));
  EXPECT_EQ(tables[1][4], U8("set_YouErrorTD:错误"));
  EXPECT_EQ(tables[2][4], U8("set_YouErrorTD:错误"));  // committed on hand-in, B not right
}

TEST_F(ExamResults, WithoutMultipleChoiceTheSharedStemFollowsTheSingleChoiceNumbers) {
  ToReview(Section("SingAsk", 1) + "<ShareSingAsk>" +
           Problem("text=\"st\"", {Ask("text=\"a\"", 1), Ask("text=\"b\"", 1)}) +
           "</ShareSingAsk>");
  const auto tables = Tables();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[1][1], U8("set_titleProblem:第2题"));
  EXPECT_EQ(tables[2][1], U8("set_titleProblem:第3题"));
  EXPECT_EQ(tables[2][3], "set_tiWen:b");
}

TEST_F(ExamResults, CommentaryButtonsNeedAConnectionAndAQuestionId) {
  ToReview(Section("SingAsk", 1, "qa") + "<MulAsk>" +
           Problem("text=\"m\"", {"<a><o/><o/></a>"}) + "</MulAsk>");
  // The first table's buttons are named "qa1"; the second table has no id.
  auto buttons = Doc()->AllById("viewCommentary");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[1]->name, "noQuestionID");

  struct Case {
    bool connected;
    int button;
    const char* box;  // message box text, "" when the commentary dialog is asked
  };
  const Case cases[] = {
      {false, 0, "无法连接到Internet"},
      {true, 1, "Question ID 不存在.\n请重新下载试题."},
      {true, 0, ""},
  };
  app.m_pXmlHttp = std::make_unique<XmlHttpRequest>(fake);
  app.m_strCommentaryUrl = "http://127.0.0.1:8080/commentary";
  fake.httpResponder = [](const std::string&, const std::string&) {
    return platform::HttpReply{true, "", "", 200, "<Result result=\"1\"/>"};
  };
  for (const Case& c : cases) {
    fake.connected = c.connected;
    fake.messageBoxes.clear();
    fake.httpRequests.clear();
    fake.modalPages.clear();
    ASSERT_TRUE(Browser().ClickElement(Doc()->AllById("viewCommentary")[c.button]));
    fake.Pump();
    if (*c.box) {
      ASSERT_EQ(fake.messageBoxes.size(), 1u) << c.box;
      EXPECT_EQ(fake.messageBoxes[0].text, U8(c.box));
      EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_OK);
      EXPECT_TRUE(fake.httpRequests.empty());
      EXPECT_TRUE(fake.modalPages.empty());
    } else {
      ASSERT_EQ(fake.httpRequests.size(), 1u);
      EXPECT_NE(fake.httpRequests[0].second.find("qa1"), std::string::npos);
      EXPECT_EQ(fake.modalPages, std::vector<std::string>{"tishi_comment.html"});
    }
  }
  EXPECT_TRUE(log.Contains("Error:(noQuestionID) Question ID 不存在.\n"));

  // Sending goes the same way: the id is checked before anything is posted.
  fake.httpRequests.clear();
  ASSERT_TRUE(Browser().ClickElement(Doc()->AllById("sendCommentary")[1]));
  EXPECT_TRUE(fake.httpRequests.empty());
  // An element that is not an input has no id.
  fake.messageBoxes.clear();
  auto div = std::make_shared<platform::fake::FakeElement>();
  div->name = "qa1";
  View().OnViewCommentary(div);
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, U8("Question ID 不存在.\n请重新下载试题."));
}
