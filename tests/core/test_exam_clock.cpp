// The exam clock, the progress texts of the question pages and the finish page's figures.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

class ExamClock : public ExamFixture {};

}  // namespace

TEST_F(ExamClock, RemainingTimeAndTimeProgressInWholeMinutes) {
  ToSection(Section("SingAsk", 3));
  ASSERT_EQ(State(), FS_HTML_SING_ASK);
  EXPECT_EQ(LastText("SetAllTime"), U8("考试时间：120分钟"));
  EXPECT_EQ(LastText("SetAllCount"), U8("试题总数：3"));
  struct Case {
    uint64_t elapsedMs;  // since the wait page's tick
    int leave;
    const char* timeProgress;
  };
  const Case cases[] = {
      {59999, 120, "0"},   {60000, 119, "0"},     {3600000, 60, "50"},
      {7199999, 1, "99"},  {7200000, 0, "100"},   {7800000, 0, "100"},
  };
  uint64_t at = 0;
  for (const Case& c : cases) {
    fake.SetClock(fake.Now() + (c.elapsedMs - at));  // no tick on the way
    at = c.elapsedMs;
    View().UpdateProgress();  // as a tick would, at exactly this moment
    EXPECT_EQ(LastText("SetLeaveTime"), U8(Printf("剩余时间：%d分钟", c.leave))) << c.elapsedMs;
    EXPECT_EQ(LastText("setLeftProcess"), c.timeProgress) << c.elapsedMs;
    EXPECT_EQ(View().m_nLeaveTime, static_cast<unsigned>(c.leave));
  }
  // Out of time nothing else happens: the candidate is still on the question.
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  EXPECT_TRUE(fake.TimerRunning(1));
}

TEST_F(ExamClock, TheTickCounterMayWrapDuringTheExam) {
  fake.SetClock((uint64_t{1} << 32) - 30000);
  ToSection(Section("SingAsk", 1));
  Tick(90000);  // across the wrap
  EXPECT_LT(fake.GetTickCount(), View().m_dwStartTick);
  EXPECT_EQ(LastText("SetLeaveTime"), U8("剩余时间：119分钟"));
}

TEST_F(ExamClock, TheClockRunsFromTheNoticeAndTicksBehindDialogs) {
  ToSection(Section("SingAsk", 2));
  const uint32_t started = View().m_dwStartTick;
  // The notice's prompt took no time here; the clock started with the wait page's tick.
  EXPECT_EQ(fake.GetTickCount(), started);
  fake.ExpectModal("help.html", [&](FakeHtmlDialog& d) {
    fake.AdvanceClock(120000);  // two minutes on the help page
    d.Fake().Click("ButtonOK");
  });
  Key('3');
  EXPECT_EQ(fake.modalPages.back(), "help.html");
  EXPECT_EQ(LastText("SetLeaveTime"), U8("剩余时间：118分钟"));
  EXPECT_EQ(LastText("SetCurCount"), U8("当前试题：1"));
}

TEST_F(ExamClock, AnsweredProgressCountsProblemsAsTheyAreCommitted) {
  ToSection(Section("SingAsk", 3));
  EXPECT_EQ(LastText("setRightProcess"), "0");
  Check("radio0");
  Click("xiayiwen");
  EXPECT_EQ(LastText("setRightProcess"), "33");
  EXPECT_EQ(LastText("SetCurCount"), U8("当前试题：2"));
}

TEST_F(ExamClock, AnsweredProblemsByTheFlagsOfThePaper) {
  const std::string done = "do=\"1\"";
  const std::string share3 =
      Problem("", {Ask(done, 2), Ask(done, 2), Ask(done, 2)});
  const std::string share2 = Problem("", {Ask(done, 2), Ask("", 2), Ask(done, 2)});
  struct Case {
    std::string body;
    int answered;
  };
  const Case cases[] = {
      // The first ask decides in single and multiple choice.
      {"<SingAsk>" + Problem("", {Ask(done, 2)}) + Problem("", {Ask("", 2), Ask(done, 2)}) +
           "</SingAsk><MulAsk>" + Problem("", {Ask(done, 2)}) + "</MulAsk>",
       2},
      {"<ShareSingAsk>" + share2 + "</ShareSingAsk>", 0},
      {"<ShareSingAsk>" + share3 + share2 + "<p/></ShareSingAsk>", 1},
      // No multiple-choice section: single choice and shared stem only.
      {"<SingAsk>" + Problem("", {Ask(done, 2)}) + "</SingAsk><ShareSingAsk>" + share3 +
           "</ShareSingAsk>",
       2},
      // Choose-to-answer problems never count.
      {"<SelectMulAsk>" + Problem("check=\"1\"", {Ask(done, 2)}) + "</SelectMulAsk>", 0},
      {"<SingAsk>" + Problem("", {Ask("do=\"TRUE\"", 2)}) + "</SingAsk>", 0},
  };
  for (const Case& c : cases) {
    LoadPaper(Paper(c.body));
    CExamView view(app.Pages(), app, [] { return PaperDocument.get(); });
    EXPECT_EQ(view.CountAnsweredProblems(), c.answered) << c.body;
  }
}

TEST_F(ExamClock, TheFinishPageReportsTimeAndAnswerFigures) {
  struct Case {
    uint64_t minutes;
    int used, added, leave;
  };
  const Case cases[] = {{130, 130, 10, 0}, {30, 30, 0, 90}, {120, 120, 0, 0}};
  for (const Case& c : cases) {
    frame.reset();
    ToSection(Section("SingAsk", 2) + Section("SelectMulAsk", 1));
    Check("radio0");
    Click("xiayiwen");
    fake.SetClock(fake.Now() + c.minutes * 60000);
    Click("jiaojuan");
    ASSERT_EQ(PageName(), "finish.html");
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"SetAllTime", Printf("标准时间：%4d\t 分钟", 120)},
        {"SetAddTime", Printf("考试延时：%4d\t 分钟", c.added)},
        {"SetUseTime", Printf("已用时间：%4d\t 分钟", c.used)},
        {"SetLeaveTime", Printf("剩余时间：%4d\t 分钟", c.leave)},
        // One of two single-choice problems answered; the choose-to-answer one is unanswered.
        {"SetDoCount", Printf("已答题数：%4d\t   题", 1)},
        {"SetLeaveCount", Printf("未答题数：%4d\t   题", 2)},
    };
    std::vector<std::string> order;
    for (const auto& call : Doc()->Calls())
      if (call.function != "SetMyName") order.push_back(call.function);
    ASSERT_EQ(order.size(), expected.size()) << c.minutes;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(order[i], expected[i].first);
      EXPECT_EQ(LastText(expected[i].first), U8(expected[i].second)) << c.minutes;
    }
    EXPECT_EQ(View().m_nAddTime, static_cast<unsigned>(c.added));
  }
  // Right-aligned in four places.
  EXPECT_EQ(LastText("SetUseTime"), U8("已用时间： 120\t 分钟"));
}

TEST_F(ExamClock, ChooseToAnswerPagesKeepTheTextsShownLast) {
  ToSection("<SelectMulAsk>" + Problem("check=\"1\"", {Ask("", 2)}) + "</SelectMulAsk>");
  ASSERT_EQ(State(), FS_HTML_SELECT_MUL_ASK);
  // Its page shares the shared-stem page, but nothing of the clock reaches it.
  Tick(5000);
  EXPECT_TRUE(Doc()->CallsOf("SetLeaveTime").empty());
  EXPECT_TRUE(Doc()->CallsOf("setRightProcess").empty());
}

TEST_F(ExamClock, APaperWithoutProblemsStillGetsAWholeNumber) {
  // Nothing answered of nothing shows 0, not a division by zero.
  ToSection(Section("SingAsk", 1));
  View().m_nAllCount = 0;
  View().UpdateProgress();
  EXPECT_EQ(LastText("setRightProcess"), "0");
}

TEST_F(ExamClock, PercentagesAreExactWholeNumbers) {
  // 29 of 100 minutes and 29 of 50 problems: a binary fraction lands a hair below the whole
  // number and would show one less.
  ToSection(Section("SingAsk", 50), "time=\"100\"");
  ASSERT_EQ(State(), FS_HTML_SING_ASK);
  struct Case {
    uint64_t elapsedMs;
    int answered;
    const char* timeProgress;
    const char* answeredProgress;
  };
  const Case cases[] = {{29 * 60000, 29, "29", "58"},
                        {57 * 60000, 1, "57", "2"},
                        {58 * 60000 + 59999, 7, "58", "14"}};
  uint64_t at = 0;
  for (const Case& c : cases) {
    fake.SetClock(fake.Now() + (c.elapsedMs - at));
    at = c.elapsedMs;
    for (int i = 0; i < 50; ++i) {
      XmlCursor ask = *PaperDocument;
      ASSERT_TRUE(ask.MoveTo("/Root/SingAsk"));
      ASSERT_TRUE(ask.MoveToFirstChild());
      for (int k = 0; k < i; ++k) ASSERT_TRUE(ask.MoveToNext());
      ASSERT_TRUE(ask.MoveToFirstChild());
      ask.SetAttrBool("do", i < c.answered ? 1 : 0, true);
    }
    View().UpdateProgress();
    EXPECT_EQ(LastText("setLeftProcess"), c.timeProgress) << c.elapsedMs;
    EXPECT_EQ(LastText("setRightProcess"), c.answeredProgress) << c.answered;
  }
}
