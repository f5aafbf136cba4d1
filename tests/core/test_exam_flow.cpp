// The exam's page flow: states, pages, log lines and the transitions between them.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

// Walks the exam view through its states, from login, seat and notes over the wait page and the
// notice to the question sections, the finish page and the result. Clicks, keys and clock ticks
// drive it, and the tests read back the state, the page shown, the log and the paper in memory.
// Entering a question section from the notice or from another section goes through a modal prompt:
// OK moves on, Cancel keeps the state. Replies to prompts are therefore arranged before the action
// that opens them. Tests with several rows drop the old frame before starting the next one.
class ExamFlow : public ExamFixture {};

// Has all four kinds of section. The shared-stem problem holds two asks under one stem, and the
// last argument of Section is the prefix of the problem texts, as in "s1".
const std::string kSmallPaper =
    Paper(Section("SingAsk", 2, "s") + Section("MulAsk", 1, "m") +
          "<ShareSingAsk>" +
          Problem("text=\"stem\"", {Ask("text=\"k1\"", 3), Ask("text=\"k2\"", 3)}) +
          "</ShareSingAsk>\n" + Section("SelectMulAsk", 2, "c"));

}  // namespace

TEST_F(ExamFlow, FromLoginToTheNoticeWithTheLogLinesInOrder) {
  Start(kSmallPaper);
  EXPECT_EQ(PageName(), "login.html");
  EXPECT_EQ(State(), FS_HTML_START);
  EXPECT_EQ(log.Text(), "334:FS_HTML_START:\n");
  // The timer is started by the wait page, so it must not run during login.
  EXPECT_FALSE(fake.TimerRunning(1));

  Click("ButtonOK");
  EXPECT_EQ(PageName(), "site.html");
  Key(platform::VK_SPACE);  // the confirm key
  EXPECT_EQ(PageName(), "person_notes.html");
  EXPECT_EQ(Texts("AddInfoMsg").size(), 11u);
  Key('Y');
  EXPECT_EQ(PageName(), "wait.html");
  EXPECT_TRUE(fake.TimerRunning(1));
  EXPECT_EQ(View().m_nTimerID, 1u);

  // Confirm does nothing on the wait page; its first tick, a second later, moves on.
  Key(platform::VK_SPACE);
  EXPECT_EQ(State(), FS_HTML_WAIT);
  Tick(999);
  EXPECT_EQ(State(), FS_HTML_WAIT);
  Tick(1);
  EXPECT_EQ(State(), FS_HTML_NOTIFY);
  EXPECT_EQ(PageName(), "tishi.html");
  EXPECT_EQ(View().m_dwStartTick, fake.GetTickCount());  // the exam clock starts here
  EXPECT_EQ(log.Text(),
            "334:FS_HTML_START:\n337:FS_HTML_SEAT:\n340:FS_HTML_INFO:\n343:FS_HTML_WAIT:\n"
            "348:FS_HTML_NOTIFY:\n");
  // From the wait page on, every page carries the candidate's summary line.
  EXPECT_EQ(Texts("SetMyName").size(), 1u);
}

TEST_F(ExamFlow, TheNoticePromptFirstShowsItsPageInTheViewAndCancelKeepsTheState) {
  Start(kSmallPaper);
  // Three confirmations lead over login, seat and notes to the wait page; the tick of 1000 ms then
  // brings up the notice.
  for (int i = 0; i < 3; ++i) Click("ButtonOK");
  Tick(1000);
  AnswerCancel("tishi_danxuan.html");
  Key(platform::VK_SPACE);
  EXPECT_EQ(fake.modalPages, std::vector<std::string>{"tishi_danxuan.html"});
  // After the cancel the view itself shows the prompt's page although the state is still the
  // notice, so page name and state have to be checked separately.
  EXPECT_EQ(PageName(), "tishi_danxuan.html");
  EXPECT_EQ(State(), FS_HTML_NOTIFY);

  // The same key opens the prompt again, which shows that a cancel does not block a later attempt.
  AnswerOK("tishi_danxuan.html");
  Key(platform::VK_SPACE);
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  EXPECT_EQ(PageName(), "choose_danxuan.html");
  EXPECT_TRUE(log.Contains("354:FS_HTML_SING_ASK:\n"));
}

TEST_F(ExamFlow, SectionsRunInTheirFixedOrderThroughEveryPromptToTheResult) {
  // The file lists the sections backwards; the exam still starts with single choice.
  const std::string paper =
      Paper(Section("SelectMulAsk", 1, "c") + Section("ShareSingAsk", 1, "h") +
            Section("MulAsk", 1, "m") + Section("SingAsk", 1, "s"));
  ToFirstQuestion(paper);
  // Later prompts are answered with OK, so one click on the next button is enough to cross into
  // the following section.
  AnswerAllOK();
  EXPECT_EQ(LastText("SetProblem"), U8("<span style=\"color:#0054e3;\">第?题</span>&nbsp;s1"));

  struct Step {
    const char* check;  // box to tick before next
    int state;          // state after next
    const char* page;
  };
  // With one problem in each section, the next button leaves the section at once. The third step
  // ends on the choose page, not on a question.
  const Step steps[] = {
      {"radio0", FS_HTML_MUL_ASK, "choose_duoxuan.html"},
      {"checkbox0", FS_HTML_SHARE_SING_ASK, "gongyong_duoxuan.html"},
      {"radio1", FS_HTML_SELECTING, "choose_question.html"},
  };
  for (const Step& step : steps) {
    Check(step.check);
    // A multiple-choice ask is committed from two marks on, so a second box is ticked; the other
    // kinds of section need one.
    if (std::string(step.check) == "checkbox0") Check("checkbox1");
    Click("xiayiwen");
    EXPECT_EQ(State(), step.state) << step.check;
    EXPECT_EQ(PageName(), step.page);
  }
  Check("Selectbox0");
  Click("xiayiwen");
  EXPECT_EQ(State(), FS_HTML_SELECT_MUL_ASK);
  EXPECT_EQ(PageName(), "gongyong_duoxuan.html");
  Check("checkbox2");
  Click("xiayiwen");  // last chosen ask: the hand-in confirmation
  EXPECT_EQ(State(), FS_HTML_END);
  EXPECT_EQ(PageName(), "finish.html");
  Click("ButtonOK");
  EXPECT_EQ(State(), FS_HTML_RESULT);
  EXPECT_EQ(PageName(), "result.html");
  // Four section prompts and the hand-in confirmation. Going from the choose page to its
  // questions, and from the finish page to the result, opens no dialog.
  EXPECT_EQ(fake.modalPages,
            (std::vector<std::string>{"tishi_danxuan.html", "tishi_duoxuan.html",
                                      "tishi_gongyong.html", "tishi_anli.html",
                                      "jiaojuan_ye_no.html"}));
  // The choose-to-answer section logs its own number with the shared-stem text.
  const std::string text = log.Text();
  // The shared-stem text occurs twice, told apart by its numbers 366 and 382.
  const char* order[] = {"354:FS_HTML_SING_ASK:\n",       "360:FS_HTML_MUL_ASK:\n",
                         "366:FS_HTML_SHARE_SING_ASK:\n", "376:FS_HTML_SELECTING:\n",
                         "382:FS_HTML_SHARE_SING_ASK:\n", "386:FS_HTML_END:\n"};
  size_t at = 0;
  for (const char* line : order) {
    // Searching from the previous hit makes the order count: a line logged too early is not found
    // any more.
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }

  // Confirm on the result page only counts on, with nothing shown or logged.
  const std::string before = log.Text();
  Key(platform::VK_SPACE);
  Key(platform::VK_SPACE);
  EXPECT_EQ(State(), FS_HTML_RESULT + 2);
  EXPECT_EQ(PageName(), "result.html");
  // The state has moved on by two, but no page load may have been started for it.
  EXPECT_FALSE(Browser().NavigationPending());
  EXPECT_EQ(log.Text(), before);
  EXPECT_TRUE(NothingEscaped());
}

TEST_F(ExamFlow, PaperAttributesGiveTheExamTimeAndThePracticeFlag) {
  struct Case {
    const char* attrs;
    unsigned int time;
    bool practice;
  };
  // Zero, a missing attribute and text without a number fall back to 120 minutes. Leading blanks
  // and trailing text are tolerated, so " 45min" gives 45. Of the values tried, only "1" sets the
  // practice flag; "true" does not.
  const Case cases[] = {
      {"time=\"0\"", 120, false},          {"", 120, false},
      {"time=\"abc\"", 120, false},        {"time=\"90\"", 90, false},
      {"time=\" 45min\"", 45, false},      {"time=\"30\" continue=\"1\"", 30, true},
      {"continue=\"true\"", 120, false},   {"continue=\"0\"", 120, false},
  };
  for (const Case& c : cases) {
    frame.reset();
    Start(Paper(Section("SingAsk", 1), c.attrs));
    EXPECT_EQ(View().m_nAllTime, c.time) << c.attrs;
    EXPECT_EQ(View().m_bContinue, c.practice) << c.attrs;
  }
}

TEST_F(ExamFlow, TheProblemCountAddsTheSectionsThatThePaperHas) {
  Start(Paper(Section("SingAsk", 5) + Section("ShareSingAsk", 3) + Section("SelectMulAsk", 2)));
  // 5 + 3 + 2 = 10; the missing multiple-choice section adds nothing. The stored count and a fresh
  // count must agree.
  EXPECT_EQ(View().m_nAllCount, 10);
  EXPECT_EQ(View().CountAllProblems(), 10);
}

TEST_F(ExamFlow, MissingOrEmptySectionsAreLoggedAndPassedOverByTheirPrompt) {
  struct Case {
    std::string mulSection;
    std::string logLine;
  };
  // An absent section and an empty one take different branches, seen by their log lines, but have
  // the same effect on the flow.
  const Case cases[] = {
      {"", "ChildView(1675):没有多选题.\n"},
      {"<MulAsk/>\n", "ChildView(1707):Paper Count <=0.\n"},
  };
  for (const Case& c : cases) {
    frame.reset();
    fake.modalPages.clear();
    ToFirstQuestion(Paper(Section("SingAsk", 1) + c.mulSection + Section("ShareSingAsk", 1)));
    // The first reply lets the flow into the multiple-choice section, which has nothing to show.
    // The second holds it there, so that the state in between can be seen.
    AnswerOK("tishi_duoxuan.html");
    AnswerCancel("tishi_gongyong.html");
    Check("radio0");
    Click("xiayiwen");
    // The multiple-choice page loads, finds nothing and asks for the next section at once.
    EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
    EXPECT_EQ(fake.modalPages.back(), "tishi_gongyong.html");
    EXPECT_EQ(State(), FS_HTML_MUL_ASK);  // cancelled: the state stays

    AnswerOK("tishi_gongyong.html");
    // The page of the empty section still accepts its button, which asks for the next section
    // again.
    Click("ButtonOK");
    EXPECT_EQ(State(), FS_HTML_SHARE_SING_ASK);
    EXPECT_EQ(LastText("SetProblem"), U8("<span style=\"color:#0054e3;\">第?题</span>&nbsp;q1"));
    // One single-choice question and this one make 2; the section passed over did not raise the
    // question number.
    EXPECT_EQ(View().m_nCurDoCount, 2);
  }
  EXPECT_TRUE(NothingEscaped());
}

TEST_F(ExamFlow, ProblemsWithoutAsksAndAsksWithoutOptionsEndTheirSection) {
  struct Case {
    std::string problem;
    const char* box;
    const char* logLine;
  };
  const Case cases[] = {
      {"<p text=\"empty\"/>", "找不到ask", "ChildView(1739):找不到ask.\n"},
      {"<p text=\"x\"><a/></p>", "找不到Option", "ChildView(1755):找不到Option.\n"},
  };
  for (const Case& c : cases) {
    frame.reset();
    // Boxes of the previous row must go, as exactly one is expected for this one.
    fake.messageBoxes.clear();
    // Arranged before the exam starts, because the broken problem ends its section as soon as it
    // is loaded and the next prompt follows at once.
    AnswerOK("tishi_duoxuan.html");
    ToFirstQuestion(Paper("<SingAsk>" + c.problem + "</SingAsk>" + Section("MulAsk", 1)));
    ASSERT_EQ(fake.messageBoxes.size(), 1u) << c.box;
    EXPECT_EQ(fake.messageBoxes[0].text, U8(c.box));
    EXPECT_EQ(fake.messageBoxes[0].caption, "Tarnwell");
    EXPECT_TRUE(log.Contains(c.logLine));
    EXPECT_EQ(State(), FS_HTML_MUL_ASK);
    EXPECT_EQ(View().m_nCurDoCount, 1);  // only the multiple-choice question counted
  }
}

TEST_F(ExamFlow, ConfirmActsOnlyOutsideTheWaitTheFirstThreeSectionsAndTheFinish) {
  Start(kSmallPaper);
  struct Case {
    int state;
    bool acts;
  };
  const Case cases[] = {
      {FS_HTML_START, true},          {FS_HTML_SEAT, true},
      {FS_HTML_INFO, true},           {FS_HTML_WAIT, false},
      {FS_HTML_NOTIFY, true},         {FS_HTML_SING_ASK, false},
      {FS_HTML_MUL_ASK, false},       {FS_HTML_SHARE_SING_ASK, false},
      {FS_HTML_SELECTING, true},      {FS_HTML_SELECT_MUL_ASK, true},
      {FS_HTML_END, false},           {FS_HTML_RESULT, true},
  };
  for (const Case& c : cases) {
    // The state is set directly instead of walking there, so the page on screen need not belong to
    // it. Readiness is set by hand too.
    View().m_nState = c.state;
    View().m_bPageReady = true;
    const size_t modals = fake.modalPages.size();
    // The command reports true in all the states listed, also where it does nothing; the return
    // value therefore cannot tell whether it acted.
    EXPECT_TRUE(View().OnCommand(1));
    fake.Pump();
    // Acting means ButtonOK's action: a prompt, or the next state.
    const bool acted = fake.modalPages.size() != modals || State() != c.state;
    EXPECT_EQ(acted, c.acts) << "state " << c.state;
  }
}

TEST_F(ExamFlow, ConfirmOnTheChoosePageStartsWithWhatThePaperHasChosen) {
  const std::string paper = Paper(
      "<SelectMulAsk>" + Problem("text=\"c1\"", {Ask("text=\"a1\"", 2)}) +
      Problem("text=\"c2\" check=\"1\"", {Ask("text=\"a2\"", 2)}) + "</SelectMulAsk>");
  // Has to come first here: the paper lacks the first three sections, so their prompts already
  // appear on the way to the choose page.
  AnswerAllOK();
  ToFirstQuestion(paper);
  // Single choice, multiple choice and shared stem are missing: prompts lead to the choose page.
  EXPECT_EQ(State(), FS_HTML_SELECTING);
  EXPECT_EQ(Texts("AddQuestion"), (std::vector<std::string>{"c1", "c2"}));
  // The second argument is the id of the problem's box, numbered from 0, so the second problem
  // gets "Selectbox1".
  EXPECT_EQ(Doc()->CallsOf("AddQuestion")[1].Arg(1), "Selectbox1");
  Check("Selectbox0");  // ticked, but confirm does not read the boxes
  Key(platform::VK_SPACE);
  EXPECT_EQ(State(), FS_HTML_SELECT_MUL_ASK);
  // The exam opens with c2, which the paper marks with check="1". The tick just set on c1 has no
  // effect, and its attribute stays empty.
  EXPECT_EQ(LastText("SetAsk"), "a2");
  EXPECT_EQ(Attr("/Root/SelectMulAsk", {0}, "check"), "");
  // On the choose-to-answer pages confirm asks for the hand-in.
  Key(platform::VK_SPACE);
  EXPECT_EQ(State(), FS_HTML_END);
}

TEST_F(ExamFlow, ChoosingNothingIsRefusedAndTheChosenProblemsAreAnsweredInOrder) {
  std::string body = "<SelectMulAsk>";
  for (int i = 1; i <= 5; ++i)
    body += Problem(Printf("text=\"c%d\"", i),
                    {Ask(Printf("text=\"p%d-1\"", i), 2), Ask(Printf("text=\"p%d-2\"", i), 2)});
  body += "</SelectMulAsk>";
  AnswerAllOK();
  ToFirstQuestion(Paper(body));
  ASSERT_EQ(State(), FS_HTML_SELECTING);

  // Nothing is ticked yet, so the next button must answer with a message and stay on the page.
  Click("xiayiwen");
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, U8("至少选择一道题!"));
  EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_OK | platform::MB_ICONSTOP);
  EXPECT_EQ(State(), FS_HTML_SELECTING);

  // Boxes count from 0, so these two choose c2 and c4.
  Check("Selectbox1");
  Check("Selectbox3");
  Click("xiayiwen");
  ASSERT_EQ(State(), FS_HTML_SELECT_MUL_ASK);
  // The choice is recorded in the paper as check="1" on the problem; those not chosen get no such
  // value.
  EXPECT_EQ(Attr("/Root/SelectMulAsk", {1}, "check"), "1");
  EXPECT_EQ(Attr("/Root/SelectMulAsk", {3}, "check"), "1");
  EXPECT_EQ(Attr("/Root/SelectMulAsk", {0}, "check"), "");

  const char* asks[] = {"p2-1", "p2-2", "p4-1", "p4-2"};
  // Going from p2-1 to p2-2 raises the number from 1 to 2, the change to p4-1 leaves it at 2, and
  // p4-2 makes it 3.
  const int counts[] = {1, 2, 2, 3};  // the next chosen problem keeps the question number
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(LastText("SetAsk"), asks[i]);
    EXPECT_EQ(View().m_nCurDoCount, counts[i]) << asks[i];
    // The next button disappears on the last ask of the last chosen problem, not at the end of
    // each problem.
    EXPECT_EQ(Display("xiayiwen"), i == 3 ? "none" : "inline") << asks[i];
    // The back button shows on the second ask of a problem only, so it does not lead from p4-1
    // back to p2-2.
    EXPECT_EQ(Display("shangyiwen"), i % 2 == 1 ? "inline" : "none") << asks[i];
    // The last ask has no visible next button to click; it is left by key below.
    if (i == 3) break;
    Check("checkbox0");
    Click("xiayiwen");
  }
  // After the last chosen ask the Right key opens the hand-in confirmation.
  fake.ExpectModal("jiaojuan_ye_no.html", [](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); });
  Check("checkbox1");
  // The key works although the next button is hidden. The confirmation is cancelled, so the state
  // must not change.
  Key(platform::VK_RIGHT);
  EXPECT_EQ(fake.modalPages.back(), "jiaojuan_ye_no.html");
  EXPECT_EQ(State(), FS_HTML_SELECT_MUL_ASK);
}

TEST_F(ExamFlow, HandInFromMultipleChoiceWithOneMarkKeepsTheSavedMarks) {
  ToFirstQuestion(Paper(Section("SingAsk", 1) + Section("MulAsk", 2)));
  AnswerOK("tishi_duoxuan.html");
  Check("radio0");
  Click("xiayiwen");
  ASSERT_EQ(State(), FS_HTML_MUL_ASK);
  // Marks A and B saved on the first problem by leaving it.
  Check("checkbox0");
  Check("checkbox1");
  // Going forward commits A and B to the paper; going back shows them again from there, which the
  // assertion confirms before the marks are changed.
  Click("xiayiwen");
  Click("shangyiwen");
  ASSERT_TRUE(Checked("checkbox0") && Checked("checkbox1"));
  // Now only C marked: hand-in does not commit it.
  Check("checkbox0", false);
  Check("checkbox1", false);
  Check("checkbox2");
  AnswerOK("jiaojuan_ye_no.html");
  // The key 4 asks for the hand-in, like the button "jiaojuan" in the next test.
  Key('4');
  EXPECT_EQ(State(), FS_HTML_END);
  EXPECT_EQ(PageName(), "finish.html");
  EXPECT_EQ(Attr("/Root/MulAsk", {0, 0, 0}, "sel"), "1");
  EXPECT_EQ(Attr("/Root/MulAsk", {0, 0, 1}, "sel"), "1");
  // The mark of C reads "0", not empty: committing A and B wrote a value for the unticked option
  // as well. An ask that was never committed reads as empty.
  EXPECT_EQ(Attr("/Root/MulAsk", {0, 0, 2}, "sel"), "0");
}

TEST_F(ExamFlow, HandInCommitsTheCurrentAskWhenItHasEnoughMarks) {
  struct Case {
    const char* box;  // nothing ticked when empty
    const char* done;
  };
  // Without a mark the hand-in still goes through, but leaves neither a "do" flag nor a "sel" mark
  // in the paper.
  const Case cases[] = {{"radio2", "1"}, {"", ""}};
  for (const Case& c : cases) {
    frame.reset();
    ToFirstQuestion(Paper(Section("SingAsk", 2)));
    if (*c.box) Check(c.box);
    AnswerOK("jiaojuan_ye_no.html");
    Click("jiaojuan");
    EXPECT_EQ(State(), FS_HTML_END);
    EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "do"), c.done) << c.box;
    EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 2}, "sel"), *c.box ? "1" : "") << c.box;
  }
  // Cancelled confirmation: nothing changes.
  frame.reset();
  ToFirstQuestion(Paper(Section("SingAsk", 2)));
  AnswerCancel("jiaojuan_ye_no.html");
  Click("jiaojuan");
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
}

TEST_F(ExamFlow, TheFileOnDiskIsNeverWritten) {
  ToFirstQuestion(Paper(Section("SingAsk", 2)));
  // Read before answering, so that the comparison below covers the commit made by the next button.
  // The answer is found in the paper in memory only.
  const std::string before = PaperOnDisk();
  Check("radio1");
  Click("xiayiwen");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "do"), "1");
  EXPECT_EQ(PaperOnDisk(), before);
}

TEST_F(ExamFlow, WithoutAPaperTheFlowStillStartsAndNothingEscapes) {
  frame = std::make_unique<CMainFrame>(app);
  // The paper is dropped before LoadFrame, so the view starts up without one. It then uses 120
  // minutes and counts no problems.
  PaperDocument.reset();
  frame->LoadFrame();
  fake.Pump();
  EXPECT_EQ(PageName(), "login.html");
  EXPECT_EQ(View().m_nAllTime, 120u);
  EXPECT_EQ(View().m_nAllCount, 0);
  EXPECT_TRUE(log.Contains("ChildView("));  // the missing paper is logged
  EXPECT_TRUE(NothingEscaped());
}

TEST_F(ExamFlow, TheCandidatesRecordOnTheNotesPageAndInThePageHeads) {
  struct Case {
    std::string name, room;
  };
  const Case cases[] = {{"", ""}, {"张三", "第3试室"}};
  for (const Case& c : cases) {
    frame.reset();
    // A fresh record, so that no field of the previous row is left over. It is filled before
    // Start.
    app.m_UserInfo = CandidateInfo();
    app.m_UserInfo.m_strName = c.name;
    app.m_UserInfo.m_strExamRoom = c.room;
    Start(kSmallPaper);
    EXPECT_TRUE(Texts("SetMyName").empty());  // not on the login and seat pages
    Click("ButtonOK");
    EXPECT_TRUE(Texts("SetMyName").empty());
    Click("ButtonOK");
    std::vector<std::string> expected;
    // Each table entry pairs a label with a pointer to the member holding its value, so the
    // expected lines follow the table's order.
    for (const CandidateLine& line : kCandidateLines)
      expected.push_back(U8(std::string(line.label) + (app.m_UserInfo.*(line.field))));
    EXPECT_EQ(Texts("AddInfoMsg"), expected) << c.name;
    // This and the next check spell out two lines in full; comparing with the table alone would
    // not notice a wrong label or position in it.
    EXPECT_EQ(expected[0], U8("姓名：" + c.name));
    EXPECT_EQ(expected[8], U8("所在试室:" + c.room));
    Click("ButtonOK");
    EXPECT_EQ(Texts("SetMyName"),
              std::vector<std::string>{U8(app.m_UserInfo.GetSummaryLine())});
    // Nothing dropped on the view may take it away from the exam.
    EXPECT_FALSE(Browser().dropTarget);
  }
}

TEST_F(ExamFlow, LeavingASectionByItsButtonCommitsTheAskOnScreenAfterThePrompt) {
  // The choose-to-answer problem already carries check="1", because the walk below passes the
  // choose page by its button without ticking a box.
  const std::string body =
      Section("SingAsk", 2, "s") + Section("MulAsk", 2, "m") + "<ShareSingAsk>" +
      Problem("text=\"stem\"", {Ask("text=\"k1\"", 3), Ask("text=\"k2\"", 3)}) +
      "</ShareSingAsk>\n<SelectMulAsk>" + Problem("check=\"1\"", {Ask("", 3)}) +
      "</SelectMulAsk>\n";
  struct Case {
    int state;
    const char* section;
    std::vector<const char*> boxes;  // ticked before leaving
    bool confirmKey;                 // the confirm key instead of the button
    const char* done;                // the ask's flag afterwards
    const char* secondSel;           // option B's mark afterwards
  };
  // A single mark is committed in single choice, shared stem and choose-to-answer, while multiple
  // choice with one mark stays uncommitted: "do" and "sel" remain empty. The last two rows differ
  // only in leaving by key or by button.
  const Case cases[] = {
      {FS_HTML_SING_ASK, "/Root/SingAsk", {"radio1"}, false, "1", "1"},
      {FS_HTML_SING_ASK, "/Root/SingAsk", {}, false, "", ""},
      {FS_HTML_MUL_ASK, "/Root/MulAsk", {"checkbox1"}, false, "", ""},
      {FS_HTML_MUL_ASK, "/Root/MulAsk", {"checkbox0", "checkbox1"}, false, "1", "1"},
      {FS_HTML_SHARE_SING_ASK, "/Root/ShareSingAsk", {"radio1"}, false, "1", "1"},
      {FS_HTML_SELECT_MUL_ASK, "/Root/SelectMulAsk", {"checkbox1"}, true, "1", "1"},
      {FS_HTML_SELECT_MUL_ASK, "/Root/SelectMulAsk", {"checkbox1"}, false, "1", "1"},
  };
  for (const Case& c : cases) {
    frame.reset();
    fake.modalPages.clear();
    ToSection(body);
    // Straight to the case's section by its button, nothing marked on the way.
    while (State() != c.state && State() < FS_HTML_END) Click("ButtonOK");
    // The loop above also stops at the finish page; this check catches a section that was missed
    // on the way.
    ASSERT_EQ(State(), c.state);
    for (const char* box : c.boxes) Check(box);
    if (c.confirmKey) Key(platform::VK_SPACE);
    else Click("ButtonOK");
    // The section is left in all rows, also where too few marks were set and nothing was
    // committed.
    EXPECT_NE(State(), c.state) << c.section;
    EXPECT_EQ(Attr(c.section, {0, 0}, "do"), c.done) << c.section << " " << c.boxes.size();
    EXPECT_EQ(Attr(c.section, {0, 0, 1}, "sel"), c.secondSel) << c.section;
    EXPECT_TRUE(fake.messageBoxes.empty());
  }
  // A cancelled prompt keeps the page, and the marks stay only on the page.
  frame.reset();
  fake.ExpectModal("tishi_duoxuan.html", [](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); });
  ToFirstQuestion(Paper(Section("SingAsk", 2)));
  Check("radio1");
  Click("ButtonOK");
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  // The commit comes after the prompt has been confirmed; with the prompt cancelled the tick must
  // not have reached the paper.
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "do"), "");
}

namespace {

struct NoCommentary : CommentServices {
  int posts = 0;
  // The comma operator counts the call and then returns false, so a post would be noticed and
  // would count as failed.
  bool PostCommentary(std::string&) override { return ++posts, false; }
  std::string UserName() override { return "u"; }
  void RequestExit() override {}
};

}  // namespace

// No application object: the exam view runs from the fake platform, a page context, the
// commentary services and the paper it is handed.
TEST(ExamViewOnItsOwn, RunsOnTheHandedPaperCandidatePagesAndFolder) {
  LogCapture log;
  TempDir dir;
  // The view changes the process's current directory to the folder it is handed, so the old one is
  // kept and restored at the end for the tests that follow.
  const std::string savedCwd = platform::GetCurrentDirectory();
  platform::fake::FakePlatform fake;
  CandidateInfo candidate;
  candidate.m_strName = "李四";
  const std::string folder = dir.Path();
  std::vector<std::string> boxes;
  // The context carries all the view would otherwise take from the application: the platform, the
  // page addresses, the message box, the candidate and the folder. The "handed" addresses and the
  // recorded boxes prove that these are the ones used.
  PageContext pages{fake, [](const std::string& page) { return "res:///handed/" + page; },
                    [&](platform::Window*, const std::string& text, uint32_t) {
                      boxes.push_back(text);
                      return platform::IDOK;
                    },
                    candidate, folder};
  NoCommentary commentary;
  XmlCursor paper;
  ASSERT_TRUE(paper.LoadFromXML(Paper(Section("SingAsk", 2, "h"))));
  std::unique_ptr<platform::FrameWindow> frame = fake.CreateFrameWindow();
  auto& browser = static_cast<platform::fake::FakeFrame&>(*frame).Fake();
  {
    // The inner block ends the view's life before the frame, the paper and the context it works
    // on, and before the directory is restored.
    CExamView view(pages, commentary, [&] { return &paper; });
    view.Create(frame->View());
    view.SetParentWindow(frame.get());
    // The first page is loaded from here, so the view is created and given its parent window
    // beforehand.
    view.OnInitialUpdate();
    fake.Pump();
    EXPECT_EQ(browser.Doc()->GetUrl(), "res:///handed/login.html");
    EXPECT_EQ(platform::GetCurrentDirectory(), folder);

    auto click = [&](const char* id) {
      EXPECT_TRUE(browser.Click(id)) << id;
      // Pumping lets the page load caused by the click finish, so the next check sees the new
      // page.
      fake.Pump();
    };
    click("ButtonOK");
    click("ButtonOK");
    ASSERT_EQ(browser.PageName(), "person_notes.html");
    auto lines = browser.Doc()->CallsOf("AddInfoMsg");
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].Arg(0), U8("姓名：李四"));
    click("ButtonOK");
    ASSERT_EQ(browser.PageName(), "wait.html");
    EXPECT_EQ(browser.Doc()->CallsOf("SetMyName").back().Arg(0), U8(candidate.GetSummaryLine()));

    // The notice's prompt is a message dialog on the handed pages; then the handed paper's
    // first question.
    fake.AdvanceClock(1000);
    // Registered after the tick that leads from the wait page to the notice and before the click
    // that opens the prompt.
    fake.ExpectModal("tishi_danxuan.html", [&](platform::fake::FakeHtmlDialog& d) {
      EXPECT_EQ(d.Fake().Doc()->GetUrl(), "res:///handed/tishi_danxuan.html");
      d.Fake().Click("ButtonOK");
    });
    click("ButtonOK");
    ASSERT_EQ(browser.PageName(), "choose_danxuan.html");
    const std::string problem = browser.Doc()->CallsOf("SetProblem").back().Arg(0);
    // Only the end is compared, as the problem text follows a styled heading.
    EXPECT_TRUE(problem.ends_with("&nbsp;h1")) << problem;

    // A warning goes through the handed message box.
    fake.connected = false;
    // Without a connection the handler still returns S_OK. The user gets a warning, and no post is
    // attempted, which the count of 0 confirms.
    EXPECT_EQ(view.OnViewCommentary(nullptr), platform::S_OK);
    EXPECT_EQ(boxes, (std::vector<std::string>{"无法连接到Internet"}));
    EXPECT_EQ(commentary.posts, 0);
    // The timer was started on the wait page and is stopped before the view is taken down.
    view.StopTimer();
    view.OnDestroy();
  }
  platform::SetCurrentDirectory(savedCwd);
}

TEST_F(ExamFlow, AChoosePageWithNothingToChooseSaysSoAndKeepsItsWayOn) {
  struct Case {
    const char* body;
    size_t told;  // "SetNoQuestions" calls on the choose page
  };
  // The message appears once if the section is absent or has no problems. With one problem the
  // page gets one AddQuestion call instead, hence 1 - told below.
  const Case cases[] = {{"", 1},
                        {"<SelectMulAsk/>", 1},
                        {"<SelectMulAsk><p text=\"c1\"><a><o/></a></p></SelectMulAsk>", 0}};
  for (const Case& c : cases) {
    frame.reset();
    AnswerAllOK();
    ToFirstQuestion(Paper(Section("SingAsk", 1) + c.body));
    Check("radio0");
    Click("xiayiwen");  // the last single choice: on through the empty sections
    ASSERT_EQ(State(), FS_HTML_SELECTING) << c.body;
    EXPECT_EQ(Doc()->CallsOf("SetNoQuestions").size(), c.told) << c.body;
    EXPECT_EQ(Doc()->CallsOf("AddQuestion").size(), 1 - c.told) << c.body;
    // The flow is as before: its button goes on, towards the hand-in.
    Click("ButtonOK");
    // In the last row a problem could be chosen but none is. The button goes on to the hand-in
    // even so, unlike the next button, which refuses an empty choice.
    EXPECT_EQ(State(), FS_HTML_END) << c.body;
  }
}
