// A page process that dies in the middle of the exam: the view shows the page again from the
// paper in memory and the candidate goes on with every answer kept.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

class ExamRecovery : public ExamFixture {
 protected:
  void Crash() {
    Browser().CrashPage();
    fake.Pump();
  }
  size_t LogCount(const std::string& line) {
    const std::string text = log.Text();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
};

const char* kPrefix = "<span style=\"color:#0054e3;\">第?题</span>&nbsp;";

}  // namespace

TEST_F(ExamRecovery, AQuestionComesBackWithTheMarksOnScreenAndTheSavedAnswers) {
  ToSection(Section("SingAsk", 3));
  Check("radio0");
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q2");
  ASSERT_TRUE(Browser().Click("radio2"));  // clicked, not yet saved
  const size_t entered = LogCount("354:FS_HTML_SING_ASK:\n");
  Crash();
  EXPECT_EQ(PageName(), "choose_danxuan.html");
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  EXPECT_EQ(LastText("SetProblem"), "q2");
  EXPECT_TRUE(Checked("radio2"));
  EXPECT_EQ(View().m_nCurDoCount, 2);
  EXPECT_EQ(LogCount("354:FS_HTML_SING_ASK:\n"), entered);  // the flow did not move
  EXPECT_TRUE(log.Contains("page process ended"));
  EXPECT_EQ(Texts("SetMyName").size(), 1u);
  EXPECT_EQ(LastText("SetCurCount"), U8("当前试题：2"));

  // The candidate goes on: the mark on screen is the one saved.
  Click("xiayiwen");
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0, 2}, "sel"), "1");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 0}, "sel"), "1");
  Click("shangyiwen");
  Click("shangyiwen");
  EXPECT_TRUE(Checked("radio0"));
  EXPECT_EQ(View().m_nCurDoCount, 1);
  EXPECT_TRUE(NothingEscaped());
}

TEST_F(ExamRecovery, ASecondCrashWhileThePageComesBackKeepsTheMarksOnScreen) {
  ToSection(Section("SingAsk", 3));
  Check("radio0");
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q2");
  ASSERT_TRUE(Browser().Click("radio2"));  // clicked, not yet saved
  Browser().CrashPage();
  ASSERT_TRUE(Browser().NavigationPending());
  Browser().CrashPage();  // the page that was to show it again dies too
  fake.Pump();
  EXPECT_EQ(LastText("SetProblem"), "q2");
  EXPECT_TRUE(Checked("radio2"));
  EXPECT_EQ(LogCount("page process ended"), 2u);
  Click("xiayiwen");
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0, 2}, "sel"), "1");
}

TEST_F(ExamRecovery, LetterKeysAndPicturesViewedSurviveTheReload) {
  ToSection("<MulAsk>" + Problem("text=\"q1\"", {Ask("image0=\"AAAA\"", 4)}) + "</MulAsk>" +
            Section("ShareSingAsk", 1));
  Key('A');
  Key('C');
  Key('1');  // the pictures
  ASSERT_TRUE(View().m_bImageViewed);
  Crash();
  EXPECT_TRUE(Checked("checkbox0"));
  EXPECT_FALSE(Checked("checkbox1"));
  EXPECT_TRUE(Checked("checkbox2"));
  EXPECT_TRUE(View().m_bImageViewed);
  Click("xiayiwen");  // no "view the pictures first"
  EXPECT_TRUE(fake.messageBoxes.empty());
  EXPECT_EQ(Attr("/Root/MulAsk", {0, 0, 2}, "sel"), "1");
  EXPECT_EQ(Attr("/Root/MulAsk", {0, 0}, "ViewImged"), "1");
  EXPECT_EQ(State(), FS_HTML_SHARE_SING_ASK);
}

TEST_F(ExamRecovery, TheFirstQuestionOfASectionIsCountedOnce) {
  struct Case {
    bool loaded;  // the crash comes after the page was filled, or while it loads
    const char* problem;
  };
  const Case cases[] = {{true, "q1"}, {false, nullptr}};
  for (const Case& c : cases) {
    frame.reset();
    AnswerAllOK();
    Start(Paper(Section("SingAsk", 2)));
    for (int i = 0; i < 3; ++i) Click("ButtonOK");
    Tick(1000);
    ASSERT_TRUE(Browser().Click("ButtonOK"));  // the notice's prompt says OK
    if (c.loaded) fake.Pump();
    ASSERT_EQ(Browser().NavigationPending(), !c.loaded);
    Crash();
    EXPECT_EQ(View().m_nCurDoCount, 1) << c.loaded;
    EXPECT_FALSE(View().m_bNewSection);
    // Shown before the crash, the prefix went with the first showing.
    EXPECT_EQ(LastText("SetProblem"), c.problem ? std::string(c.problem) : U8(std::string(kPrefix) + "q1"));
    Check("radio0");
    Click("xiayiwen");
    EXPECT_EQ(View().m_nCurDoCount, 2);
  }
}

TEST_F(ExamRecovery, ACrashWhileTheNextQuestionLoadsShowsThatQuestionFromThePaper) {
  ToSection(Section("SingAsk", 3));
  Check("radio1");
  ASSERT_TRUE(Browser().Click("xiayiwen"));
  ASSERT_TRUE(Browser().NavigationPending());
  Crash();
  EXPECT_EQ(LastText("SetProblem"), "q2");
  EXPECT_FALSE(Checked("radio1"));  // the marks of q1 do not follow to q2
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 1}, "sel"), "1");
  EXPECT_EQ(View().m_nCurDoCount, 2);
}

TEST_F(ExamRecovery, EveryOtherPageComesBackAsItWas) {
  // The wait page: its tick is not restarted.
  AnswerAllOK();
  Start(Paper(Section("SingAsk", 1) + Section("SelectMulAsk", 2)));
  for (int i = 0; i < 3; ++i) Click("ButtonOK");
  Tick(500);
  Crash();
  EXPECT_EQ(PageName(), "wait.html");
  EXPECT_EQ(LogCount("343:FS_HTML_WAIT:\n"), 1u);
  Tick(500);
  EXPECT_EQ(State(), FS_HTML_NOTIFY);

  // The notice with its prompt cancelled: the prompt's page is shown again.
  AnswerCancel("tishi_danxuan.html");
  Click("ButtonOK");
  Crash();
  EXPECT_EQ(PageName(), "tishi_danxuan.html");
  EXPECT_EQ(State(), FS_HTML_NOTIFY);

  // The choose page: its questions again.
  Click("ButtonOK");
  Check("radio0");
  Click("xiayiwen");
  ASSERT_EQ(State(), FS_HTML_SELECTING);
  Crash();
  EXPECT_EQ(Texts("AddQuestion"), (std::vector<std::string>{"q1", "q2"}));
  Check("Selectbox1");
  Click("xiayiwen");
  ASSERT_EQ(State(), FS_HTML_SELECT_MUL_ASK);

  // The finish page keeps the figures of its first showing.
  fake.SetClock(fake.Now() + 30 * 60000);
  Click("jiaojuan");
  ASSERT_EQ(State(), FS_HTML_END);
  fake.SetClock(fake.Now() + 50 * 60000);
  Crash();
  EXPECT_EQ(PageName(), "finish.html");
  EXPECT_EQ(LastText("SetUseTime"), U8("已用时间：  30\t 分钟"));
  EXPECT_EQ(LastText("SetDoCount"), U8("已答题数：   1\t   题"));

  // The review, also after confirms past it.
  Click("ButtonOK");
  ASSERT_EQ(State(), FS_HTML_RESULT);
  const size_t tables = Doc()->CallsOf("makeTable").size();
  ASSERT_EQ(tables, 1u);
  Key(platform::VK_SPACE);
  ASSERT_EQ(State(), FS_HTML_RESULT + 1);
  Crash();
  EXPECT_EQ(PageName(), "result.html");
  EXPECT_EQ(Doc()->CallsOf("makeTable").size(), tables);
  EXPECT_EQ(LastText("set_YouRightTD"), U8("正确"));
  EXPECT_TRUE(NothingEscaped());
}

// A question whose page ends three times within a minute comes back with its paper texts as
// plain text, answerable, for as long as it is on screen; the next question is shown as the
// paper has it. Two ends, or three spread over more than a minute, change nothing.
TEST_F(ExamRecovery, AQuestionWhosePageEndsThreeTimesInAMinuteShowsItsTextsAsPlainText) {
  ToSection("<SingAsk>" +
            Problem("text=\"&lt;b&gt;q1&lt;/b&gt;\"", {"<a qid=\"q1\"><o text=\"&lt;i&gt;x&lt;/i&gt;\" isright=\"1\"/><o text=\"y\"/></a>"}) +
            Problem("text=\"&lt;b&gt;q2&lt;/b&gt;\"", {Ask("qid=\"q2\"", 2)}) + "</SingAsk>");
  ASSERT_EQ(LastText("SetProblem"), U8(std::string(kPrefix) + "<b>q1</b>"));
  ASSERT_TRUE(Browser().Click("radio1"));  // clicked, not yet saved
  Crash();
  EXPECT_TRUE(Checked("radio1"));
  Tick(40000);
  Crash();
  EXPECT_EQ(LastText("SetProblem"), "<b>q1</b>");
  EXPECT_TRUE(Checked("radio1"));
  Tick(30000);  // the first end is more than a minute ago
  Crash();
  EXPECT_EQ(LastText("SetProblem"), "<b>q1</b>");
  EXPECT_FALSE(log.Contains("shown as plain text"));
  Tick(1000);
  Crash();  // three within a minute
  EXPECT_TRUE(log.Contains("this question's paper texts are shown as plain text"));
  EXPECT_EQ(LastText("SetProblem"), "&lt;b&gt;q1&lt;/b&gt;");
  EXPECT_EQ(Texts("DoClickradio").front(), "A.&lt;i&gt;x&lt;/i&gt;");
  EXPECT_TRUE(Checked("radio1"));  // the mark on screen is kept
  Crash();  // still plain while it is on screen
  EXPECT_EQ(LastText("SetProblem"), "&lt;b&gt;q1&lt;/b&gt;");
  // Answered and left: the answer is kept, the next question is shown as it is.
  ASSERT_TRUE(Browser().Click("radio0"));
  Click("xiayiwen");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 0}, "sel"), "1");
  EXPECT_EQ(LastText("SetProblem"), "<b>q2</b>");
}

// Paper texts reach the pages only as the library's cleaner page gives them back; a text it
// cannot clean is shown as plain text, and the log says so once.
TEST_F(ExamRecovery, PaperTextsReachThePagesOnlyAsTheCleanerPageGivesThemBack) {
  bool cleanerAnswers = true;
  fake.cleaner = [&](const std::string& html) -> std::optional<std::string> {
    if (!cleanerAnswers) return std::nullopt;
    return "[" + html + "]";
  };
  ToSection("<SingAsk>" +
            Problem("text=\"&lt;b&gt;q1&lt;/b&gt;\"", {"<a qid=\"q1\"><o text=\"&lt;i&gt;x&lt;/i&gt;\" isright=\"1\"/><o text=\"y\"/></a>"}) +
            Problem("text=\"&lt;b&gt;q2&lt;/b&gt;\"", {"<a qid=\"q2\"><o text=\"&lt;i&gt;z&lt;/i&gt;\" isright=\"1\"/><o text=\"w\"/></a>"}) +
            "</SingAsk>");
  // The client's own prefix is not paper text; the paper's texts are cleaned, as UTF-8.
  EXPECT_EQ(LastText("SetProblem"), U8(std::string(kPrefix) + "[<b>q1</b>]"));
  EXPECT_EQ(Texts("DoClickradio"), (std::vector<std::string>{"A.[<i>x</i>]", "B.[y]"}));
  ASSERT_FALSE(fake.cleaned.empty());
  for (const auto& [page, html] : fake.cleaned) {
    EXPECT_EQ(page.substr(page.size() - std::string("/cleaner.html").size()), "/cleaner.html") << page;
    EXPECT_EQ(html.find('['), std::string::npos) << html;
  }
  EXPECT_FALSE(log.Contains("could not be made safe"));

  cleanerAnswers = false;
  Check("radio0");
  Click("xiayiwen");
  EXPECT_EQ(LastText("SetProblem"), "&lt;b&gt;q2&lt;/b&gt;");
  EXPECT_EQ(Texts("DoClickradio"), (std::vector<std::string>{"A.&lt;i&gt;z&lt;/i&gt;", "B.w"}));
  EXPECT_EQ(LogCount("paper markup could not be made safe; paper texts are shown as plain text"), 1u);
}
