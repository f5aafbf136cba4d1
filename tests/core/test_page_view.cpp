/*
 * Drives a page view against a fake platform and checks its addresses, script calls, element
 * lookup, key filter and click routing. A test view records the clicks its handler receives, while
 * the fixture ties it to the browser inside a fake frame. Showing a page takes two steps: ShowPage
 * starts the navigation and Pump completes it, and several tests look at the state between the
 * two. The library path is shared state that a test may change before the next ShowPage. Results
 * are read from the fake's document, its list of script calls and its debug output.
 */
#include <gtest/gtest.h>

#include "pages/DHtmlViewSpec.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"

using namespace platform;
using platform::fake::FakePlatform;

namespace {

class TestView : public CDHtmlViewSpec {
 public:
  TestView(Platform& p, PageAddressFn pageAddress) : CDHtmlViewSpec(p, std::move(pageAddress)) {
    MapClick("ButtonOK", &TestView::OnOK);
  }
  HRESULT OnOK(const ElementPtr& e) {
    // A null element is recorded as an empty string, so the call still counts.
    clicks.push_back(e ? e->GetId() : "");
    return S_OK;
  }
  std::vector<std::string> clicks;
};

// The view needs the platform and the page library's addresses, nothing of the application.
struct PageViewTest : ::testing::Test {
  // The order of these members matters: the frame and the view are built from the fake platform,
  // and the browser reference points into the frame. Members are destroyed in reverse, so the
  // platform goes last.
  FakePlatform fake;
  std::string library;  // the page library's path
  std::unique_ptr<FrameWindow> frame = fake.CreateFrameWindow();
  // The lambda reads the library member when an address is needed, not when the view is built.
  // That is why SetUp can set the path afterwards and tests can change it between pages.
  TestView view{fake, [this](const std::string& page) { return PageAddress(library, page); }};
  // The downcast holds because this frame was made by the fake platform. The reference is valid as
  // long as the frame lives.
  fake::FakeView& browser = static_cast<fake::FakeFrame&>(*frame).Fake();

  void SetUp() override {
    library = "/opt/tarnwell/res/Resource.dll";
    view.Create(frame->View());
  }
  void Show(const std::string& page) {
    // A failed ASSERT leaves only this helper, so Pump is skipped but the calling test goes on.
    ASSERT_TRUE(view.ShowPage(page));
    fake.Pump();
  }
};

}  // namespace

TEST_F(PageViewTest, ShowPageAddressesTheLibraryAndHonoursThePathLimit) {
  Show("detail.html");
  EXPECT_EQ(browser.Doc()->GetUrl(), "res:///opt/tarnwell/res/Resource.dll/detail.html");
  EXPECT_EQ(browser.hostSettings.hostFlags, 0x0Du);
  EXPECT_FALSE(browser.hostSettings.contextMenu);
  EXPECT_TRUE(browser.hostSettings.nullExternal);

  const std::string tail = "/res/Resource.dll";
  // Builds the longest accepted path: the tail has 17 characters, so one slash, 241 letters and
  // the tail make 259.
  library = "/" + std::string(259 - tail.size() - 1, 'd') + tail;
  ASSERT_EQ(library.size(), 259u);
  EXPECT_TRUE(view.ShowPage("site.html"));
  fake.Pump();
  EXPECT_EQ(browser.PageName(), "site.html");

  library += "x";  // 260: the platform would have cut it
  EXPECT_FALSE(view.ShowPage("wait.html"));
  library.clear();
  EXPECT_FALSE(view.ShowPage("wait.html"));
  // Neither refusal may have started a navigation, so the page shown before them stays.
  EXPECT_FALSE(browser.NavigationPending());
  EXPECT_EQ(browser.PageName(), "site.html");
}

TEST_F(PageViewTest, PageAddressOfAnInstallationWithSpacesSignsAndChineseIsEncoded) {
  // In a URL a raw # or ? would end the path, so the folder name must be percent-encoded byte by
  // byte. For example, the space becomes %20 and 100% becomes 100%25. The slashes between folders
  // stay as they are, and so do letters, digits and the signs - _ . ~ in the last row.
  struct Row {
    std::string folder;  // UTF-8, as the file system names it
    const char* encoded;
  } rows[] = {
      {CodePageToUtf8("考试 #1 100%"), "%E8%80%83%E8%AF%95%20%231%20100%25"},
      {"what?now", "what%3Fnow"},
      {"a&b+c=d;e'f", "a%26b%2Bc%3Dd%3Be%27f"},
      {"plain-name_1.0~x", "plain-name_1.0~x"},
  };
  for (const Row& row : rows) {
    library = "/srv/" + row.folder + "/res/Resource.dll";
    Show("detail.html");
    EXPECT_EQ(browser.Doc()->GetUrl(),
              std::string("res:///srv/") + row.encoded + "/res/Resource.dll/detail.html");
    EXPECT_EQ(browser.PageName(), "detail.html") << row.encoded;
  }
}

TEST_F(PageViewTest, CallScriptPassesThreeArgumentsAsData) {
  EXPECT_EQ(view.CallScript("SetMyName", "x"), S_OK);  // no document yet: nothing is called
  EXPECT_TRUE(fake.scriptCalls.empty());

  Show("choose_danxuan.html");
  // The quotes and tags must arrive unchanged, as a value and not as part of script source. The
  // two omitted arguments still go along, as an empty text and a false flag, so the page function
  // gets three.
  EXPECT_EQ(view.CallScript("SetProblem", "第?题 <b>'\"</b>"), S_OK);
  EXPECT_EQ(view.CallScript("DoClickradio", "A.x", std::string("radio0")), S_OK);
  ASSERT_EQ(fake.scriptCalls.size(), 2u);
  const auto& first = fake.scriptCalls[0];
  ASSERT_EQ(first.args.size(), 3u);
  EXPECT_EQ(first.args[0].text, "\xE7\xAC\xAC?\xE9\xA2\x98 <b>'\"</b>");  // UTF-8 on the page
  EXPECT_EQ(first.args[1].text, "");
  EXPECT_EQ(first.args[2].kind, ScriptArg::Kind::Bool);
  EXPECT_FALSE(first.args[2].flag);
  EXPECT_EQ(fake.scriptCalls[1].args[1].text, "radio0");

  EXPECT_EQ(view.CallScript("NoSuchFunction", "x"), DISP_E_UNKNOWNNAME);
  // The failed lookup recorded no call, so the count is still that of the two calls above.
  EXPECT_EQ(fake.scriptCalls.size(), 2u);

  // The view does not wait for its calls: a script error goes to the debug output, and the
  // status is the lookup's.
  fake.throwingFunctions.insert({"choose_danxuan.html", "SetAsk"});
  // Cleared so that the whole output can be compared with the single expected line.
  fake.debugOutput.clear();
  EXPECT_EQ(view.CallScript("SetAsk", "x"), S_OK);
  EXPECT_EQ(fake.debugOutput, std::vector<std::string>{"script error in SetAsk\n"});
}

TEST_F(PageViewTest, FindElementByIdOrNameAndSeveralFail) {
  Show("result.html");
  // Two calls build two tables, which puts the same button id on the page twice.
  view.CallScript("makeTable", "q1");
  view.CallScript("makeTable", "q2");
  ElementPtr element;
  EXPECT_EQ(view.FindElement("q1", element), E_NOINTERFACE);  // two elements named q1
  EXPECT_FALSE(element);
  EXPECT_TRUE(Failed(view.FindElement("sendCommentary", element)));  // id shared by two
  EXPECT_TRUE(Failed(view.FindElement("", element)));
  // An ambiguous id must change nothing: hiding neither the first match nor all of them, so each
  // display stays empty.
  view.ShowElement("sendCommentary", false);
  for (auto& e : browser.Doc()->AllById("sendCommentary")) EXPECT_EQ(e->display, "");

  Show("choose_danxuan.html");
  ASSERT_EQ(view.FindElement("tuxiang", element), S_OK);
  view.ShowElement("tuxiang", false);
  EXPECT_EQ(element->GetDisplay(), "none");
  view.ShowElement("tuxiang", true);
  // Showing an element sets its display to inline rather than clearing it.
  EXPECT_EQ(element->GetDisplay(), "inline");
  view.ShowElement("missing", true);  // nothing happens
}

TEST_F(PageViewTest, KeyFilterRulesInOrder) {
  // Each row gives a message, the keys held down meanwhile, whether the view swallows it and the
  // line it logs. A null debug text means that nothing may be logged. The rows come in pairs that
  // mark the edges of a rule: N passes alone but not with Ctrl, Right passes alone but not with
  // Alt, F12 passes although F1 and F11 do not, and the right button is stopped on press but not
  // on release.
  struct Row {
    uint32_t message, key;
    std::set<uint32_t> down;
    bool swallowed;
    const char* debug;
  } rows[] = {
      {WM_KEYDOWN, VK_F1, {}, true, "Function key ignored\r\n"},
      {WM_KEYUP, VK_F11, {}, true, "Function key ignored\r\n"},
      {WM_SYSKEYDOWN, VK_F4, {VK_MENU}, true, "Function key ignored\r\n"},
      {WM_KEYDOWN, VK_HELP, {}, true, "Function key ignored\r\n"},
      {WM_KEYDOWN, VK_ESCAPE, {}, true, "Function key ignored\r\n"},
      {WM_KEYDOWN, VK_BACK, {}, true, "Function key ignored\r\n"},
      {WM_KEYDOWN, VK_RETURN, {VK_SHIFT}, true, "Function key ignored\r\n"},
      {WM_KEYDOWN, VK_F12, {}, false, nullptr},
      {WM_KEYDOWN, 'N', {VK_CONTROL}, true, "Ctrl-N ignored\r\n"},
      {WM_KEYUP, 'P', {VK_CONTROL}, true, "Ctrl-P ignored\r\n"},
      {WM_CHAR, 'D', {VK_CONTROL}, true, "Ctrl-D ignored\r\n"},
      {WM_KEYDOWN, 'N', {}, false, nullptr},
      {WM_SYSKEYDOWN, VK_LEFT, {VK_MENU}, true, "Atl-Left ignored\r\n"},
      {WM_SYSKEYDOWN, VK_RIGHT, {VK_MENU}, true, "Atl-Right ignored\r\n"},
      {WM_KEYDOWN, VK_RIGHT, {}, false, nullptr},
      {WM_RBUTTONDOWN, 0, {}, true, nullptr},
      {WM_RBUTTONDBLCLK, 0, {}, true, nullptr},
      {WM_RBUTTONUP, 0, {}, false, nullptr},
  };
  for (const Row& row : rows) {
    // Held keys and output are reset for each row, so no row depends on the one before it.
    fake.keysDown = row.down;
    fake.debugOutput.clear();
    Message msg{row.message, row.key, 0};
    EXPECT_EQ(view.PreTranslateMessage(msg), row.swallowed) << row.message << " " << row.key;
    if (row.debug) {
      ASSERT_EQ(fake.debugOutput.size(), 1u) << row.key;
      EXPECT_EQ(fake.debugOutput[0], row.debug);
    } else {
      EXPECT_TRUE(fake.debugOutput.empty()) << row.key;
    }
  }
}

TEST_F(PageViewTest, ClicksReachHandlersOnlyBetweenCompletedNavigations) {
  Show("login.html");
  EXPECT_TRUE(browser.Click("ButtonOK"));
  ASSERT_EQ(view.clicks.size(), 1u);
  EXPECT_EQ(view.clicks[0], "ButtonOK");

  ASSERT_TRUE(view.ShowPage("site.html"));  // started, not completed
  // The old page's button no longer counts once a navigation has begun: the click is reported as
  // unhandled and the handler is not called.
  EXPECT_FALSE(browser.Click("ButtonOK"));
  EXPECT_EQ(view.clicks.size(), 1u);
  fake.Pump();
  // The map was filled once in the constructor and serves the new page's button too.
  EXPECT_TRUE(browser.Click("ButtonOK"));
  EXPECT_EQ(view.clicks.size(), 2u);
  // An id that the map does not list does nothing.
  browser.Doc()->Add("other", "input", "button");
  browser.Click("other");
  EXPECT_EQ(view.clicks.size(), 2u);
}
