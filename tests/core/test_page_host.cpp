// The page host the page view and the page dialogs share, on its own: a fake browser and a
// page-address function are all it needs.
#include <gtest/gtest.h>

#include "pages/PageHost.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"

using namespace platform;
using platform::fake::FakePlatform;

namespace {

// What the view and the dialogs do with the browser's reports: hand them to the host.
struct HostedPage : HtmlViewEvents {
  // Held by reference, so the host must outlive this adapter.
  CPageHost& host;
  explicit HostedPage(CPageHost& h) : host(h) {}
  void OnBeforeNavigate(const std::string&) override { host.OnBeforeNavigate(); }
  void OnNavigateComplete(const std::string&) override { (void)host.OnNavigateComplete(); }
  void OnDocumentComplete(const std::string&) override {}
  void OnElementClick(const std::string& id, std::shared_ptr<Element> e) override {
    host.RouteClick(id, e);
  }
  bool PreTranslateMessage(const Message&) override { return false; }
};

struct PageHostTest : ::testing::Test {
  FakePlatform fake;
  CHostUIHandler uiHandler;
  CPageHost host{[](const std::string& page) { return "res:///lib/Resource.dll/" + page; },
                 uiHandler};
  fake::FakeView browser{fake};
  // Declared after the host and the browser, so both exist by the time SetUp joins them.
  HostedPage events{host};
  std::vector<std::string> clicks;

  void SetUp() override {
    browser.SetEvents(&events);
    host.MapClick("ButtonOK", [this](const ElementPtr& e) {
      clicks.push_back(e->GetId());
      return S_OK;
    });
    // The map key is a code-page literal, while the element reports its id in UTF-8. Converting it
    // back lets the recorded click be compared with that same literal.
    host.MapClick("确定", [this](const ElementPtr& e) {
      clicks.push_back(Utf8ToCodePage(e->GetId()));
      return S_OK;
    });
  }
};

}  // namespace

TEST_F(PageHostTest, WithoutABrowserNothingIsShownCalledOrFound) {
  EXPECT_EQ(host.Browser(), nullptr);
  EXPECT_FALSE(host.ShowPage("login.html"));
  // S_OK does not mean that a script ran: without a browser both ways of calling give it. The
  // empty call list at the end of the test shows that nothing was called.
  for (PageCall how : {PageCall::Wait, PageCall::Post})
    EXPECT_EQ(host.CallScript("SetAsk", "x", std::nullopt, std::nullopt, how), S_OK);
  // One result for each argument row, so two rows give two codes even with no browser.
  EXPECT_EQ(host.CallScriptRun("AddPaper", {{"a", "b"}, {"c", "d"}}),
            (std::vector<HRESULT>{S_OK, S_OK}));
  ElementPtr element;
  EXPECT_EQ(host.FindElement("ButtonOK", element), E_INVALIDARG);
  host.ShowElement("ButtonOK", false);
  host.ApplyHostSettings();
  // The fake browser exists but has not been attached, so its flags must still be zero.
  EXPECT_EQ(browser.hostSettings.hostFlags, 0u);
  EXPECT_TRUE(fake.scriptCalls.empty());
}

TEST_F(PageHostTest, ClicksReachTheMapOnlyWhileTheShownPageIsConnected) {
  host.Attach(browser);
  ASSERT_TRUE(host.ShowPage("login.html"));
  // ShowPage only starts the navigation. The fake finishes it in Pump, and the connection follows
  // from that.
  EXPECT_FALSE(host.IsConnected());
  fake.Pump();
  EXPECT_TRUE(host.IsConnected());
  // Every page gets the host settings when it arrives.
  EXPECT_EQ(browser.hostSettings.hostFlags, 0x0Du);
  EXPECT_FALSE(browser.hostSettings.contextMenu);

  browser.Doc()->Add(CodePageToUtf8("确定"), "input", "button");
  EXPECT_TRUE(browser.Click("ButtonOK"));
  EXPECT_TRUE(browser.Click(CodePageToUtf8("确定")));
  EXPECT_EQ(clicks, (std::vector<std::string>{"ButtonOK", "确定"}));

  // A navigation under way disconnects; leaving the browser too.
  ASSERT_TRUE(host.ShowPage("site.html"));
  EXPECT_FALSE(host.IsConnected());
  // Offers the host a click directly while the navigation is pending. The document may be absent
  // at this point, hence the null check. The final count of 2 shows that the host dropped the
  // click.
  host.RouteClick("ButtonOK", browser.Doc() ? browser.Doc()->ById("ButtonOK") : nullptr);
  fake.Pump();
  EXPECT_TRUE(host.IsConnected());
  host.Detach();
  EXPECT_FALSE(host.IsConnected());
  EXPECT_EQ(host.Browser(), nullptr);
  // The browser's event sink was not reset, but after Detach a click must not reach the map. The
  // two recorded clicks are the ones made on login.html.
  browser.Click("ButtonOK");
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(PageHostTest, AWaitedCallReportsTheScriptErrorAPostedOneOnlyTheLookup) {
  host.Attach(browser);
  host.ShowPage("choose_danxuan.html");
  fake.Pump();
  // The fault is registered for a page and a function together, so SetAsk throws on this page.
  fake.throwingFunctions.insert({"choose_danxuan.html", "SetAsk"});
  struct Row {
    const char* function;
    PageCall how;
    HRESULT result;
  } rows[] = {
      {"SetAsk", PageCall::Wait, DISP_E_EXCEPTION},
      {"SetAsk", PageCall::Post, S_OK},
      {"NoSuchFunction", PageCall::Wait, DISP_E_UNKNOWNNAME},
      {"NoSuchFunction", PageCall::Post, DISP_E_UNKNOWNNAME},
  };
  for (const Row& row : rows)
    EXPECT_EQ(host.CallScript(row.function, "x", "y", true, row.how), row.result)
        << row.function << " " << (row.how == PageCall::Wait ? "waited" : "posted");
  // The arguments went as texts and a flag, converted to UTF-8.
  ASSERT_FALSE(fake.scriptCalls.empty());
  // Each row passes the same three arguments, so the last recorded call will do, whichever row
  // made it.
  const auto& args = fake.scriptCalls.back().args;
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1].text, "y");
  EXPECT_TRUE(args[2].flag);
}
