// The exam view's key filter, the command conditions of the key table, and the windows the
// view opens.
#include "support/ExamFixture.h"

using namespace testing_support;

namespace {

class ExamKeys : public ExamFixture {};

}  // namespace

TEST_F(ExamKeys, F4PassesTheFilterWhileTheBrowsersShortcutsAreSwallowed) {
  Start(Paper(Section("SingAsk", 1)));
  struct Case {
    uint32_t message, key;
    bool alt, ctrl, swallowed;
  };
  using namespace platform;
  const Case cases[] = {
      {WM_KEYDOWN, VK_F4, false, false, false},   {WM_SYSKEYDOWN, VK_F4, true, false, false},
      {WM_KEYUP, VK_F4, false, false, false},     {WM_KEYDOWN, VK_F1, false, false, true},
      {WM_KEYDOWN, 0x72 /* F3 */, false, false, true}, {WM_KEYDOWN, 0x74 /* F5 */, false, false, true},
      {WM_KEYDOWN, VK_F11, false, false, true},   {WM_KEYDOWN, VK_F12, false, false, false},
      {WM_KEYDOWN, VK_RETURN, false, false, true}, {WM_KEYDOWN, VK_ESCAPE, false, false, true},
      {WM_KEYDOWN, VK_BACK, false, false, true},  {WM_KEYDOWN, 'N', false, true, true},
      {WM_KEYDOWN, VK_LEFT, true, false, true},   {WM_KEYDOWN, VK_LEFT, false, false, false},
      {WM_RBUTTONDOWN, 0, false, false, true},    {WM_RBUTTONUP, 0, false, false, false},
  };
  for (const Case& c : cases) {
    fake.keysDown.clear();
    if (c.alt) fake.keysDown.insert(VK_MENU);
    if (c.ctrl) fake.keysDown.insert(VK_CONTROL);
    EXPECT_EQ(View().PreTranslateMessage(Message{c.message, c.key, 0}), c.swallowed)
        << std::hex << c.message << " " << c.key;
  }
}

TEST_F(ExamKeys, ShiftEnterAndShiftEscapeNeverReachTheKeyTable) {
  Start(Paper(Section("SingAsk", 1)));
  frame->OnViewFullScreen();
  ASSERT_TRUE(frame->m_bFullScreen);
  fake.keysDown.insert(platform::VK_SHIFT);
  EXPECT_TRUE(Key(platform::VK_RETURN));  // swallowed by the view
  EXPECT_TRUE(Key(platform::VK_ESCAPE));
  EXPECT_TRUE(frame->m_bFullScreen);
  EXPECT_EQ(State(), FS_HTML_START);
}

TEST_F(ExamKeys, PageCommandsActOnlyOnReadyQuestionPages) {
  // Key 2 (calculator), 3 (help) and 4 (hand-in) on the notice page do nothing ...
  Start(Paper(Section("SingAsk", 2)));
  for (int i = 0; i < 3; ++i) Click("ButtonOK");
  Tick(1000);
  ASSERT_EQ(State(), FS_HTML_NOTIFY);
  for (uint32_t key : {uint32_t{'2'}, uint32_t{'3'}, uint32_t{'4'}, platform::VK_RIGHT}) Key(key);
  EXPECT_TRUE(fake.nativeDialogs.empty());
  EXPECT_TRUE(fake.modalPages.empty());
  // ... while the page's own calculator button works there.
  Doc()->Add("jisuanqi", "input", "button");
  Click("jisuanqi");
  EXPECT_EQ(fake.nativeDialogs, std::vector<int>{102});

  AnswerOK("tishi_danxuan.html");
  Click("ButtonOK");
  ASSERT_EQ(State(), FS_HTML_SING_ASK);
  Key('2');
  Key('3');
  EXPECT_EQ(fake.nativeDialogs, (std::vector<int>{102, 102}));
  EXPECT_EQ(fake.modalPages.back(), "help.html");

  // A key while the next page is still loading is dropped, not queued.
  Check("radio0");
  ASSERT_TRUE(Browser().Click("xiayiwen"));
  ASSERT_TRUE(Browser().NavigationPending());
  Browser().Key(platform::VK_RIGHT);
  Browser().Key('B');
  fake.Pump();
  EXPECT_EQ(View().m_nCurDoCount, 2);
  EXPECT_EQ(View().m_nSel[1], 0);
  EXPECT_EQ(LastText("SetProblem"), "q2");
}

TEST_F(ExamKeys, KeyOneOpensThePicturesOfTheAskShownLastOnAnyPage) {
  Start(Paper(Section("SingAsk", 1)));
  Key('1');  // before any question: no pictures, the viewer still opens
  EXPECT_EQ(fake.modalPages, std::vector<std::string>{"kantu.html"});
  EXPECT_EQ(State(), FS_HTML_START);
}

TEST_F(ExamKeys, DetailsHelpAndPhotoButtons) {
  ToSection(Section("SingAsk", 1));
  fake.modalPages.clear();
  Click("ButtonClose");
  Click("help");
  Click("photo");  // does nothing
  EXPECT_EQ(fake.modalPages, (std::vector<std::string>{"detail.html", "help.html"}));
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  // Commands no view handler takes go on to the frame.
  EXPECT_FALSE(View().OnCommand(32763));
  EXPECT_FALSE(View().OnCommand(119));
  EXPECT_FALSE(View().OnCommand(120));
  EXPECT_FALSE(View().OnCommand(123));  // its only key row is shadowed by the first C row
}
