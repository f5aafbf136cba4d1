// Calls nobody waits for and element reads answered without a round trip, on real WebKit:
// what the page ends up with and what the reads say must be what one synchronous call after
// another would give.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Guard.h"
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::ScriptArg;

// What the program writes to standard error while it lives (the platform's debug output).
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : m_path(path) {
    std::fflush(stderr);
    m_saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::ifstream in(m_path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }
  std::string m_path;
  int m_saved = -1;
};

class PageBridgeTest : public GtkFixture {
 protected:
  platform::Document& Doc() { return *m_frame->View().GetDocument(); }
};

TEST_F(PageBridgeTest, UnwaitedCallsAndWritesRunInTheOrderGivenBeforeTheNextRead) {
  RecordingEvents events;
  OpenFrame(events);
  auto out = Doc().FindElement("out").element;
  ASSERT_TRUE(out);
  // Page functions and element changes run in different worlds; their order holds anyway.
  EXPECT_EQ(Doc().PostFunction("append", {ScriptArg::Text("a")}), platform::S_OK);
  out->SetValue("b");
  EXPECT_EQ(Doc().PostFunction("append", {ScriptArg::Text("c")}), platform::S_OK);
  for (int i = 0; i < 20; ++i) Doc().PostFunction("bump", {});
  EXPECT_EQ(Doc().PostFunction("append", {ScriptArg::Text(U8(u8"丁"))}), platform::S_OK);
  EXPECT_EQ(out->GetValue(), U8(u8"bc丁"));
  EXPECT_EQ(Doc().FindElement("count").element->GetValue(), "20");

  // Nothing waits in the program once the turn is over: the page has it all.
  Doc().PostFunction("append", {ScriptArg::Text("d")});
  ASSERT_TRUE(WaitFor([&] { return Pane().UnansweredForTest() == 0; }));
  EXPECT_EQ(Eval("document.getElementById('out').value"), U8(u8"bc丁d"));
}

TEST_F(PageBridgeTest, UnwaitedCallsTellTheLookupAndReportScriptErrors) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  StderrCapture capture(m_home.Path() + "/stderr.txt");
  struct Row {
    const char* function;
    platform::HRESULT expected;
  } rows[] = {
      {"noSuchFunction", platform::DISP_E_UNKNOWNNAME},  // before the page's functions are known
      {"bump", platform::S_OK},
      {"noSuchFunction", platform::DISP_E_UNKNOWNNAME},  // and after
      {"heading", platform::DISP_E_UNKNOWNNAME},         // an element's global name
      {"thrower", platform::S_OK},                       // the lookup succeeded
      {"bump", platform::S_OK},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Doc().PostFunction(row.function, {}), row.expected) << row.function;
  EXPECT_EQ(Doc().FindElement("count").element->GetValue(), "2");
  const std::string reported = capture.Text();
  EXPECT_NE(reported.find("script call thrower failed: threw Error: thrown on purpose"),
            std::string::npos)
      << reported;

  // What a page defines is learned per page: another page without the function says so.
  LoadPage(frame.View(), events, "second.html");
  EXPECT_EQ(Doc().PostFunction("bump", {}), platform::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Doc().PostFunction("goBack", {}) == platform::S_OK, true);
}

TEST_F(PageBridgeTest, ARunOfCallsStopsAtTheFirstFailureWithEveryResult) {
  RecordingEvents events;
  OpenFrame(events);
  auto texts = [](std::vector<std::string> all) {
    std::vector<std::vector<ScriptArg>> runs;
    for (const std::string& t : all) runs.push_back({ScriptArg::Text(t), ScriptArg::Text("x")});
    return runs;
  };
  using platform::DISP_E_EXCEPTION;
  using platform::DISP_E_UNKNOWNNAME;
  using platform::S_OK;
  struct Row {
    const char* function;
    std::vector<std::string> texts;
    std::vector<platform::HRESULT> results;
    std::string out;  // the field after the run, from empty
  } rows[] = {
      {"appendOrThrow", {"a", U8(u8"乙"), "c"}, {S_OK, S_OK, S_OK}, U8(u8"a乙c")},
      {"appendOrThrow", {"a", "b", "!", "c", "d"}, {S_OK, S_OK, DISP_E_EXCEPTION}, "ab"},
      {"appendOrThrow", {"!", "c"}, {DISP_E_EXCEPTION}, ""},
      {"appendOrThrow", {"a"}, {S_OK}, "a"},
      {"noSuchFunction", {"a", "b"}, {DISP_E_UNKNOWNNAME}, ""},
      {"appendOrThrow", {}, {}, ""},
  };
  for (const Row& row : rows) {
    auto out = Doc().FindElement("out").element;
    ASSERT_TRUE(out);
    out->SetValue("");
    EXPECT_EQ(Doc().CallFunctionRun(row.function, texts(row.texts)), row.results)
        << row.function << " " << row.texts.size();
    EXPECT_EQ(Eval("document.getElementById('out').value"), row.out) << row.function;
  }
}

TEST_F(PageBridgeTest, DisplayByIdOrNameChangesOnlyTheOneElementFound) {
  RecordingEvents events;
  OpenFrame(events);
  Doc().SetDisplayOf("box", "none");
  Doc().SetDisplayOf("dup", "none");     // two elements share the name: neither changes
  Doc().SetDisplayOf("nosuch", "none");  // nothing to change
  Doc().SetDisplayOf("grp", "inline");   // found by name
  EXPECT_EQ(Eval("getComputedStyle(document.getElementById('box')).display"), "none");
  EXPECT_EQ(Eval("Array.prototype.map.call(document.getElementsByName('dup'),"
                 "function (e) { return e.style.display; }).join(',')"),
            ",");
  EXPECT_EQ(Doc().FindElement("r1").element->GetDisplay(), "inline");
}

TEST_F(PageBridgeTest, ReadsFollowEveryChangeTheProgramKnowsOf) {
  RecordingEvents events;
  OpenFrame(events);
  using R = platform::ElementLookup::Result;
  platform::RunGuarded("reads", [&] {
    auto radio = Doc().FindElement("r1").element;
    ASSERT_TRUE(radio);
    EXPECT_FALSE(radio->GetChecked());
    EXPECT_TRUE(radio->IsInput());
    EXPECT_EQ(radio->GetName(), "grp");
    // A write, a page function and a display change in between: each read sees them.
    radio->SetChecked(true);
    EXPECT_TRUE(radio->GetChecked());
    Doc().PostFunction("append", {ScriptArg::Text("x")});
    EXPECT_EQ(Doc().FindElement("out").element->GetValue(), "x");
    auto box = Doc().FindElement("box").element;
    EXPECT_EQ(box->GetDisplay(), "block");
    Doc().SetDisplayOf("box", "none");
    EXPECT_EQ(box->GetDisplay(), "none");
    box->SetDisplay("inline");
    EXPECT_EQ(box->GetDisplay(), "inline");
    EXPECT_EQ(Doc().FindElement("dup").result, R::Several);
    EXPECT_EQ(Doc().FindElement("nosuch").result, R::Missing);
    // Elements added by a page function are found at once.
    Eval("var e = document.createElement('input'); e.type = 'checkbox'; e.id = 'late';"
         "e.checked = true; document.body.appendChild(e); 1");
    auto late = Doc().FindElement("late").element;
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->GetChecked());
  });
}

TEST_F(PageBridgeTest, APageThatChangesByItselfIsReadAfreshInTheNextEntry) {
  RecordingEvents events;
  OpenFrame(events);
  ASSERT_EQ(Doc().CallFunction("checkLater", {ScriptArg::Text("100")}), platform::S_OK);
  std::shared_ptr<platform::Element> radio;
  platform::RunGuarded("first", [&] {
    radio = Doc().FindElement("r1").element;
    ASSERT_TRUE(radio);
    EXPECT_FALSE(radio->GetChecked());
    g_usleep(300 * 1000);  // the page checks it meanwhile, unasked
    // Within one entry the reads agree with each other, as if all were made at once.
    EXPECT_FALSE(radio->GetChecked());
  });
  platform::RunGuarded("second", [&] {
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->GetChecked());
  });
}

TEST_F(PageBridgeTest, ARealClickBetweenReadsIsSeen) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  FocusFrame();
  auto radio = Doc().FindElement("r1").element;
  ASSERT_TRUE(radio);
  EXPECT_FALSE(radio->GetChecked());
  int x = std::stoi(Eval("Math.round(document.getElementById('r1').getBoundingClientRect().left + 5)"));
  int y = std::stoi(Eval("Math.round(document.getElementById('r1').getBoundingClientRect().top + 5)"));
  EXPECT_FALSE(radio->GetChecked());  // read once more, so a snapshot stands
  platform::Rect pane = frame.GetPaneRect();
  ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + x) + " " +
                      std::to_string(pane.top + y) + " click 1"));
  ASSERT_TRUE(WaitFor([&] { return !events.log.empty() && events.log.back() == "click r1"; }, 5000));
  EXPECT_TRUE(radio->GetChecked());
}

}  // namespace
}  // namespace gtktest
