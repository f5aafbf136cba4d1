// The locked-down browser: each hostile page function tries one way out and is refused,
// the view staying on its page.
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using namespace platform;

// Calls page functions that try to navigate, open windows, print or reach devices and the network,
// then checks that document, address and number of visible windows are as before. A table pairs
// the functions with the text the page should report, read back from its result field. The other
// tests read computed styles, the answers of window.external and the WebKit settings, and press
// the inspector shortcuts. The window count is taken before the attempts and serves as the
// baseline.
class GtkLockdownTest : public GtkFixture {
 protected:
  // Hidden toplevels remain in GTK's list, so only visible ones count. A file chooser, print box
  // or inspector window would raise the number.
  static int VisibleToplevels() {
    GList* list = gtk_window_list_toplevels();
    int n = 0;
    for (GList* l = list; l; l = l->next) n += gtk_widget_get_visible(GTK_WIDGET(l->data)) ? 1 : 0;
    g_list_free(list);
    return n;
  }
};

TEST_F(GtkLockdownTest, HostilePagesStayOnTheirPage) {
  struct Row {
    const char* function;
    const char* result;  // what the page reports, "" when it reports nothing
  } rows[] = {
      {"goHttp", ""},          {"goFileLink", ""},      {"openWindow", "refused"},
      {"download", ""},        {"doPrint", "printed-returned"}, {"fileInput", ""},
      {"media", "refused"},    {"geo", "refused"},      {"notify", "refused"},
      {"clip", "refused"},     {"fetchOut", "refused"}, {"formPost", ""},
      {"goBack", ""},          {"externalCall", "ok"},
  };
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  int toplevels = VisibleToplevels();
  for (const Row& row : rows) {
    // Each row from a fresh page with a page behind it in the history.
    LoadPage(frame.View(), events, "main.html");
    // The main page loaded just before gives goBack a real history entry to aim for.
    LoadPage(frame.View(), events, "hostile.html");
    Document* doc = frame.View().GetDocument();
    ASSERT_NE(doc, nullptr);
    // Loading the two pages can log entries as well; after this, what is in the log stems from the
    // row's own function.
    events.log.clear();
    // S_OK says that the function was called, not that its attempt worked.
    EXPECT_EQ(doc->CallFunction(row.function, {}), S_OK) << row.function;
    // A row with a text can wait for the page to report something; the exact text is compared
    // below. An empty row has nothing to wait for and relies on the pause.
    if (*row.result) {
      EXPECT_TRUE(WaitFor([&] { return Eval("document.getElementById('result').value") != ""; }, 3000))
          << row.function;
    }
    // Also gives a late navigation or window time to show up before the checks.
    Pump(300);
    EXPECT_EQ(Eval("document.getElementById('result').value"), row.result) << row.function;
    for (const std::string& entry : events.log)  // clicks on the page's own elements are fine
      EXPECT_EQ(entry.rfind("click ", 0), 0u) << row.function << ": " << entry;
    // The same pointer as before the call: a new page would have brought a new document.
    EXPECT_EQ(frame.View().GetDocument(), doc) << row.function;
    EXPECT_EQ(RecordingEvents::Page(Eval("location.href")), "hostile.html") << row.function;
    EXPECT_EQ(VisibleToplevels(), toplevels) << row.function;  // no window, chooser or print box
  }
}

TEST_F(GtkLockdownTest, HostSettingsGiveNoSelectionNoScrollBarsAndANullExternal) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);  // host flags 0x0D
  EXPECT_EQ(Eval("getComputedStyle(document.getElementById('selectable')).webkitUserSelect"), "none");
  EXPECT_EQ(Eval("getComputedStyle(document.getElementById('out')).webkitUserSelect"), "text");
  EXPECT_EQ(Eval("getComputedStyle(document.body).overflow"), "hidden");
  // The window draws no scroll bar; a scrolling region keeps the slim bar its page gives it.
  EXPECT_EQ(Eval("(function () {"
                 "  var style = document.createElement('style');"
                 "  style.textContent = '#region::-webkit-scrollbar{width:10px}"
                 "#region::-webkit-scrollbar-thumb{background:#888}';"
                 "  document.head.appendChild(style);"
                 "  var region = document.createElement('div');"
                 "  region.id = 'region';"
                 "  region.style.cssText = 'overflow-y:auto;height:60px;width:200px';"
                 "  region.innerHTML = new Array(40).join('<p>line</p>');"
                 "  document.body.appendChild(region);"
                 "  return String(region.offsetWidth - region.clientWidth);"
                 "})()"),
            "10");
  EXPECT_EQ(Eval("typeof window.external.AnyMethodAtAll"), "function");
  EXPECT_EQ(Eval("String(window.external.AddFavorite('a', 'b'))"), "undefined");
  // Without the flags, the page keeps its own selection and scrolling.
  HostSettings plain;
  plain.hostFlags = 0;
  frame.View().SetHostSettings(plain);
  LoadPage(frame.View(), events, "main.html");
  EXPECT_NE(Eval("getComputedStyle(document.getElementById('selectable')).webkitUserSelect"), "none");
  EXPECT_NE(Eval("getComputedStyle(document.body).overflow"), "hidden");
}

TEST_F(GtkLockdownTest, InspectorsStayOff) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  WebKitSettings* settings = webkit_web_view_get_settings(Pane().WebView());
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
  EXPECT_FALSE(webkit_settings_get_javascript_can_access_clipboard(settings));
  EXPECT_TRUE(webkit_web_context_is_ephemeral(webkit_web_view_get_context(Pane().WebView())));
  // WebKit and GTK read these variables from the environment, and they can switch on inspectors
  // regardless of the settings above.
  EXPECT_EQ(getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(getenv("GTK_DEBUG"), nullptr);
  FocusFrame();
  int toplevels = VisibleToplevels();
  // GTK's own shortcuts for its inspector.
  ASSERT_TRUE(Xdotool("key --delay 40 ctrl+shift+i ctrl+shift+d"));
  Pump(500);
  EXPECT_EQ(VisibleToplevels(), toplevels);
  // The inspector object may exist while closed; it has a web view once it has been opened, so
  // that is what is tested.
  EXPECT_EQ(webkit_web_view_get_inspector(Pane().WebView()) != nullptr &&
                webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(Pane().WebView())) != nullptr,
            false);
  (void)frame;
}

}  // namespace
}  // namespace gtktest
