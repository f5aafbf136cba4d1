// Page dialogs and message boxes on a real display: modal runs with ticking timers, the
// close box, hidden creation, sizes from dialog units.
#include "platform/gtk/DialogUnits.h"
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using namespace platform;

// Events of the page go on to the inner view recorder, while the dialog's own events run the two
// hooks. Each test declares the recorder before its dialog, so that it is destroyed after the
// dialog that refers to it, and may set the hooks once the dialog exists, since they capture that
// dialog; an unset hook is skipped.
struct DialogRecorder : HtmlDialogEvents {
  RecordingEvents view;
  std::function<void()> onInit;
  int closeBoxes = 0;
  std::function<void()> onCloseBox;
  void OnBeforeNavigate(const std::string& url) override { view.OnBeforeNavigate(url); }
  void OnNavigateComplete(const std::string& url) override { view.OnNavigateComplete(url); }
  void OnDocumentComplete(const std::string& url) override { view.OnDocumentComplete(url); }
  void OnElementClick(const std::string& id, std::shared_ptr<Element> e) override {
    view.OnElementClick(id, e);
  }
  bool PreTranslateMessage(const Message& msg) override { return view.PreTranslateMessage(msg); }
  void OnInitDialog() override {
    if (onInit) onInit();
  }
  // Counts the close box and leaves the decision to the hook. Nothing here ends the modal run, so
  // a test that closes the window has to call EndDialog from onCloseBox.
  void OnCloseBox() override {
    ++closeBoxes;
    if (onCloseBox) onCloseBox();
  }
};

// Width and height are dialog units, not pixels: their pixel size follows from the font set here,
// so changing the font or its size changes the client area too.
DialogTemplate Template(bool visible = true) {
  DialogTemplate t;
  t.caption = U8(u8"考生信息");
  t.width = 200;
  t.height = 120;
  t.fontName = "MS Shell Dlg";
  t.fontSize = 9;
  t.visibleOnCreate = visible;
  return t;
}

class GtkDialogTest : public GtkFixture {};

TEST_F(GtkDialogTest, ModalRunKeepsTimersTickingAndReturnsTheEndCode) {
  RecordingEvents frameEvents;
  FrameWindow& frame = OpenFrame(frameEvents);
  DialogRecorder events;
  std::unique_ptr<HtmlDialog> dialog = m_platform->CreateHtmlDialog(Template(), &frame, events);
  // Set after creation because it needs the dialog, and before DoModal so that the page is loaded
  // for the run.
  events.onInit = [&] { dialog->View().Navigate(Url("main.html")); };
  int ticks = 0;
  int clicksSeen = 0;
  bool clicked = false;
  events.view.onClick = [&](const std::string&) { ++clicksSeen; };
  // The whole scenario is driven from this timer, since DoModal blocks the test body. It runs
  // inside the modal loop, so a timer that stalled there would leave the dialog without its click
  // and its end.
  m_platform->SetTimer(1, 30, [&](uint32_t) {
    ++ticks;
    GtkWindow* shown = gtk::ToplevelOf(dialog.get());
    // The button can be measured and hit once the page is loaded and the window is on screen. The
    // flag lets one click through, which the exact count after the run relies on.
    if (!clicked && events.view.documents > 0 && gtk_widget_get_mapped(GTK_WIDGET(shown))) {
      clicked = true;
      // A real click on the page's button (a page's own script cannot click).
      auto& pane = dynamic_cast<gtk::GtkHtmlView&>(dialog->View());
      std::string x, y;
      // The centre of the button, in the page's own coordinates and rounded so that std::stoi can
      // read it: left 20 and width 60 give 50.
      pane.EvaluateForTest("var r = document.getElementById('btn').getBoundingClientRect();"
                           "Math.round(r.left + r.width / 2)", &x);
      pane.EvaluateForTest("var r = document.getElementById('btn').getBoundingClientRect();"
                           "Math.round(r.top + r.height / 2)", &y);
      gint left = 0, top = 0;
      gdk_window_get_origin(gtk_widget_get_window(pane.Widget()), &left, &top);
      GtkAllocation place;
      gtk_widget_get_allocation(pane.Widget(), &place);
      // A widget without a window of its own reports its parent's window, so the origin above is
      // the parent's and the widget's offset must be added. With its own window the origin already
      // includes that offset.
      if (!gtk_widget_get_has_window(pane.Widget())) {
        left += place.x;
        top += place.y;
      }
      Xdotool("windowfocus --sync " + std::to_string(gtk::XidOf(shown)));
      const std::string click = "xdotool mousemove --sync " + std::to_string(left + std::stoi(x)) +
                                " " + std::to_string(top + std::stoi(y)) + " click 1";
      // Started without waiting: this callback runs on the modal loop, which can deliver the click
      // to the page only after the callback has returned.
      g_spawn_command_line_async(click.c_str(), nullptr);
    }
    // Both conditions are needed: eight ticks show that the timer keeps going, and the click
    // arrives at its own pace. The timer goes first, as its callback refers to locals of this
    // test.
    if (ticks >= 8 && clicksSeen > 0) {
      m_platform->KillTimer(1);
      dialog->EndDialog(7);
    }
  });
  EXPECT_EQ(dialog->DoModal(), 7);
  EXPECT_GE(ticks, 8);
  EXPECT_EQ(clicksSeen, 1);  // the dialog's own clicks are delivered inside the modal run
  EXPECT_EQ(events.view.documents, 1);
  // The window outlives the run: DoModal hides it, and it stays readable until the dialog object
  // is destroyed.
  GtkWindow* window = gtk::ToplevelOf(dialog.get());
  EXPECT_STREQ(gtk_window_get_title(window), U8(u8"考生信息").c_str());
  EXPECT_EQ(gtk_window_get_transient_for(window), gtk::ToplevelOf(&frame));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  // The page fills a client area sized by the template font's dialog units.
  gtk::DialogBaseUnits units = gtk::BaseUnitsOf("MS Shell Dlg", 9);
  GtkAllocation a;
  gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &a);
  // Four horizontal units make one average character width and eight vertical units one character
  // height. With a font of 7 by 16 pixels, 200 by 120 units would be 350 by 240 pixels.
  EXPECT_EQ(a.width, gtk::DialogUnitsToPixelsX(200, units));
  EXPECT_EQ(a.height, gtk::DialogUnitsToPixelsY(120, units));
}

TEST_F(GtkDialogTest, RealKeysInTheDialogsPageGoThroughItsFilter) {
  DialogRecorder events;
  std::unique_ptr<HtmlDialog> dialog = m_platform->CreateHtmlDialog(Template(), nullptr, events);
  events.onInit = [&] { dialog->View().Navigate(Url("main.html")); };
  GtkWindow* window = gtk::ToplevelOf(dialog.get());
  bool typed = false;
  // A letter's virtual-key code is its capital, so the typed n arrives as 'N'. Answering true for
  // Escape marks it as handled here, and the run goes on to receive the n that ends it.
  events.view.filter = [&](const Message& m) {
    if (m.message == WM_KEYDOWN && m.wParam == 'N') dialog->EndDialog(IDCANCEL);
    return m.wParam == VK_ESCAPE;
  };
  m_platform->SetTimer(3, 30, [&](uint32_t) {
    if (typed || events.view.documents == 0 || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
    typed = true;
    Xdotool("windowfocus --sync " + std::to_string(gtk::XidOf(window)));
    // Both keys come from one command, so their order is fixed, and it is not waited for because
    // the loop has to return to receive them.
    g_spawn_command_line_async("xdotool key --delay 40 Escape n", nullptr);
  });
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  m_platform->KillTimer(3);
  // Stops the test before the indexing below if too few messages came. The count is a minimum;
  // what matters is that the Escape press is the first one.
  ASSERT_GE(events.view.messages.size(), 2u);
  EXPECT_EQ(events.view.messages[0].message, WM_KEYDOWN);
  EXPECT_EQ(events.view.messages[0].wParam, VK_ESCAPE);
}

TEST_F(GtkDialogTest, CloseBoxReachesTheSystemWhichEndsTheRun) {
  DialogRecorder events;
  std::unique_ptr<HtmlDialog> dialog = m_platform->CreateHtmlDialog(Template(), nullptr, events);
  events.onInit = [&] {
    // gtk_window_close does nothing on a window that is not yet realized, so the request waits
    // until the run has had time to show it. The callback captures nothing, as GLib takes a plain
    // function, and gets the window as its data.
    g_timeout_add(50, [](gpointer w) -> gboolean {
      gtk_window_close(GTK_WINDOW(w));
      return G_SOURCE_REMOVE;
    }, gtk::ToplevelOf(dialog.get()));
  };
  events.onCloseBox = [&] { dialog->EndDialog(IDCANCEL); };
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_EQ(events.closeBoxes, 1);
}

TEST_F(GtkDialogTest, HiddenDialogAppearsOnlyWhenShown) {
  DialogRecorder events;
  std::unique_ptr<HtmlDialog> dialog = m_platform->CreateHtmlDialog(Template(false), nullptr, events);
  GtkWidget* window = GTK_WIDGET(gtk::ToplevelOf(dialog.get()));
  std::vector<bool> visibility;
  // The first tick records the hidden state and then shows the dialog; the second records the
  // result and ends the run. This gives exactly the pair false, true.
  m_platform->SetTimer(2, 30, [&](uint32_t) {
    visibility.push_back(gtk_widget_get_visible(window));
    if (visibility.size() == 1) {
      dialog->SetIcon();
      dialog->ShowWindow(true);
      dialog->CenterWindow();
    } else {
      m_platform->KillTimer(2);
      dialog->EndDialog(IDOK);
    }
  });
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(visibility, (std::vector<bool>{false, true}));
  EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
}

TEST_F(GtkDialogTest, DialogUnitsUseAnInstalledFontForWindowsNames) {
  for (const std::string& name : {std::string("MS Shell Dlg"), U8(u8"宋体")}) {
    gtk::DialogBaseUnits units = gtk::BaseUnitsOf(name, 9);
    EXPECT_GT(units.averageCharWidth, 3) << name;
    EXPECT_GT(units.charHeight, 8) << name;
    // The Windows name is not an installed family, so the units must carry the name of the font
    // that took its place.
    EXPECT_NE(units.family, "MS Shell Dlg");
    EXPECT_EQ(gtk::DialogUnitsToPixelsX(8, units), units.averageCharWidth * 2);
  }
}

// Answers the message box the system shows, from outside it, as a user would: once the box
// is on screen and the frame's timer has ticked while it is shown. Keeps the box's text.
class MessageBoxAnswerer {
 public:
  // Create it just before the MessageBox call, which blocks: the poll then runs inside the box's
  // own loop. The tick counter is held by reference and must outlive this object.
  MessageBoxAnswerer(const int& ticks, int answer) : m_ticks(ticks), m_answer(answer) {
    m_deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    m_source = g_timeout_add(5, &MessageBoxAnswerer::Poll, this);
  }
  // A poll still pending would call back into a destroyed object.
  ~MessageBoxAnswerer() {
    if (m_source) g_source_remove(m_source);
  }
  std::string text;
  std::string title;

 private:
  static gboolean Poll(gpointer data) {
    auto* self = static_cast<MessageBoxAnswerer*>(data);
    GtkWidget* box = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
        box = GTK_WIDGET(it->data);
    g_list_free(windows);
    // Noted once, on the first poll that finds the box; -1 means none has been found yet.
    if (box && self->m_ticksWhenShown < 0) self->m_ticksWhenShown = self->m_ticks;
    const bool late = g_get_monotonic_time() > self->m_deadline;
    // If the box appeared at tick 12, it is answered from tick 13 on. The deadline lifts just this
    // wait for a tick, so a stopped timer cannot hold the box open; without a box the polling goes
    // on.
    if (!box || (self->m_ticks <= self->m_ticksWhenShown && !late)) return G_SOURCE_CONTINUE;
    gchar* text = nullptr;
    // The property is returned as a copy, which has to be freed.
    g_object_get(box, "text", &text, nullptr);
    self->text = text ? text : "";
    g_free(text);
    self->title = gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "";
    // Any answer other than IDOK is sent as Cancel, even to a box that has no such button.
    gtk_dialog_response(GTK_DIALOG(box), self->m_answer == IDOK ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the destructor
    // from removing it again.
    self->m_source = 0;
    return G_SOURCE_REMOVE;
  }

  const int& m_ticks;
  int m_answer;
  int m_ticksWhenShown = -1;
  gint64 m_deadline = 0;
  guint m_source = 0;
};

TEST_F(GtkDialogTest, MessageBoxAnswersAndTimersTickMeanwhile) {
  RecordingEvents frameEvents;
  FrameWindow& frame = OpenFrame(frameEvents);
  int ticks = 0;
  m_platform->SetTimer(4, 10, [&](uint32_t) { ++ticks; });
  struct Row {
    uint32_t style;
    int answer;
    int expected;
  } rows[] = {{MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, IDCANCEL},
              {MB_OKCANCEL | MB_ICONWARNING, IDOK, IDOK},
              {MB_OK | MB_ICONINFORMATION, IDCANCEL, IDOK},  // a box with only OK says OK
              {MB_OK | MB_ICONSTOP, IDOK, IDOK}};
  for (const Row& row : rows) {
    // A fresh one for each row, so that the tick at which the box appeared is noted anew.
    MessageBoxAnswerer answerer(ticks, row.answer);
    int before = ticks;
    EXPECT_EQ(m_platform->MessageBox(&frame, U8(u8"用户名不能为空!"), "Tarnwell", row.style), row.expected);
    EXPECT_GT(ticks, before);
    EXPECT_EQ(answerer.text, U8(u8"用户名不能为空!"));
    EXPECT_EQ(answerer.title, "Tarnwell");
  }
  m_platform->KillTimer(4);
}

// Looks at the message box on screen as a user would see it, then presses one of its
// buttons by its response.
class MessageBoxInspector {
 public:
  // The response is sent as given, so the caller picks one that the box's buttons use when it
  // checks the result. Everything read from the box is kept in the public fields and stays valid
  // after the box is gone.
  explicit MessageBoxInspector(GtkResponseType response) : m_response(response) {
    m_deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    m_source = g_timeout_add(20, &MessageBoxInspector::Poll, this);
  }
  ~MessageBoxInspector() {
    if (m_source) g_source_remove(m_source);
  }
  bool seen = false;
  std::string icon, text;
  bool iconInTheme = false;
  std::vector<std::string> buttons;
  int x = 0, y = 0, width = 0, height = 0, screenWidth = 0, screenHeight = 0;

 private:
  static gboolean Poll(gpointer data) {
    auto* self = static_cast<MessageBoxInspector*>(data);
    GtkWidget* box = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
        box = GTK_WIDGET(it->data);
    g_list_free(windows);
    // Looked at once it has been on screen for a few polls, so that its place is settled.
    if (!box || (++self->m_polls < 5 && g_get_monotonic_time() < self->m_deadline))
      return G_SOURCE_CONTINUE;
    self->seen = true;
    // GTK 3 marks both getters as deprecated, but they lead straight to the icon and to the row of
    // buttons.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(box));
    GtkWidget* area = gtk_dialog_get_action_area(GTK_DIALOG(box));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (image && GTK_IS_IMAGE(image) && gtk_widget_get_visible(image) &&
        gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME) {
      const gchar* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
      self->icon = name ? name : "";
      // A name alone does not prove that a picture is drawn, so the theme is asked whether it has
      // the icon.
      self->iconInTheme = name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name);
    }
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    self->text = text ? text : "";
    g_free(text);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* it = children; it; it = it->next)
      if (GTK_IS_BUTTON(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        const gchar* label = gtk_button_get_label(GTK_BUTTON(it->data));
        self->buttons.push_back(label ? label : "");
      }
    // Frees the list alone; the buttons belong to the box.
    g_list_free(children);
    gdk_window_get_origin(gtk_widget_get_window(box), &self->x, &self->y);
    self->width = gtk_widget_get_allocated_width(box);
    self->height = gtk_widget_get_allocated_height(box);
    GdkRectangle screen{};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    // A display may have no primary monitor set; the first one then stands in.
    if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    if (monitor) gdk_monitor_get_geometry(monitor, &screen);
    self->screenWidth = screen.width;
    self->screenHeight = screen.height;
    // Comes after all the readings, because the response ends the box and its widgets may go with
    // it.
    gtk_dialog_response(GTK_DIALOG(box), self->m_response);
    self->m_source = 0;
    return G_SOURCE_REMOVE;
  }

  GtkResponseType m_response;
  // Counts just the polls that found a box, so the look is taken on the fifth of them, about 80 ms
  // after the first.
  int m_polls = 0;
  gint64 m_deadline = 0;
  guint m_source = 0;
};

TEST_F(GtkDialogTest, MessageBoxShowsItsIconChineseButtonsAndIsCentredWithoutOwner) {
  struct Row {
    uint32_t style;
    const char* icon;  // the themed name, or its symbolic form
    std::vector<std::string> buttons;
  } rows[] = {
      {MB_OK | MB_ICONINFORMATION, "dialog-information", {U8(u8"确定")}},
      {MB_OK | MB_ICONSTOP, "dialog-error", {U8(u8"确定")}},
      {MB_OKCANCEL | MB_ICONQUESTION, "dialog-question", {U8(u8"确定"), U8(u8"取消")}},
      {MB_YESNO | MB_ICONQUESTION, "dialog-question", {U8(u8"是"), U8(u8"否")}},
      {MB_OK, "", {U8(u8"确定")}},
  };
  for (const Row& row : rows) {
    MessageBoxInspector box(GTK_RESPONSE_OK);
    // The result is not checked in this loop, which is about looks; the answers Yes and No are
    // checked below with their own responses.
    m_platform->MessageBox(nullptr, U8(u8"试卷已交。"), "Tarnwell", row.style);
    ASSERT_TRUE(box.seen);
    // A prefix test: "dialog-error-symbolic" passes for "dialog-error".
    EXPECT_EQ(box.icon.rfind(row.icon, 0), 0u) << box.icon;
    if (*row.icon) EXPECT_TRUE(box.iconInTheme) << box.icon;
    EXPECT_EQ(box.buttons, row.buttons) << row.icon;
    EXPECT_EQ(box.text, U8(u8"试卷已交。"));
    // Without an owner: in the middle of the screen, not at its corner.
    ASSERT_GT(box.width, 0);
    // Two pixels allow for the integer halves: a box 301 wide at 361 on a screen of 1024 gives 361
    // + 150 - 512 = -1.
    EXPECT_LE(std::abs(box.x + box.width / 2 - box.screenWidth / 2), 2) << box.x;
    EXPECT_LE(std::abs(box.y + box.height / 2 - box.screenHeight / 2), 2) << box.y;
  }
  {
    MessageBoxInspector box(GTK_RESPONSE_NO);
    EXPECT_EQ(m_platform->MessageBox(nullptr, "x", "Tarnwell", MB_YESNO), IDNO);
  }
  {
    MessageBoxInspector box(GTK_RESPONSE_YES);
    EXPECT_EQ(m_platform->MessageBox(nullptr, "x", "Tarnwell", MB_YESNO), IDYES);
  }
}

TEST_F(GtkDialogTest, AHugeMessageIsWrappedAndCutWithinTheScreen) {
  // A server error of a megabyte, of words and of one unbroken run.
  for (const std::string& unit : {U8(u8"服务器错误 "), std::string("x")}) {
    // Grows to 1048576 bytes: 65536 copies of the 16-byte Chinese unit, or as many x as there are
    // bytes. The second text has no space to wrap at, so it must be broken inside the run.
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    MessageBoxInspector box(GTK_RESPONSE_OK);
    EXPECT_EQ(m_platform->MessageBox(nullptr, text, "Tarnwell", MB_OK | MB_ICONSTOP), IDOK);
    ASSERT_TRUE(box.seen);
    const std::string ellipsis = U8(u8"…");
    ASSERT_GT(box.text.size(), ellipsis.size());
    // Compared as bytes, since the ellipsis takes three of them in UTF-8.
    EXPECT_EQ(box.text.substr(box.text.size() - ellipsis.size()), ellipsis);
    // Counted in characters, not bytes, so the limit is the same for both texts; the extra one is
    // the ellipsis.
    EXPECT_EQ(g_utf8_strlen(box.text.c_str(), -1), gtk::kMessageBoxShownChars + 1);
    // What precedes the ellipsis must be the unchanged beginning of the message.
    EXPECT_EQ(text.rfind(box.text.substr(0, box.text.size() - ellipsis.size()), 0), 0u);
    // On screen whole, its button included.
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, box.screenWidth) << box.width;
    EXPECT_LE(box.y + box.height, box.screenHeight) << box.height;
    // Being on screen is not enough: the text has to wrap well before the edge, under 768 pixels
    // on a screen 1024 wide.
    EXPECT_LT(box.width, box.screenWidth * 3 / 4) << box.width;
  }
}

}  // namespace
}  // namespace gtktest
