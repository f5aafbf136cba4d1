// Question pages: what the view sends to them, the marks between page and paper, the rules
// that keep the candidate from moving on, and moving between questions.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

// Adds nothing to ExamFixture; the separate type only gives these tests a suite of their own.
class ExamQuestions : public ExamFixture {};

// Expected in front of the text of the first question only: q1 arrives as this markup plus "q1",
// while q2 arrives bare.
const char* kPrefix = "<span style=\"color:#0054e3;\">第?题</span>&nbsp;";

}  // namespace

TEST_F(ExamQuestions, TheFirstQuestionOfASectionCarriesThePrefixAndTheCountLine) {
  ToSection(Section("SingAsk", 2));
  EXPECT_EQ(Texts("SetProblem"), std::vector<std::string>{U8(std::string(kPrefix) + "q1")});
  // The count in the log line starts at 1 and has grown to 2 after one Next.
  EXPECT_TRUE(log.Contains("1836:ChildView m_nCurDoCount=1 \n"));
  EXPECT_TRUE(Texts("SetAsk").empty());  // single choice shows no ask line
  // Each option line is a letter, a dot and the option's text. The second argument is the id of
  // the option's box, numbered from 0, so option D goes with radio3.
  EXPECT_EQ(Texts("DoClickradio"), (std::vector<std::string>{"A.t0", "B.t1", "C.t2", "D.t3"}));
  EXPECT_EQ(Doc()->CallsOf("DoClickradio")[3].Arg(1), "radio3");
  EXPECT_EQ(Display("shangyiwen"), "none");
  EXPECT_EQ(Display("xiayiwen"), "inline");
  EXPECT_EQ(Display("tuxiang"), "none");  // no pictures
  EXPECT_EQ(LastText("SetCurCount"), U8("当前试题：1"));

  // Without a mark, Next would open a notice instead of moving on.
  Check("radio1");
  Click("xiayiwen");
  // The whole list is compared, so the q1 call of the earlier page is no longer in it: calls are
  // read per page, not per exam.
  EXPECT_EQ(Texts("SetProblem"), std::vector<std::string>{"q2"});
  EXPECT_TRUE(log.Contains("1836:ChildView m_nCurDoCount=2 \n"));
  EXPECT_EQ(Display("shangyiwen"), "inline");
  // Reloading a question page sends the summary line again.
  EXPECT_EQ(Texts("SetMyName").size(), 1u);
}

TEST_F(ExamQuestions, LeavingWithNextCommitsTheAskAndSavesEveryShownOption) {
  // The first problem has two asks, with three and two options, so five option lines would mean
  // that the second ask was shown too.
  ToSection("<SingAsk>" +
            Problem("text=\"q1\"", {Ask("image0=\"AAAA\"", 3), Ask("text=\"never\"", 2)}) +
            Problem("text=\"q2\"", {Ask("", 2)}) + "</SingAsk>");
  // Only the first ask of a single-choice problem is used.
  EXPECT_EQ(Texts("DoClickradio").size(), 3u);
  // The first ask has a picture, and Next is refused until the viewer has been opened.
  Click("tuxiang");
  Check("radio2");
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q2");
  // The numbers are positions counted from 0: problem, ask, then option. {0, 0, 2} is the third
  // option of the first ask of the first problem.
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "do"), "1");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "ViewImged"), "1");
  // Shown options that were not chosen are written as "0" rather than left out. An empty value
  // therefore means that the option was never saved, as for the unused second ask below.
  const char* sel[] = {"0", "0", "1"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, i}, "sel"), sel[i]) << i;
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 1}, "do"), "");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 1, 0}, "sel"), "");
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0}, "ViewImged"), "");  // no pictures, no flag

  // Back on the first problem its saved mark is restored on the page.
  Click("shangyiwen");
  EXPECT_EQ(LastText("SetProblem"), "q1");
  EXPECT_TRUE(Checked("radio2"));
  EXPECT_FALSE(Checked("radio0"));
  // The mark returns to the view's own array as well as to the page's box, so the two agree again
  // after the reload.
  EXPECT_EQ(View().m_nSel[2], 1);
}

TEST_F(ExamQuestions, FortyOptionsShowThirtySixLettersAndSaveOnlyThose) {
  // The MulAsk section behind it keeps the only single-choice question from being the last one of
  // the paper when Next is clicked.
  ToSection("<SingAsk>" + Problem("text=\"q\"", {Ask("", 40)}) + "</SingAsk>" +
            Section("MulAsk", 1));
  std::vector<std::string> lines = Texts("DoClickradio");
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(View().m_nOptionCount, 36);
  EXPECT_EQ(lines[0], "A.t0");
  EXPECT_EQ(lines[25], "Z.t25");
  // Letters are counted on from 'A' by character code, with no wrap after Z. Index 26 gives 65 +
  // 26 = 91, which is '[', and the last shown index gives 65 + 35 = 100, which is 'd'.
  const std::string afterZ = "[\\]^_`abcd";
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(lines[26 + i], std::string(1, afterZ[i]) + Printf(".t%d", 26 + i));
  EXPECT_EQ(Doc()->CallsOf("DoClickradio")[35].Arg(1), "radio35");

  Check("radio35");
  Click("xiayiwen");
  // Index 35 is the last option shown and can still be saved. Index 34 gets "0" because it was
  // shown, and 36 to 39 stay without the attribute.
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 35}, "sel"), "1");
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 34}, "sel"), "0");
  for (int i = 36; i < 40; ++i) EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, i}, "sel"), "") << i;
}

TEST_F(ExamQuestions, PicturesMustBeViewedBeforeNextAndAreRememberedAfterIt) {
  ToSection("<SingAsk>" + Problem("text=\"q1\"", {Ask("", 2)}) +
            Problem("text=\"q2\"", {Ask("image0=\"AAAA\" image2=\"BBBB\"", 2)}) +
            Problem("text=\"q3\"", {Ask("", 2)}) + "</SingAsk>");
  Check("radio0");
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q2");
  EXPECT_EQ(Display("tuxiang"), "");  // left as the page has it
  EXPECT_FALSE(View().m_bImageViewed);

  // Marking an option first meets the minimum for single choice, so only the unseen picture can
  // hold Next back.
  Check("radio1");
  Click("xiayiwen");
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, U8("本题有图像，请先查看图像!"));
  EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_OK | platform::MB_ICONSTOP);
  EXPECT_EQ(LastText("SetProblem"), "q2");
  // The picture rule is applied before anything is committed, so a refused Next leaves the ask
  // without its "do" mark.
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0}, "do"), "");

  // image0 and image2 without image1: one picture, so the viewer has no next page.
  bool nextPicture = true;
  // The handler must be registered before the key opens the viewer. It reads the state of PageDown
  // while the dialog is up, then cancels it. nextPicture starts as true, so the check below also
  // fails if the handler never runs.
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    nextPicture = !d.Fake().Doc()->ById("PageDown")->disabled;
    d.Fake().Click("ButtonCancel");
  });
  Key('1');
  EXPECT_EQ(fake.modalPages.back(), "kantu.html");
  EXPECT_FALSE(nextPicture);
  EXPECT_TRUE(View().m_bImageViewed);  // whatever the viewer returned

  // No option is ticked again: the mark made before the refusal is still there and counts now.
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q3");
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0}, "ViewImged"), "1");
  // Back and forward again: no second viewing is needed.
  Click("shangyiwen");
  // Leaving with Next stored ViewImged in the paper, and that is what lets the flag be true again
  // on return.
  EXPECT_TRUE(View().m_bImageViewed);
  Click("xiayiwen");
  EXPECT_EQ(LastText("SetProblem"), "q3");
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
}

TEST_F(ExamQuestions, PicturesSeenButLeftWithPreviousMustBeSeenAgain) {
  ToSection("<SingAsk>" + Problem("text=\"q1\"", {Ask("", 2)}) +
            Problem("text=\"q2\"", {Ask("image0=\"AAAA\"", 2)}) + "</SingAsk>");
  Check("radio0");
  Click("xiayiwen");
  // Viewing sets the flag for the current visit only. Previous does not write ViewImged, so the
  // next visit starts unviewed.
  Click("tuxiang");
  Click("shangyiwen");
  // q1 needs no new tick, because its saved mark is restored and meets the minimum.
  Click("xiayiwen");
  ASSERT_EQ(LastText("SetProblem"), "q2");
  EXPECT_FALSE(View().m_bImageViewed);
  EXPECT_EQ(Attr("/Root/SingAsk", {1, 0}, "ViewImged"), "");
}

TEST_F(ExamQuestions, NextNeedsTheSectionsMinimumOfChoices) {
  // Cases come in pairs for each section type, one tick short of the minimum and exactly at it.
  // The minimum is two for MulAsk and one for the other three types.
  struct Case {
    std::string body;
    std::vector<const char*> boxes;  // ticked before next
    const char* notice;              // modal page, or "" when next moves on
  };
  const std::string two = "<p text=\"x\">" + Ask("", 3) + Ask("", 3) + "</p>";
  const Case cases[] = {
      {Section("SingAsk", 2), {}, "jiaojuan_less_one_ask.html"},
      {Section("SingAsk", 2), {"radio0"}, ""},
      {Section("MulAsk", 2), {"checkbox0"}, "jiaojuan_less_two_ask.html"},
      {Section("MulAsk", 2), {"checkbox0", "checkbox3"}, ""},
      {"<ShareSingAsk>" + two + "</ShareSingAsk>", {}, "jiaojuan_less_one_ask.html"},
      {"<ShareSingAsk>" + two + "</ShareSingAsk>", {"radio1"}, ""},
      {"<SelectMulAsk><p check=\"1\">" + Ask("", 3) + Ask("", 3) + "</p></SelectMulAsk>", {},
       "jiaojuan_less_one_ask.html"},
      {"<SelectMulAsk><p check=\"1\">" + Ask("", 3) + Ask("", 3) + "</p></SelectMulAsk>",
       {"checkbox2"}, ""},
  };
  for (const Case& c : cases) {
    // Each case starts without the previous case's frame, and the list of modal pages is emptied
    // so that old notices cannot satisfy the check.
    frame.reset();
    fake.modalPages.clear();
    ToSection(c.body);
    // Read after entering the section, so the checks compare against the real starting count
    // instead of assuming 1.
    const int count = View().m_nCurDoCount;
    for (const char* box : c.boxes) Check(box);
    Click("xiayiwen");
    const std::string label = c.body.substr(0, 14) + " " + std::to_string(c.boxes.size());
    // An empty notice string begins with its terminator, so this is false for the cases where Next
    // should move on.
    if (*c.notice) {
      EXPECT_EQ(fake.modalPages.back(), c.notice) << label;
      EXPECT_EQ(View().m_nCurDoCount, count) << label;
      EXPECT_EQ(View().m_xmlAsk.GetAttr("do"), "") << label;  // nothing saved
    } else {
      EXPECT_EQ(View().m_nCurDoCount, count + 1) << label;
    }
  }
}

TEST_F(ExamQuestions, PreviousSavesTheMarksWithoutAMinimumAndWithoutCommitting) {
  ToSection(Section("MulAsk", 2));
  Check("checkbox0");
  Check("checkbox1");
  Click("xiayiwen");
  // One tick is below the two that Next demands in a MulAsk section, yet Previous accepts it and
  // saves it.
  Check("checkbox3");  // one mark on the second problem
  Click("shangyiwen");
  EXPECT_EQ(Attr("/Root/MulAsk", {1, 0, 3}, "sel"), "1");
  EXPECT_EQ(Attr("/Root/MulAsk", {1, 0, 0}, "sel"), "0");
  // Only "sel" values are written on the way back; "do" stays empty until the ask is left with
  // Next.
  EXPECT_EQ(Attr("/Root/MulAsk", {1, 0}, "do"), "");
  EXPECT_EQ(View().m_nCurDoCount, 1);
}

TEST_F(ExamQuestions, PracticePapersWarnAfterSavingAndCancelStays) {
  // A warning needs both a practice paper and a wrong choice. The last two cases each remove one
  // of these and must move on, even though a Cancel is waiting as the answer.
  struct Case {
    const char* attrs;
    const char* box;
    int answer;  // of the warning
    bool warned;
    bool moved;
  };
  const Case cases[] = {
      {"continue=\"1\"", "radio1", platform::IDCANCEL, true, false},
      {"continue=\"1\"", "radio1", platform::IDOK, true, true},
      {"continue=\"1\"", "radio0", platform::IDCANCEL, false, true},  // right: no warning
      {"", "radio1", platform::IDCANCEL, false, true},                 // not practice
  };
  for (const Case& c : cases) {
    frame.reset();
    fake.messageBoxes.clear();
    // The answer has to be queued before Next, because the warning is raised inside that click.
    fake.AnswerMessageBoxes({c.answer});
    ToSection(Section("SingAsk", 2), c.attrs);
    Check(c.box);
    Click("xiayiwen");
    const std::string label = std::string(c.attrs) + c.box + std::to_string(c.answer);
    EXPECT_EQ(!fake.messageBoxes.empty(), c.warned) << label;
    if (c.warned) {
      EXPECT_EQ(fake.messageBoxes[0].text, U8("回答错误,是否继续？"));
      EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_OKCANCEL);
    }
    // Saved before the warning, whatever the candidate answers.
    EXPECT_EQ(Attr("/Root/SingAsk", {0, 0}, "do"), "1") << label;
    // Character 5 of "radio1" is its digit. Option 1 must hold "1" when radio1 was ticked and "0"
    // when radio0 was.
    EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 1}, "sel"), c.box[5] == '1' ? "1" : "0") << label;
    // After Cancel the last text sent is still the first question's, prefix included.
    EXPECT_EQ(LastText("SetProblem"), c.moved ? "q2" : U8(std::string(kPrefix) + "q1")) << label;
  }
}

TEST_F(ExamQuestions, AnAskIsRightWhenNoChosenOptionIsWrong) {
  // The verdict depends only on chosen options: a single one without isright="1" makes the ask
  // wrong. Missing right options do not matter, so an ask with nothing chosen passes.
  struct Case {
    const char* options;
    bool right;
  };
  const Case cases[] = {
      {"<o sel=\"1\" isright=\"1\"/><o/>", true},
      {"<o sel=\"1\" isright=\"1\"/><o sel=\"1\"/>", false},            // a wrong one among right
      {"<o sel=\"1\" isright=\"1\"/><o isright=\"1\"/>", true},         // only some of the right
      {"<o isright=\"1\"/><o/>", true},                                 // nothing chosen
      {"<o sel=\"1\" isright=\"TRUE\"/>", false},                       // only "1" is right
      {"<o sel=\"true\"/><o/>", true},                                  // only "1" is chosen
  };
  LoadPaper(Paper("<SingAsk/>"));
  // The view is built directly, without a frame or page, since IsAskRight needs only a cursor
  // standing on an ask.
  CExamView view(app.Pages(), app, [] { return PaperDocument.get(); });
  for (const Case& c : cases) {
    XmlCursor ask;
    ASSERT_TRUE(ask.LoadFromXML(std::string("<a>") + c.options + "</a>"));
    ask.MoveTo("/a");
    EXPECT_EQ(view.IsAskRight(ask), c.right) << c.options;
  }
  // Every option counts, also past the 36 shown.
  std::string many = "<a>";
  // 39 unchosen options put the one wrong choice at index 39, beyond index 35, the last that a
  // page shows.
  for (int i = 0; i < 39; ++i) many += "<o/>";
  many += "<o sel=\"1\"/></a>";
  XmlCursor ask;
  ASSERT_TRUE(ask.LoadFromXML(many));
  ask.MoveTo("/a");
  EXPECT_FALSE(view.IsAskRight(ask));
}

TEST_F(ExamQuestions, SharedStemNavigationOverTwoProblemsOfThreeAsks) {
  // Gives two stems with three asks each, named by problem and ask: k11 to k13, then k21 to k23.
  std::string body = "<ShareSingAsk>";
  for (int p = 1; p <= 2; ++p)
    body += Problem(Printf("text=\"stem%d\"", p),
                    {Ask(Printf("text=\"k%d1\"", p), 2), Ask(Printf("text=\"k%d2\"", p), 2),
                     Ask(Printf("text=\"k%d3\"", p), 2)});
  body += "</ShareSingAsk>" + Section("SelectMulAsk", 1);
  // Cancelling the next section's notice keeps the candidate on the sixth ask, which is where the
  // walk back begins.
  fake.ExpectModal("tishi_anli.html", [](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); });
  ToSection(body);
  for (int i = 0; i < 6; ++i) {
    // For i = 4 this gives 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, so "k22". The count runs on across
    // problems, so it is 5 there.
    const std::string ask = Printf("k%d%d", i / 3 + 1, i % 3 + 1);
    EXPECT_EQ(LastText("SetAsk"), ask);
    EXPECT_EQ(View().m_nCurDoCount, i + 1) << ask;
    EXPECT_EQ(Display("shangyiwen"), i == 0 ? "none" : "inline") << ask;
    EXPECT_EQ(Display("xiayiwen"), "inline") << ask;
    Check("radio0");
    Click("xiayiwen");
  }
  EXPECT_EQ(fake.modalPages.back(), "tishi_anli.html");
  EXPECT_EQ(State(), FS_HTML_SHARE_SING_ASK);
  // Back from the sixth ask through the problem boundary to the third.
  for (int i = 5; i >= 2; --i) {
    // Four steps back are made, from k23, k22, k21 and k13. The one from k21 crosses to the last
    // ask of the first problem, not to its first.
    EXPECT_EQ(LastText("SetAsk"), Printf("k%d%d", i / 3 + 1, i % 3 + 1));
    EXPECT_EQ(View().m_nCurDoCount, i + 1);
    Click("shangyiwen");
  }
  // The step from k13 lands on k12, with the first stem sent again.
  EXPECT_EQ(LastText("SetAsk"), "k12");
  EXPECT_EQ(LastText("SetProblem"), "stem1");
}

TEST_F(ExamQuestions, LetterKeysToggleOptionsOnTheQuestionPagesOnly) {
  struct Case {
    std::string section;
    std::vector<uint32_t> keys;
    std::vector<int> marks;  // first five marks afterwards
    std::vector<bool> boxes;
  };
  // In single choice C replaces B, while in multiple choice a second B clears the first. E has no
  // option to mark on a page with four.
  const Case cases[] = {
      {Section("SingAsk", 1), {'B', 'C'}, {0, 0, 1, 0, 0}, {false, false, true, false}},
      {Section("MulAsk", 1), {'B', 'B'}, {0, 0, 0, 0, 0}, {false, false, false, false}},
      {Section("MulAsk", 1), {'A', 'D'}, {1, 0, 0, 1, 0}, {true, false, false, true}},
      {Section("MulAsk", 1), {'E'}, {0, 0, 0, 0, 0}, {false, false, false, false}},  // 4 options
  };
  for (const Case& c : cases) {
    frame.reset();
    ToSection(c.section);
    const bool single = c.section.find("SingAsk") != std::string::npos;
    for (uint32_t key : c.keys) Key(key);
    // Five marks are checked against four boxes, so a stray mark for E would show up here although
    // the page has no box for it.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(View().m_nSel[i], c.marks[i]) << c.section << i;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Checked(Printf(single ? "radio%d" : "checkbox%d", i)), c.boxes[i]) << i;
  }
  // J reaches the tenth option; nothing reaches the eleventh.
  frame.reset();
  ToSection("<MulAsk>" + Problem("text=\"q\"", {Ask("", 12)}) + "</MulAsk>");
  // 'J' - 'A' is 9, the index of the tenth option.
  Key('J');
  EXPECT_EQ(View().m_nSel[9], 1);
  EXPECT_TRUE(Checked("checkbox9"));
  // One key press results in exactly one call to the page.
  EXPECT_EQ(Doc()->CallsOf("setCheckBoxValue").size(), 1u);

  // The finish page: C does nothing, and nothing closes the program.
  frame.reset();
  ToSection(Section("SingAsk", 1));
  AnswerOK("jiaojuan_ye_no.html");
  Click("jiaojuan");
  ASSERT_EQ(State(), FS_HTML_END);
  // Taken just before the key, so that any script call caused by C changes the number.
  const size_t calls = fake.scriptCalls.size();
  Key('C');
  EXPECT_EQ(fake.scriptCalls.size(), calls);
  EXPECT_FALSE(static_cast<platform::fake::FakeFrame*>(frame->Frame())->destroyed);
}

TEST_F(ExamQuestions, AMalformedPaperNeverEndsTheExam) {
  // A comment among problems is taken for a problem without asks; a comment among options
  // for an option that can carry no mark.
  const std::string body =
      "<SingAsk><p text=\"q1\"><a><o text=\"x\"/><!-- note --><o text=\"y\" isright=\"1\"/></a>"
      "</p><!-- between --><p text=\"q3\"><a><o/><o/></a></p></SingAsk>" +
      Section("MulAsk", 1) + "<ShareSingAsk><p text=\"s\"><a/></p></ShareSingAsk>";
  ToSection(body);
  ASSERT_EQ(Texts("DoClickradio"), (std::vector<std::string>{"A.x", "B.", "C.y"}));
  // radio1 belongs to the comment node, shown as "B." without text. It is ticked and later
  // cleared, with C chosen by key in between, so both ways of marking meet the odd node.
  Check("radio1");
  Key('C');
  Check("radio1", false);
  Click("xiayiwen");  // the comment problem: the page comes again with the options shown before
  // The comment keeps its place in the numbering, so option y is index 2, not 1.
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 2}, "sel"), "1");
  EXPECT_EQ(Texts("SetProblem"), std::vector<std::string>{});
  Click("shangyiwen");
  Click("xiayiwen");
  Click("xiayiwen");
  Key(platform::VK_RIGHT);
  Click("jiaojuan");
  Key('1');
  // By now the exam may be past its question pages. The handlers are called directly, so no button
  // or page state filters them out.
  View().OnNextQuestion(nullptr);
  View().OnPrevQuestion(nullptr);
  View().OnHandIn(nullptr);
  fake.Pump();
  EXPECT_TRUE(NothingEscaped());
  EXPECT_EQ(State(), FS_HTML_END);
}

TEST_F(ExamQuestions, HandlersStayCalmWithoutAnyPaperPosition) {
  // Before any question: cursors stand nowhere; every handler and command is reached anyway.
  Start(Paper(Section("SingAsk", 1)));
  CExamView& view = View();
  // Runs one past FS_HTML_RESULT, so a state value beyond that one is tried as well.
  for (int state = FS_HTML_ERROR; state <= FS_HTML_RESULT + 1; ++state) {
    view.m_nState = state;
    // Page commands are ignored while a page is not ready, so without this the loop would not get
    // past that check.
    view.m_bPageReady = true;
    view.m_nOptionCount = 3;  // as if a question had been shown, without its cursors
    view.OnPrevQuestion(nullptr);
    view.OnNextQuestion(nullptr);
    view.OnViewImage(nullptr);
    view.UpdateNavigation();
    view.SaveSelections();
    for (uint32_t command : {105u, 106u, 109u, 118u, 124u}) view.OnCommand(command);
    // Delivers whatever the calls above have queued while this state is still set, before the next
    // round changes it.
    fake.Pump();
  }
  // Done only after the loop, so the handlers are tried first with a paper but no position, then
  // with no paper at all.
  PaperDocument.reset();  // even the paper itself is gone
  view.m_nState = FS_HTML_SING_ASK;
  view.m_bNewSection = true;
  view.OnDocumentComplete("x");
  view.OnTimer(1);
  view.OnCommand(1);
  fake.Pump();
  // No result of the individual calls is checked. The test asks only that nothing escapes and that
  // the log holds a ChildView entry.
  EXPECT_TRUE(NothingEscaped());
  EXPECT_TRUE(log.Contains("ChildView("));
}
