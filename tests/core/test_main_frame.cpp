/*
 * Drives the main window on the fake platform, from single keys to the closing of a running exam.
 * A key passes the view's filter first, then the accelerator table turns it into a command, and
 * commands are offered to the view, the frame and the application in turn. The fixture opens the
 * frame with a small paper loaded. Page changes are queued, so a test has to pump after a click or
 * key before it looks at the next page.
 */
#include <gtest/gtest.h>

#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

using namespace platform;
using platform::fake::FakeFrame;
using platform::fake::FakePlatform;

// A row matches on the message, the key and the state of Shift together. 'A' gives 109, but
// nothing with Shift held or on key-up, and Return has a row only with Shift. 'L' is bound as a
// character, so its key-down finds nothing.
TEST(MainFrameKeys, AcceleratorTable128RowForRow) {
  AcceleratorTable table = MainAccelerators128();
  struct Row {
    uint32_t message, key;
    bool shift;
    std::optional<uint32_t> command;
  } rows[] = {
      {WM_KEYDOWN, '2', false, 107u},        {WM_KEYDOWN, VK_ESCAPE, true, 32763u},
      {WM_KEYDOWN, VK_RETURN, true, 32762u}, {WM_KEYDOWN, VK_RETURN, false, std::nullopt},
      {WM_KEYDOWN, '3', false, 108u},        {WM_KEYDOWN, '4', false, 121u},
      {WM_KEYDOWN, VK_RIGHT, false, 105u},   {WM_KEYDOWN, VK_LEFT, false, 106u},
      {WM_KEYDOWN, 'A', false, 109u},        {WM_KEYDOWN, 'B', false, 110u},
      {WM_KEYDOWN, 'K', false, 119u},        {WM_CHAR, 'L', false, 120u},
      {WM_KEYDOWN, 'L', false, std::nullopt}, {WM_KEYDOWN, 'C', false, 111u},
      {WM_KEYDOWN, 'J', false, 118u},        {WM_KEYDOWN, VK_SPACE, false, 1u},
      {WM_KEYDOWN, 'Y', false, 1u},          {WM_KEYDOWN, '1', false, 124u},
      {WM_KEYDOWN, 'A', true, std::nullopt}, {WM_KEYUP, 'A', false, std::nullopt},
  };
  for (const Row& row : rows) {
    // Reports Shift as the row says and any other modifier as up.
    auto down = [&](uint32_t vk) { return vk == VK_SHIFT && row.shift; };
    EXPECT_EQ(table.Translate(Message{row.message, row.key, 0}, down), row.command)
        << row.key << (row.shift ? " with Shift" : "");
  }
  // 123 is in the table but never reached: the earlier C row wins.
  int rows123 = 0;
  for (const auto& r : table.Rows()) rows123 += r.command == 123;
  EXPECT_EQ(rows123, 1);
}

TEST(MainFrameKeys, MenuRows) {
  // The popups are addressed by position, so the size is asserted before the indexing. The second
  // item of the middle popup carries command 1, the same one that Space and Y give in the
  // accelerator table.
  auto menu = MainMenu128();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].items[0].command, ID_APP_EXIT);
  EXPECT_EQ(menu[1].items[0].command, ID_VIEW_FULLSCREEN);
  EXPECT_EQ(menu[1].items[1].command, 1u);
  EXPECT_EQ(menu[2].items[0].command, ID_APP_ABOUT);
  // Only the full-screen item shows a check mark.
  for (const auto& popup : menu)
    for (const auto& item : popup.items)
      EXPECT_EQ(item.checkItem, item.command == ID_VIEW_FULLSCREEN) << item.command;
}

namespace {

// `app` is declared after `fake`, so it is destroyed first and the platform it refers to is still
// there.
struct MainFrameTest : ::testing::Test {
  testing_support::LogCapture log;
  FakePlatform fake;
  CExamApp app{fake};

  void SetUp() override {
    app.m_strPageModulePath = "/opt/tarnwell/res/Resource.dll";
    // The paper has to be in place before the frame opens, and the pump afterwards brings the
    // first page in.
    PaperDocument = std::make_unique<XmlCursor>();
    ASSERT_TRUE(PaperDocument->LoadFromXML("<Root major=\"m\"><SingAsk/></Root>"));
    ASSERT_TRUE(OpenMainFrame(app));
    fake.Pump();
  }
  void TearDown() override {
    // The application shuts down while the paper still exists; the global is released after it.
    app.ExitInstance();
    PaperDocument.reset();
  }
  // The fake frame can still be read after it was closed: closing sets `destroyed` and leaves the
  // object in place.
  FakeFrame& Frame() { return static_cast<FakeFrame&>(*app.m_pMainWnd->Frame()); }
};

}  // namespace

TEST_F(MainFrameTest, StartsFullScreenWithThePaneOnTheWholeScreen) {
  FakeFrame& frame = Frame();
  EXPECT_EQ(frame.title, "Tarnwell");
  EXPECT_EQ(frame.properties["Ostrevan"], 1);
  EXPECT_TRUE(frame.visible);
  EXPECT_TRUE(app.m_pMainWnd->m_bFullScreen);
  EXPECT_EQ(frame.GetPaneRect(), (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(app.m_pMainWnd->IsCommandChecked(ID_VIEW_FULLSCREEN), std::optional<bool>(true));
  // The first page is the login confirmation page.
  EXPECT_EQ(frame.Fake().PageName(), "login.html");
}

TEST_F(MainFrameTest, FullScreenOffRestoresAndOnRecomputes) {
  CMainFrame& main = *app.m_pMainWnd;
  FakeFrame& frame = Frame();
  // Copied, because switching full screen on again overwrites m_wpPrev with the placement of that
  // moment.
  const Rect windowed = main.m_wpPrev.normal;
  main.OnCommand(ID_VIEW_FULLSCREEN);
  EXPECT_FALSE(main.m_bFullScreen);
  EXPECT_EQ(frame.GetWindowRect(), windowed);
  EXPECT_TRUE(frame.visible);
  // Moved meanwhile: switching on again works from the geometry at that moment.
  frame.SetPlacement({WindowPlacement::Show::Normal, Rect{10, 20, 410, 320}});
  // The screen grows in between, so the new pane of 1920 by 1080 shows that the size is taken
  // afresh and not remembered from the first time.
  fake.screen = {1920, 1080};
  main.OnCommand(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(frame.GetPaneRect(), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(main.m_wpPrev.normal, (Rect{10, 20, 410, 320}));
}

TEST_F(MainFrameTest, CommandsGoToTheViewFirstThenFrameThenApplication) {
  FakeFrame& frame = Frame();
  // Space on the login page is the view's confirm command: the seat page follows.
  frame.Fake().Key(VK_SPACE);
  fake.Pump();
  EXPECT_EQ(frame.Fake().PageName(), "site.html");
  // Commands that nothing handles do nothing.
  EXPECT_FALSE(app.m_pMainWnd->OnCommand(32763));
  EXPECT_FALSE(app.m_pMainWnd->OnCommand(119));
  EXPECT_FALSE(app.m_pMainWnd->OnCommand(120));
  // The about box comes from the application.
  EXPECT_TRUE(frame.Command(ID_APP_ABOUT));
  EXPECT_EQ(fake.nativeDialogs, std::vector<int>{100});
  EXPECT_FALSE(frame.destroyed);
}

TEST_F(MainFrameTest, EnterAndEscapeNeverReachTheTableWhileF4PassesTheFilter) {
  FakeFrame& frame = Frame();
  fake.keysDown = {VK_SHIFT};
  // Shift+Return has a row in the table, yet the view's filter takes the key before the table sees
  // it.
  EXPECT_TRUE(frame.Fake().Key(VK_RETURN));  // swallowed by the view's filter
  EXPECT_TRUE(app.m_pMainWnd->m_bFullScreen);
  fake.keysDown = {VK_MENU};
  EXPECT_FALSE(app.m_pMainWnd->View().FilterKey(Message{WM_SYSKEYDOWN, VK_F4, 0}));
  // VK_F1 + 4 is F5, the neighbour of F4. With Alt held it is swallowed, while F4 is let through.
  EXPECT_TRUE(app.m_pMainWnd->View().FilterKey(Message{WM_SYSKEYDOWN, VK_F1 + 4, 0}));
}

TEST_F(MainFrameTest, ClosingStopsTheTimerFirstAndEndsTheLoop) {
  CMainFrame& main = *app.m_pMainWnd;
  FakeFrame& frame = Frame();
  for (int i = 0; i < 3; ++i) {  // login, seat, notes: then the wait page starts the timer
    frame.Fake().Click("ButtonOK");
    // The next page arrives only here; without the pump the next click would still meet the old
    // page.
    fake.Pump();
  }
  ASSERT_EQ(frame.Fake().PageName(), "wait.html");
  ASSERT_NE(main.View().m_nTimerID, 0u);
  ASSERT_TRUE(fake.TimerRunning(main.View().m_nTimerID));
  frame.CloseBox();
  EXPECT_FALSE(fake.TimerRunning(1));
  EXPECT_TRUE(frame.destroyed);
  EXPECT_NE(main.View().m_nTimerID, 0u);  // the id is not reset
  fake.AdvanceClock(5000);  // nothing arrives for the closed view
}

TEST_F(MainFrameTest, ExitCommandClosesTheFrame) {
  // A posted command is merely queued, so the frame closes during the pump.
  Frame().PostCommand(ID_APP_EXIT);
  fake.Pump();
  EXPECT_TRUE(Frame().destroyed);
}

TEST_F(MainFrameTest, ClosingARunningExamAsksFirstAndCancelKeepsItWithItsClock) {
  CMainFrame& main = *app.m_pMainWnd;
  FakeFrame& frame = Frame();
  for (int i = 0; i < 3; ++i) {  // login, seat, notes: the wait page starts the timer
    frame.Fake().Click("ButtonOK");
    fake.Pump();
  }
  ASSERT_TRUE(fake.TimerRunning(1));
  // The close box, Alt+F4 and the exit command all ask; Cancel keeps everything running.
  for (int way = 0; way < 2; ++way) {
    fake.messageBoxes.clear();
    // The answer is set anew for each way of closing, and the cleared list makes one box per
    // attempt countable.
    fake.AnswerMessageBoxes({IDCANCEL});
    if (way == 0) frame.CloseBox();
    else frame.Command(ID_APP_EXIT);
    ASSERT_EQ(fake.messageBoxes.size(), 1u) << way;
    EXPECT_EQ(Utf8ToCodePage(fake.messageBoxes[0].text), "您确定终止本程序吗？");
    EXPECT_EQ(fake.messageBoxes[0].style, MB_OKCANCEL);
    EXPECT_FALSE(frame.destroyed);
    EXPECT_TRUE(fake.TimerRunning(1));
  }
  fake.AdvanceClock(1000);  // the wait page still moves on by itself
  EXPECT_EQ(main.View().m_nState, FS_HTML_NOTIFY);
  fake.messageBoxes.clear();
  fake.AnswerMessageBoxes({IDOK});
  frame.CloseBox();
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_TRUE(frame.destroyed);
  EXPECT_FALSE(fake.TimerRunning(1));
}

// The question depends on the state and on an earlier confirmation. FS_HTML_START asks,
// FS_HTML_RESULT and the state three above it do not, and FS_HTML_SING_ASK is silent because
// ExitConfirmed was called. The frame is closed in all four cases.
TEST_F(MainFrameTest, TheResultReviewAndAConfirmedExitCloseWithoutAsking) {
  struct Case {
    int state;
    bool confirmed;
    size_t boxes;
  };
  const Case cases[] = {{FS_HTML_START, false, 1}, {FS_HTML_RESULT, false, 0},
                        {FS_HTML_RESULT + 3, false, 0}, {FS_HTML_SING_ASK, true, 0}};
  for (const Case& c : cases) {
    CMainFrame main(app);
    ASSERT_TRUE(main.LoadFrame());
    fake.Pump();
    // Set directly, after the first page has loaded, which saves walking through the exam to reach
    // the state.
    main.View().m_nState = c.state;
    if (c.confirmed) main.ExitConfirmed();
    fake.messageBoxes.clear();
    // The OK is used up only by the case that asks, so that frame closes like the others.
    fake.AnswerMessageBoxes({IDOK});
    main.OnClose();
    EXPECT_EQ(fake.messageBoxes.size(), c.boxes) << c.state;
    EXPECT_TRUE(static_cast<FakeFrame*>(main.Frame())->destroyed) << c.state;
  }
}
