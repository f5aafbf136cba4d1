// The frame's view on real WebKit loading a page asked for twice in a row ahead, in a hidden
// spare view, and swapping it in when the page is asked for again: the host sees an ordinary
// load of a fresh page, which takes clicks, keys and the host's settings as any other, and
// nothing of the spare (its loads, its crash) reaches the host.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::ScriptArg;
using Log = std::vector<std::string>;

class SpareViewTest : public GtkFixture {
 protected:
  // The frame on main.html, asked for twice, and the spare ready with it.
  platform::FrameWindow& OpenWithSpare(RecordingEvents& events) {
    platform::FrameWindow& frame = OpenFrame(events);
    LoadPage(frame.View(), events, "main.html");
    EXPECT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }))
        << "no spare loaded";
    return frame;
  }
  bool Shown(WebKitWebView* view) { return gtk_widget_get_mapped(GTK_WIDGET(view)); }
  // The hidden view behind the shown one, if any.
  WebKitWebView* SpareView() {
    WebKitWebView* spare = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(Pane().Widget()));
    for (GList* at = children; at; at = at->next)
      if (WEBKIT_WEB_VIEW(at->data) != Pane().WebView()) spare = WEBKIT_WEB_VIEW(at->data);
    g_list_free(children);
    return spare;
  }
  // The page processes this test program started.
  static std::set<pid_t> PageProcesses() {
    std::set<pid_t> out;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos || close + 4 > line.size()) continue;
      std::string rest = line.substr(close + 4);  // after ") S "
      if (rest.substr(0, rest.find(' ')) != self) continue;
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      if (command.find("WebKitWebProcess") != std::string::npos) out.insert(std::stoi(pid));
    }
    return out;
  }
};

TEST_F(SpareViewTest, TheSwapIsReportedAsALoadOfAFreshPage) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenWithSpare(events);
  const std::string loadedUrl = frame.View().GetDocument()->GetUrl();
  WebKitWebView* old = Pane().WebView();
  Eval("window.leftOver = 1; document.getElementById('count').value = '7'");
  // Given to the old page just before it goes: it stays with the old page.
  EXPECT_EQ(frame.View().GetDocument()->PostFunction("bump", {}), platform::S_OK);
  events.log.clear();
  LoadPage(frame.View(), events, "main.html");
  ASSERT_NE(Pane().WebView(), old) << "not served by the spare";
  EXPECT_EQ(events.log, (Log{"before main.html", "navigated main.html", "complete main.html"}));
  platform::Document* doc = frame.View().GetDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetUrl(), loadedUrl);
  EXPECT_EQ(Eval("typeof window.leftOver"), "undefined");
  EXPECT_EQ(doc->FindElement("count").element->GetValue(), "0");
  // The new page is shown once it has run what it was given; the old one is hidden.
  ASSERT_TRUE(WaitFor([&] { return Shown(Pane().WebView()); }));
  EXPECT_FALSE(Shown(old));
  EXPECT_EQ(doc->CallFunction("bump", {}), platform::S_OK);
  EXPECT_EQ(doc->FindElement("count").element->GetValue(), "1");
  // The page that was shown becomes the next spare.
  ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
  LoadPage(frame.View(), events, "main.html");
  EXPECT_EQ(Pane().WebView(), old);
  EXPECT_EQ(frame.View().GetDocument()->FindElement("count").element->GetValue(), "0");
}

TEST_F(SpareViewTest, ASwappedInPageTakesRealClicksAndTyping) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenWithSpare(events);
  FocusFrame();
  WebKitWebView* old = Pane().WebView();
  LoadPage(frame.View(), events, "main.html");
  ASSERT_NE(Pane().WebView(), old);
  ASSERT_TRUE(WaitFor([&] { return Shown(Pane().WebView()); }));
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(Pane().WebView())));
  // Where the pointer finds it, at once.
  const platform::Rect pane = frame.GetPaneRect();
  GtkAllocation place;
  gtk_widget_get_allocation(GTK_WIDGET(Pane().WebView()), &place);
  EXPECT_EQ(place.width, pane.Width());
  EXPECT_EQ(place.height, pane.Height());
  events.log.clear();
  const std::string box = "document.getElementById('btn').getBoundingClientRect()";
  const int x = std::stoi(Eval("Math.round(" + box + ".left + " + box + ".width / 2)"));
  const int y = std::stoi(Eval("Math.round(" + box + ".top + " + box + ".height / 2)"));
  // From elsewhere: a pointer already there would make the tool wait for a move.
  ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + x + 40) + " " +
                      std::to_string(pane.top + y + 40)));
  ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + x) + " " +
                      std::to_string(pane.top + y) + " click 1"));
  ASSERT_TRUE(WaitFor([&] { return !events.log.empty(); }, 5000));
  Pump(100);
  EXPECT_EQ(events.log, Log{"click btn"});
  Eval("document.getElementById('out').focus()");
  ASSERT_TRUE(Xdotool("type --delay 20 abc"));
  EXPECT_TRUE(WaitFor([&] { return Eval("document.getElementById('out').value") == "abc"; }, 5000));
}

TEST_F(SpareViewTest, SettingsChangedWhileASpareWaitsReachTheNextPage) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenWithSpare(events);
  const std::string external = "typeof (window.external && window.external.AnyCall)";
  EXPECT_EQ(Eval(external), "function");  // the frame's pages have the null external
  platform::HostSettings settings;
  settings.hostFlags = 0x0D;
  settings.nullExternal = false;
  frame.View().SetHostSettings(settings);
  LoadPage(frame.View(), events, "main.html");
  EXPECT_EQ(Eval(external), "undefined");
  // And a spare made after the change has the new settings too.
  LoadPage(frame.View(), events, "main.html");
  ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
  WebKitWebView* old = Pane().WebView();
  LoadPage(frame.View(), events, "main.html");
  ASSERT_NE(Pane().WebView(), old);
  EXPECT_EQ(Eval(external), "undefined");
}

TEST_F(SpareViewTest, ACrashWithASpareIsReportedOnceAndTheViewGoesOn) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenWithSpare(events);
  webkit_web_view_terminate_web_process(Pane().WebView());
  ASSERT_TRUE(WaitFor([&] { return events.crashes == 1; }));
  Pump(300);
  EXPECT_EQ(events.crashes, 1);
  EXPECT_FALSE(Pane().SpareReadyForTest(Url("main.html")));
  LoadPage(frame.View(), events, "main.html");
  LoadPage(frame.View(), events, "main.html");
  ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
  WebKitWebView* old = Pane().WebView();
  LoadPage(frame.View(), events, "main.html");
  ASSERT_NE(Pane().WebView(), old);
  EXPECT_EQ(frame.View().GetDocument()->CallFunction("bump", {}), platform::S_OK);
  EXPECT_EQ(events.crashes, 1);
}

TEST_F(SpareViewTest, APageAskedForWhileTheSpareLoadsItIsTheSparesLoad) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events, "second.html");
  // main.html asked for twice, the spare caught loading it: nothing in between runs the main
  // loop where the spare could finish unseen (the page's calls wait in a loop of their own).
  auto sparesLoading = [&] {
    LoadPage(frame.View(), events, "main.html");
    LoadPage(frame.View(), events, "main.html");
    return WaitFor([&] { return Pane().SpareLoadingForTest(Url("main.html")); });
  };
  auto completed = [&](const char* page) {
    return WaitFor([&] { return !events.log.empty() && events.log.back() == std::string("complete ") + page; });
  };
  ASSERT_TRUE(sparesLoading()) << "the spare did not start";
  WebKitWebView* old = Pane().WebView();
  events.log.clear();
  frame.View().Navigate(Url("main.html"));
  ASSERT_TRUE(completed("main.html"));
  // The spare's load, waited for and swapped in: not stopped and loaded again in the view.
  EXPECT_NE(Pane().WebView(), old);
  EXPECT_EQ(events.log, (Log{"before main.html", "navigated main.html", "complete main.html"}));
  ASSERT_TRUE(WaitFor([&] { return Shown(Pane().WebView()); }));
  EXPECT_FALSE(Shown(old));
  platform::Document* doc = frame.View().GetDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->CallFunction("bump", {}), platform::S_OK);
  EXPECT_EQ(doc->FindElement("count").element->GetValue(), "1");

  // Asked for while it loads, then settings changed before it is ready: the spare's page was
  // made under the old ones, so the view loads the page itself, once.
  LoadPage(frame.View(), events, "second.html");
  ASSERT_TRUE(sparesLoading());
  WebKitWebView* shown = Pane().WebView();
  events.log.clear();
  frame.View().Navigate(Url("main.html"));
  platform::HostSettings settings;
  settings.hostFlags = 0x0D;
  settings.nullExternal = false;
  frame.View().SetHostSettings(settings);
  ASSERT_TRUE(completed("main.html"));
  Pump(200);
  EXPECT_EQ(events.log, (Log{"before main.html", "navigated main.html", "complete main.html"}));
  EXPECT_EQ(Pane().WebView(), shown);
  EXPECT_EQ(Eval("typeof (window.external && window.external.AnyCall)"), "undefined");

  // Asked for while it loads, then another page asked for: only that one comes.
  LoadPage(frame.View(), events, "second.html");
  ASSERT_TRUE(sparesLoading());
  events.log.clear();
  frame.View().Navigate(Url("main.html"));
  LoadPage(frame.View(), events, "second.html");
  Pump(200);
  EXPECT_EQ(events.log, (Log{"before main.html", "before second.html", "navigated second.html",
                             "complete second.html"}));
  EXPECT_EQ(Eval("document.getElementById('count') ? 'main' : 'second'"), "second");
}

TEST_F(SpareViewTest, PagesAskedForBeforeTheSpareIsReadyLoadAsUsual) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  // Asks that come while the spare waits to load, or loads, or has loaded another page:
  // whichever view serves them, each is one load, shown.
  for (const char* page : {"main.html", "main.html", "second.html", "second.html", "main.html",
                           "main.html", "main.html"}) {
    events.log.clear();
    LoadPage(frame.View(), events, page);
    const std::string name = page;
    EXPECT_EQ(events.log, (Log{"before " + name, "navigated " + name, "complete " + name})) << page;
    ASSERT_TRUE(WaitFor([&] { return Shown(Pane().WebView()); })) << page;
    EXPECT_EQ(Eval("document.getElementById('count') ? 'main' : 'second'"),
              name == "main.html" ? "main" : "second");
    Pump(name == "second.html" ? 200 : 0);
  }
}

// The spare loads in a page process of its own: when that process ends, the shown page goes
// on and the host hears nothing; a page the host waited for from the spare comes as one load
// in the shown view; a spare is made again for the next repeated page.
TEST_F(SpareViewTest, TheSparesOwnPageProcessEndingIsNotReportedAndTheSpareComesAgain) {
  struct Row {
    const char* name;
    bool waited;  // the host asked for the spare's page while it loaded
  } rows[] = {{"a spare that is ready", false}, {"a spare waited for", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingEvents events;
    platform::FrameWindow& frame = OpenFrame(events, "second.html");
    LoadPage(frame.View(), events, "main.html");
    LoadPage(frame.View(), events, "main.html");
    WebKitWebView* shown = Pane().WebView();
    events.log.clear();
    if (row.waited) {
      ASSERT_TRUE(WaitFor([&] { return Pane().SpareLoadingForTest(Url("main.html")); }));
      frame.View().Navigate(Url("main.html"));
    } else {
      ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
    }
    ASSERT_NE(SpareView(), nullptr);
    webkit_web_view_terminate_web_process(SpareView());
    if (row.waited) {
      ASSERT_TRUE(WaitFor([&] { return !events.log.empty() && events.log.back() == "complete main.html"; }));
      EXPECT_EQ(events.log, (Log{"before main.html", "navigated main.html", "complete main.html"}));
      EXPECT_EQ(Pane().WebView(), shown);
    }
    Pump(300);
    EXPECT_EQ(events.crashes, 0);
    platform::Document* doc = frame.View().GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->CallFunction("bump", {}), platform::S_OK);
    EXPECT_EQ(doc->FindElement("count").element->GetValue(), "1");
    // The page asked for again is loaded ahead in a new spare and swapped in.
    events.log.clear();
    LoadPage(frame.View(), events, "main.html");
    EXPECT_EQ(events.log, (Log{"before main.html", "navigated main.html", "complete main.html"}));
    ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
    WebKitWebView* old = Pane().WebView();
    LoadPage(frame.View(), events, "main.html");
    EXPECT_NE(Pane().WebView(), old);
    EXPECT_EQ(frame.View().GetDocument()->CallFunction("bump", {}), platform::S_OK);
    EXPECT_EQ(events.crashes, 0);
  }
}

// A spare whose page process stops while the host waits for its page is ended within the
// bound of a load, and the shown view loads the page; the host sees one load and no crash.
TEST_F(SpareViewTest, ASpareThatStopsWhileItsPageIsWaitedForIsEndedAndThePageLoadsInTheView) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events, "second.html");
  const std::set<pid_t> before = PageProcesses();
  LoadPage(frame.View(), events, "main.html");
  LoadPage(frame.View(), events, "main.html");
  ASSERT_TRUE(WaitFor([&] { return Pane().SpareReadyForTest(Url("main.html")); }));
  std::vector<pid_t> made;
  for (pid_t pid : PageProcesses())
    if (!before.count(pid)) made.push_back(pid);
  ASSERT_EQ(made.size(), 1u) << "the spare has no page process of its own";
  const pid_t spare = made[0];
  // The spare's next load (second.html, asked for twice) never ends: its process is stopped.
  LoadPage(frame.View(), events, "second.html");
  ASSERT_EQ(kill(spare, SIGSTOP), 0);
  LoadPage(frame.View(), events, "second.html");
  ASSERT_TRUE(Pane().SpareLoadingForTest(Url("second.html")));
  WebKitWebView* shown = Pane().WebView();
  events.log.clear();
  frame.View().Navigate(Url("second.html"));
  const bool came = WaitFor([&] { return !events.log.empty() && events.log.back() == "complete second.html"; }, 20000);
  kill(spare, SIGCONT);  // a process still there is left as it was found
  ASSERT_TRUE(came);
  EXPECT_EQ(events.log, (Log{"before second.html", "navigated second.html", "complete second.html"}));
  EXPECT_EQ(Pane().WebView(), shown);
  EXPECT_EQ(events.crashes, 0);
  EXPECT_TRUE(WaitFor([&] { return !PageProcesses().count(spare); }, 5000)) << "the spare's process is left";
  EXPECT_EQ(Eval("document.getElementById('count') ? 'main' : 'second'"), "second");
}

}  // namespace
}  // namespace gtktest
