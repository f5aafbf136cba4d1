// The page view on real WebKit: script calls, navigation events, elements, clicks, and the
// hold and guard rules.
#include <stdexcept>

#include "platform/Guard.h"
#include "platform/gtk/Hold.h"
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::ScriptArg;

// Drives pages in real WebKit through the view, its Document and its elements, and checks what
// comes back to the host. Script calls return their result directly, while clicks, ticks and load
// steps reach RecordingEvents or a timer callback through the main loop. A Document and its
// elements belong to one page load and go dead when the next begins. OpenFrame has already loaded
// a page, so the document count starts at 1 and tests clear the log before comparing it.
class GtkViewTest : public GtkFixture {};

TEST_F(GtkViewTest, ScriptCallCarriesChineseTextBothWays) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  platform::Document* doc = frame.View().GetDocument();
  ASSERT_NE(doc, nullptr);
  // Quotes, a backslash, a line break, a closing script tag and ${x} would each change meaning if
  // the text were pasted into script source without escaping.
  std::string first = U8(u8"考生：张三 \"引号\" \\ 行\n末");
  std::string second = U8(u8"第二段 </script> ${x}");
  EXPECT_EQ(doc->CallFunction("echo", {ScriptArg::Text(first), ScriptArg::Text(second),
                                       ScriptArg::Bool(false)}),
            platform::S_OK);
  // The page saw exactly three arguments, each intact.
  std::string seen = "JSON.parse(document.getElementById('out').value)";
  EXPECT_EQ(Eval(seen + "[0]"), first);
  EXPECT_EQ(Eval(seen + "[1]"), second);
  // Eval returns its result as text, so the boolean reads "false" and the argument count "3".
  EXPECT_EQ(Eval(seen + "[2]"), "false");
  EXPECT_EQ(Eval(seen + "[3]"), "3");
  // And text comes back out of the page intact.
  platform::ElementLookup out = doc->FindElement("out");
  ASSERT_EQ(out.result, platform::ElementLookup::Result::Found);
  // The raw JSON also shows the types: false stands without quotes, so it arrived as a boolean and
  // not as a string.
  EXPECT_EQ(out.element->GetValue(),
            U8(u8"[\"考生：张三 \\\"引号\\\" \\\\ 行\\n末\",\"第二段 </script> ${x}\",false,3]"));
  EXPECT_EQ(Eval("document.getElementById('heading').textContent"), U8(u8"测试页"));
  EXPECT_EQ(doc->FindElement("heading").element->GetId(), "heading");
}

TEST_F(GtkViewTest, CallResultsTellMissingAndThrowingFunctions) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  platform::Document* doc = frame.View().GetDocument();
  ASSERT_NE(doc, nullptr);
  // The rows run in order on one page. Only the two bump calls may raise the counter, from 0 to 2,
  // so the check after the loop also shows that the failed calls left it alone.
  struct Row {
    const char* function;
    platform::HRESULT expected;
  } rows[] = {
      {"bump", platform::S_OK},
      {"noSuchFunction", platform::DISP_E_UNKNOWNNAME},
      {"heading", platform::DISP_E_UNKNOWNNAME},  // an element's global name is no function
      {"thrower", platform::DISP_E_EXCEPTION},
      {"bump", platform::S_OK},  // the page goes on after a throw
  };
  for (const Row& row : rows)
    EXPECT_EQ(doc->CallFunction(row.function, {ScriptArg::Text("x")}), row.expected) << row.function;
  EXPECT_EQ(doc->FindElement("count").element->GetValue(), "2");
}

TEST_F(GtkViewTest, NavigationEventsArriveInOrderAndTheDocumentIsGoneMeanwhile) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  events.log.clear();
  frame.View().Navigate(Url("second.html"));
  ASSERT_EQ(events.log, std::vector<std::string>{"before second.html"});
  EXPECT_EQ(frame.View().GetDocument(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return events.documents == 2; }));
  EXPECT_EQ(events.log, (std::vector<std::string>{"before second.html", "navigated second.html",
                                                 "complete second.html"}));
  ASSERT_NE(frame.View().GetDocument(), nullptr);
  EXPECT_EQ(RecordingEvents::Page(frame.View().GetDocument()->GetUrl()), "second.html");
  // A page never moves itself, not even to another page of the library; the host's own
  // load that follows is the next thing reported.
  events.log.clear();
  frame.View().GetDocument()->CallFunction("goMain", {});
  EXPECT_FALSE(WaitFor([&] { return events.documents == 3; }, 1500));
  EXPECT_EQ(Eval("location.pathname.split('/').pop()"), "second.html");
  EXPECT_TRUE(events.log.empty());
  frame.View().Navigate(Url("main.html"));
  ASSERT_TRUE(WaitFor([&] { return events.documents == 3; }));
  EXPECT_EQ(events.log, (std::vector<std::string>{"before main.html", "navigated main.html",
                                                 "complete main.html"}));
}

// GLib's warnings and criticals while it lives (a request used after WebKit let it go shows
// up as one).
class GLibComplaints {
 public:
  GLibComplaints() : m_previous(g_log_set_default_handler(&GLibComplaints::Record, this)) {}
  ~GLibComplaints() { g_log_set_default_handler(m_previous, nullptr); }
  const std::vector<std::string>& Messages() const { return m_messages; }

 private:
  static void Record(const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
      static_cast<GLibComplaints*>(self)->m_messages.push_back(message ? message : "");
  }
  GLogFunc m_previous;
  std::vector<std::string> m_messages;
};

TEST_F(GtkViewTest, MissingPageLoadsNothing) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  events.log.clear();
  GLibComplaints complaints;
  frame.View().Navigate(Url("nosuchpage.html"));
  Pump(500);
  EXPECT_EQ(events.log, std::vector<std::string>{"before nosuchpage.html"});
  EXPECT_EQ(frame.View().GetDocument(), nullptr);
  // The refused request is answered once, and only while it is there.
  EXPECT_EQ(complaints.Messages(), std::vector<std::string>{});
}

TEST_F(GtkViewTest, ElementsByIdOrNameAndTheirProperties) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  platform::Document* doc = frame.View().GetDocument();
  using R = platform::ElementLookup::Result;
  // The field isInput counts only for rows that are found. A name shared by several elements gives
  // Several and not the first match.
  struct Row {
    const char* name;
    R result;
    bool isInput;
  } rows[] = {{"out", R::Found, true}, {"grp", R::Found, true},  {"box", R::Found, false},
              {"dup", R::Several, false}, {"nosuch", R::Missing, false}};
  for (const Row& row : rows) {
    platform::ElementLookup lookup = doc->FindElement(row.name);
    EXPECT_EQ(lookup.result, row.result) << row.name;
    if (row.result == R::Found) {
      ASSERT_TRUE(lookup.element);
      EXPECT_EQ(lookup.element->IsInput(), row.isInput) << row.name;
    }
  }
  // "grp" is the element's name, not its id: the same element answers with the id r1.
  auto radio = doc->FindElement("grp").element;
  EXPECT_EQ(radio->GetId(), "r1");
  EXPECT_EQ(radio->GetName(), "grp");
  EXPECT_FALSE(radio->GetChecked());
  radio->SetChecked(true);
  EXPECT_TRUE(radio->GetChecked());
  EXPECT_EQ(Eval("document.getElementById('r1').checked"), "true");

  auto out = doc->FindElement("out").element;
  out->SetValue(U8(u8"答案"));
  EXPECT_EQ(Eval("document.getElementById('out').value"), U8(u8"答案"));

  auto box = doc->FindElement("box").element;
  EXPECT_EQ(box->GetDisplay(), "block");
  // Read back through the computed style, which shows that the change took effect in the page and
  // not only in the handle.
  box->SetDisplay("none");
  EXPECT_EQ(Eval("getComputedStyle(document.getElementById('box')).display"), "none");

  doc->CallFunction("focusOut", {});
  auto focused = doc->GetFocusedElement();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->GetId(), "out");

  // The page goes: its handles read empty and write nothing, also on the next page.
  LoadPage(frame.View(), events, "main.html");
  // The handles and doc are used on purpose after their page has gone. They must stay callable and
  // answer with empty text or E_FAIL.
  EXPECT_EQ(out->GetValue(), "");
  EXPECT_EQ(box->GetId(), "");
  // The new page has an element with the id "out" too. Its empty value shows that an old handle is
  // tied to its page and does not find its way to a namesake.
  out->SetValue("late");
  EXPECT_EQ(Eval("document.getElementById('out').value"), "");
  EXPECT_EQ(doc->CallFunction("bump", {}), platform::E_FAIL);  // the old document is gone
}

TEST_F(GtkViewTest, RealPointerClicksReachTheHandlerByElementId) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  FocusFrame();
  // The script gives positions inside the page, while xdotool takes screen positions, so the
  // pane's corner is added: a centre at 50 in a pane starting at 10 is clicked at 60.
  platform::Rect pane = frame.GetPaneRect();
  // The second row clicks an inner part and expects the id of the element around it.
  struct Row {
    const char* selector;
    const char* expected;
  } rows[] = {{"#btn", "click btn"}, {"#outer .inner", "click outer"}, {"#heading", "click heading"}};
  for (const Row& row : rows) {
    events.log.clear();
    std::string sel = row.selector;
    int x = std::stoi(Eval("(function(){var r=document.querySelector('" + sel +
                           "').getBoundingClientRect();return Math.round(r.left+r.width/2);})()"));
    int y = std::stoi(Eval("(function(){var r=document.querySelector('" + sel +
                           "').getBoundingClientRect();return Math.round(r.top+r.height/2);})()"));
    ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + x) + " " +
                        std::to_string(pane.top + y) + " click 1"));
    ASSERT_TRUE(WaitFor([&] { return !events.log.empty(); }, 5000)) << row.selector;
    EXPECT_EQ(events.log, std::vector<std::string>{row.expected});
  }
}

// Buttons are pressed by people only: a page's script clicking, or sending Enter, reaches
// nobody; on the login page a real Enter in the name or password field or on the paper list
// presses OK (when it is enabled), and Enter elsewhere does not.
TEST_F(GtkViewTest, OnlyRealInputPressesButtonsAndEnterOnTheLoginPagePressesOk) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  LoadPage(frame.View(), events, "login.html");
  FocusFrame();
  struct Row {
    const char* focus;
    bool okEnabled;
    bool pressesOk;
  } rows[] = {{"#InputName", true, true}, {"#other", true, false}, {"#InputPass", false, false},
              {"#InputPass", true, true}, {"#radio0", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.focus);
    events.log.clear();
    ClickOn(row.focus);
    const std::string focused = std::string("click ") + (row.focus + 1);
    ASSERT_TRUE(WaitFor([&] { return !events.log.empty() && events.log.back() == focused; }, 5000));
    events.log.clear();
    Eval(std::string("document.getElementById('ButtonOK').disabled = ") +
         (row.okEnabled ? "false" : "true"));
    // Script-made presses first: none of them is reported.
    Eval("document.getElementById('ButtonOK').click();"
         "document.activeElement.dispatchEvent(new KeyboardEvent('keydown',"
         " { key: 'Enter', keyCode: 13, bubbles: true })); 0");
    // The page notes the real key after the view's own script has seen it.
    Eval("window.__enter = 0; document.addEventListener('keydown', function (e) {"
         " if (e.isTrusted && e.key === 'Enter') window.__enter++; }, { once: true }); 0");
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(WaitFor([&] { return Eval("window.__enter") == "1"; }, 5000));
    // A real click on a field that reports itself marks the end of what the keys did.
    ClickOn("#InputName");
    ASSERT_TRUE(WaitFor([&] { return !events.log.empty() && events.log.back() == "click InputName"; }, 5000));
    std::vector<std::string> expected;
    if (row.pressesOk) expected.push_back("click ButtonOK");
    expected.push_back("click InputName");
    EXPECT_EQ(events.log, expected);
    events.log.clear();
  }
}

// A page that stops answering is ended within the bound of a call, whether the program
// waits for the call or not, and is reported as a crash; the view then loads pages again.
TEST_F(GtkViewTest, AHungPageIsEndedAndReportedAsACrash) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  struct Row {
    const char* name;
    bool waited;
  } rows[] = {{"a waited call", true}, {"a call nobody waits for", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int crashes = events.crashes;
    platform::Document* doc = frame.View().GetDocument();
    ASSERT_NE(doc, nullptr);
    if (row.waited) {
      EXPECT_NE(doc->CallFunction("hang", {}), platform::S_OK);
    } else {
      EXPECT_EQ(doc->PostFunction("echo", {ScriptArg::Text("x")}), platform::S_OK);  // learns the names
      EXPECT_EQ(doc->PostFunction("hang", {}), platform::S_OK);
    }
    ASSERT_TRUE(WaitFor([&] { return events.crashes == crashes + 1; }, 20000));
    LoadPage(frame.View(), events, "main.html");
    EXPECT_EQ(frame.View().GetDocument()->CallFunction("echo", {ScriptArg::Text("back")}), platform::S_OK);
    EXPECT_EQ(Eval("document.title"), "back");
  }
}

TEST_F(GtkViewTest, HoldRuleQueuesClicksAndTicksUntilTheCallReturns) {
  RecordingEvents events;
  OpenFrame(events);
  bool inCall = false;
  std::vector<std::string> deliveredInCall;
  events.onClick = [&](const std::string& id) { if (inCall) deliveredInCall.push_back(id); };
  FocusFrame();
  events.log.clear();
  inCall = true;
  // The timer starts once the click is on its way to the page, and its first tick falls due
  // well after the page has sent that click but within the call, also on a busy machine.
  ClickDuringACall("#btn", 1200, [&] {
    m_platform->SetTimer(7, 400, [&](uint32_t) {
      events.log.push_back("tick");
      if (inCall) deliveredInCall.push_back("tick");
    });
  });
  inCall = false;
  EXPECT_TRUE(deliveredInCall.empty());
  EXPECT_TRUE(events.log.empty());
  EXPECT_GE(platform::gtk::QueuedEntries(), 2u);
  ASSERT_TRUE(WaitFor([&] { return events.log.size() >= 3; }));
  m_platform->KillTimer(7);
  // In arrival order: the click came first; the ticks of the wait count as one.
  EXPECT_EQ(events.log[0], "click btn");
  EXPECT_EQ(events.log[1], "tick");
}

TEST_F(GtkViewTest, ClickQueuedBeforeANavigationReachesNobody) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  FocusFrame();
  events.log.clear();
  ClickDuringACall("#btn", 50);
  EXPECT_GE(platform::gtk::QueuedEntries(), 1u);
  frame.View().Navigate(Url("second.html"));
  ASSERT_TRUE(WaitFor([&] { return events.documents == 2; }));
  EXPECT_EQ(events.log, (std::vector<std::string>{"before second.html", "navigated second.html",
                                                 "complete second.html"}));
}

TEST_F(GtkViewTest, GuardRuleKeepsTheProgramRunningAfterAThrowingHandler) {
  RecordingEvents events;
  OpenFrame(events);
  std::vector<std::string> reports;
  platform::SetGuardReporter([&](const std::string& where, const std::string& what) {
    reports.push_back(where + ": " + what);
  });
  int clicks = 0;
  events.onClick = [&](const std::string&) {
    if (++clicks == 1) throw std::runtime_error("handler failed");
  };
  FocusFrame();
  ClickOn("#btn");
  ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "click: handler failed");
  ClickOn("#btn");
  ASSERT_TRUE(WaitFor([&] { return clicks == 2; }));
  EXPECT_EQ(reports.size(), 1u);
  // Timer callbacks are guarded the same way.
  int ticks = 0;
  m_platform->SetTimer(3, 10, [&](uint32_t) {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  });
  ASSERT_TRUE(WaitFor([&] { return ticks >= 2; }));
  m_platform->KillTimer(3);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "timer: tick failed");
  platform::SetGuardReporter(nullptr);
}

TEST_F(GtkViewTest, PageProcessCrashIsReported) {
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events);
  webkit_web_view_terminate_web_process(Pane().WebView());
  // The crash is learned through the main loop. After it there is no document until a new load,
  // which must give a page that takes calls again.
  ASSERT_TRUE(WaitFor([&] { return events.crashes == 1; }));
  EXPECT_EQ(frame.View().GetDocument(), nullptr);
  LoadPage(frame.View(), events, "main.html");
  EXPECT_EQ(frame.View().GetDocument()->CallFunction("bump", {}), platform::S_OK);
}

}  // namespace
}  // namespace gtktest
