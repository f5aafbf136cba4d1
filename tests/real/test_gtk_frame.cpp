// The frame on a real X server: real key presses through the key chain, the close box,
// posted commands, full screen and the single-instance marker.
#include <algorithm>

#include "platform/gtk/Hold.h"
#include "test_gtk_support.h"

// X11 last: its macros would clash with names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace gtktest {
namespace {

using namespace platform;

// Tests the frame window with keys, clicks and window requests that pass through the X server. A
// key meets the filter first, then the accelerator table, then the page, and a stage that takes it
// keeps it from the next. Two recorders hold the results: one for page events and filtered
// messages, one for commands and close requests. Input and window changes arrive asynchronously,
// so the tests trigger something and then wait until a recorder, the page or the geometry shows
// the effect. Where nothing should happen, they pump events for a fixed time and compare with a
// value taken before.
struct RecordingFrame : FrameEvents {
  std::vector<uint32_t> commands;
  int closes = 0;
  bool OnCommand(uint32_t command) override {
    commands.push_back(command);
    return true;
  }
  void OnClose() override { ++closes; }
};

class GtkFrameTest : public GtkFixture {
 protected:
  // The exam view's key filter, in brief: function keys (but F4), Escape, Backspace, Enter
  // and Ctrl+N are swallowed; Ctrl is read live from the platform.
  bool Filter(const Message& msg) {
    bool keyMsg = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP ||
                  msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP;
    uint32_t k = msg.wParam;
    // Limited to key messages because WM_CHAR carries a character code, and these overlap with
    // virtual keys: a typed x is 0x78, the same number as VK_F9, and would be swallowed.
    if (keyMsg && ((k >= VK_F1 && k <= VK_F11 && k != VK_F4) || k == VK_HELP || k == VK_ESCAPE ||
                   k == VK_BACK || k == VK_RETURN))
      return true;
    // The Ctrl state is asked from the platform because the message itself is not examined for it;
    // the flag lets the test confirm that the live state was seen as down.
    if (m_platform->IsKeyDown(VK_CONTROL) && k == 'N') {
      ctrlSeen = true;
      return true;
    }
    return msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK;
  }
  bool ctrlSeen = false;
};

AcceleratorTable ExamTable() {
  using M = AcceleratorRow::Match;
  // The order of rows matters: 'C' is listed twice and the first match wins, so the key gives 111
  // and not 123. The 'L' row matches the typed character, the others the virtual key.
  return AcceleratorTable({
      {M::VirtualKey, 'A', false, false, false, 109},
      {M::VirtualKey, VK_RETURN, true, false, false, 32762},
      {M::VirtualKey, VK_RIGHT, false, false, false, 105},
      {M::Character, 'L', false, false, false, 120},
      {M::VirtualKey, 'C', false, false, false, 111},
      {M::VirtualKey, 'C', false, false, false, 123},
      {M::VirtualKey, VK_SPACE, false, false, false, 1},
  });
}

TEST_F(GtkFrameTest, RealKeysPassTheFilterThenTheAcceleratorsThenThePage) {
  RecordingEvents events;
  events.filter = [this](const Message& m) { return Filter(m); };
  FrameWindow& frame = OpenFrame(events);
  RecordingFrame frameEvents;
  frame.SetEvents(&frameEvents);
  frame.SetAccelerators(ExamTable());
  FocusFrame();
  frame.View().GetDocument()->CallFunction("focusOut", {});
  // Alt+F4 comes last because input is delivered in order: once the close request is counted, the
  // keys before it have been handled.
  ASSERT_TRUE(Xdotool("key --delay 40 a x BackSpace Return shift+Return shift+l c Right ctrl+n F12 alt+F4"));
  ASSERT_TRUE(WaitFor([&] { return frameEvents.closes == 1; }, 8000));
  // Gives messages that trail the close request, such as key releases, time to arrive.
  Pump(100);
  // a, L (as typed), the first C row, Right; Shift+Enter never reaches the table; Alt+F4 closes.
  EXPECT_EQ(frameEvents.commands, (std::vector<uint32_t>{109, 120, 111, 105}));
  // Only x reached the page: Backspace and Enter were swallowed, a/L/c became commands.
  EXPECT_EQ(Eval("document.getElementById('out').value"), "x");
  EXPECT_TRUE(ctrlSeen);
  // Searches the whole record, so the checks below do not depend on position or on repeated
  // messages.
  auto has = [&](uint32_t kind, uint32_t key) {
    return std::any_of(events.messages.begin(), events.messages.end(),
                       [&](const Message& m) { return m.message == kind && m.wParam == key; });
  };
  EXPECT_TRUE(has(WM_KEYDOWN, 'X'));
  EXPECT_TRUE(has(WM_CHAR, 'x'));
  EXPECT_TRUE(has(WM_KEYUP, 'X'));
  // The filter sees the character before the accelerator table turns it into command 120.
  EXPECT_TRUE(has(WM_CHAR, 'L'));
  // F12 lies just past the filter's range, which ends at F11, and no accelerator row takes it.
  EXPECT_TRUE(has(WM_KEYDOWN, VK_F12));
  EXPECT_TRUE(has(WM_SYSKEYDOWN, VK_F4));
  EXPECT_FALSE(has(WM_CHAR, 'a'));  // a translated key types nothing
}

TEST_F(GtkFrameTest, KeysPressedDuringAScriptCallWaitAndThenReachFilterAndPage) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  FocusFrame();
  Document* doc = frame.View().GetDocument();
  doc->CallFunction("focusOut", {});
  events.messages.clear();
  events.log.clear();
  ClickOn("#btn");
  ASSERT_TRUE(g_spawn_command_line_async("xdotool sleep 0.1 type xy", nullptr));
  // The click (given before the call, taken by the page during it) gives the field back
  // its focus, and the call lasts while the keys are typed.
  Eval("new Promise(function (done) { document.addEventListener('click', function () {"
       " document.getElementById('out').focus(); setTimeout(done, 900); }, { once: true });"
       " setTimeout(done, 5000); })");
  EXPECT_TRUE(events.messages.empty());  // the filter was not entered during the call
  EXPECT_GE(gtk::QueuedEntries(), 3u);   // the click and the keys wait in order
  ASSERT_TRUE(WaitFor([&] { return Eval("document.getElementById('out').value") == "xy"; }, 5000));
  ASSERT_FALSE(events.messages.empty());
  EXPECT_EQ(events.messages.front().message, WM_KEYDOWN);
  EXPECT_EQ(events.messages.front().wParam, static_cast<uint32_t>('X'));
  EXPECT_EQ(events.log.front(), "click btn");
}

TEST_F(GtkFrameTest, RightButtonGoesThroughTheFilterAndNoMenuOpens) {
  RecordingEvents events;
  events.filter = [this](const Message& m) { return Filter(m); };
  FrameWindow& frame = OpenFrame(events);
  FocusFrame();
  Rect pane = frame.GetPaneRect();
  // An open menu has a toplevel window of its own and would raise this count. Hidden toplevels
  // stay in GTK's list, so visibility is tested. The list is freed here, but not the widgets in
  // it.
  auto visibleToplevels = [] {
    GList* list = gtk_window_list_toplevels();
    int n = 0;
    for (GList* l = list; l; l = l->next) n += gtk_widget_get_visible(GTK_WIDGET(l->data)) ? 1 : 0;
    g_list_free(list);
    return n;
  };
  int before = visibleToplevels();
  ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + 300) + " " +
                      std::to_string(pane.top + 300) + " click 3"));
  // The release is the last message of the click, so the press has been recorded by then.
  ASSERT_TRUE(WaitFor([&] {
    return std::any_of(events.messages.begin(), events.messages.end(),
                       [](const Message& m) { return m.message == WM_RBUTTONUP; });
  }, 5000));
  // Let the page have its chance at a context menu (a filter that passes everything).
  events.filter = nullptr;
  // No coordinates are needed, as the pointer is still over the pane.
  ASSERT_TRUE(Xdotool("click 3"));
  // A menu that does not open gives nothing to wait for, so it gets a fixed time to appear.
  Pump(400);
  EXPECT_EQ(visibleToplevels(), before);
  EXPECT_EQ(events.messages.front().message, WM_RBUTTONDOWN);
}

TEST_F(GtkFrameTest, CloseBoxAsksTheSystemAndPostedCommandsComeLater) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  RecordingFrame frameEvents;
  frame.SetEvents(&frameEvents);
  GtkWindow* window = gtk::ToplevelOf(&frame);
  gtk_window_close(window);
  // gtk_window_close only schedules the close request, so the event loop has to run before it is
  // counted.
  ASSERT_TRUE(WaitFor([&] { return frameEvents.closes == 1; }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));  // the system destroys it, or not
  frame.PostCommand(32762);
  // Checked before the event loop runs again: a posted command must not be delivered from inside
  // PostCommand.
  EXPECT_TRUE(frameEvents.commands.empty());
  ASSERT_TRUE(WaitFor([&] { return !frameEvents.commands.empty(); }));
  EXPECT_EQ(frameEvents.commands, std::vector<uint32_t>{32762});
}

TEST_F(GtkFrameTest, MenuCommandsAndMnemonicsComeFromData) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  RecordingFrame frameEvents;
  frame.SetEvents(&frameEvents);
  frame.SetMenu({{U8(u8"文件(&F)"), {{U8(u8"退出(&X)"), 57665}}},
                 {U8(u8"视图(&V)"), {{U8(u8"全屏(Shift+Enter)"), 32762, true}, {U8(u8"确定(Space)"), 1}}}});
  // Find the items by their labels, as a user would, and activate one.
  GtkWindow* window = gtk::ToplevelOf(&frame);
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* bar = GTK_WIDGET(children->data);
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  ASSERT_EQ(g_list_length(tops), 2u);
  GtkWidget* view = GTK_WIDGET(g_list_nth_data(tops, 1));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(view)), U8(u8"视图(_V)").c_str());
  GList* items = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(view))));
  // A check box only where the item is one that can be checked.
  EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(g_list_nth_data(items, 0)));
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(g_list_nth_data(items, 1)));
  GList* fileItems = gtk_container_get_children(
      GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(tops, 0)))));
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(g_list_nth_data(fileItems, 0)));
  g_list_free(fileItems);
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
  g_list_free(items);
  g_list_free(tops);
  ASSERT_TRUE(WaitFor([&] { return !frameEvents.commands.empty(); }));
  EXPECT_EQ(frameEvents.commands, std::vector<uint32_t>{1});
}

TEST_F(GtkFrameTest, FullScreenPutsThePaneOnTheWholeScreenAndBack) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  // With a menu present, full screen also has to take it away before the pane can fill the screen.
  frame.SetMenu({{U8(u8"文件(&F)"), {{U8(u8"退出(&X)"), 57665}}}});
  Size screen = m_platform->GetScreenSize();
  ASSERT_GT(screen.cx, 0);
  frame.SetFullScreenGeometry(true, Rect{});
  Rect full{0, 0, screen.cx, screen.cy};
  // The window manager applies geometry in its own time, so the wait repeats the comparison for up
  // to 5 seconds.
  EXPECT_TRUE(WaitFor([&] { return frame.GetPaneRect() == full; }, 5000))
      << frame.GetPaneRect().left << "," << frame.GetPaneRect().top << " "
      << frame.GetPaneRect().Width() << "x" << frame.GetPaneRect().Height();
  EXPECT_EQ(frame.GetWindowRect(), full);  // nothing of the frame around the pane
  // The numbers are left, top, right, bottom: a window of 800 by 600 at 100,80.
  Rect windowed{100, 80, 900, 680};
  frame.SetFullScreenGeometry(false, windowed);
  EXPECT_TRUE(WaitFor([&] { return frame.GetWindowRect() == windowed; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return frame.GetPaneRect().top > windowed.top; }, 5000));  // the menu is back
  WindowPlacement placement = frame.GetPlacement();
  EXPECT_EQ(placement.show, WindowPlacement::Show::Normal);
  EXPECT_EQ(placement.normal, windowed);
  placement.normal = Rect{50, 60, 650, 560};
  frame.SetPlacement(placement);
  EXPECT_TRUE(WaitFor([&] { return frame.GetWindowRect() == placement.normal; }, 5000));
}

// XQueryTree lists the root's children from the bottom of the stack up, so a higher index lies
// further in front. A window that is not a direct child of the root gives -1, so comparing two
// results makes sense only when both were found.
int StackIndex(unsigned long xid) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Lets the server finish earlier requests, such as a raise, before the stack is read; False
  // keeps pending events in the queue.
  XSync(x, False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
  int index = -1;
  for (unsigned int i = 0; i < count; ++i)
    if (children[i] == xid) index = static_cast<int>(i);
  // The list is allocated by Xlib and is null when there are no children.
  if (children) XFree(children);
  return index;  // bottom to top
}

TEST_F(GtkFrameTest, InstanceMarkerIsFoundOnlyWithValueOneAndRaised) {
  std::unique_ptr<FrameWindow> other = m_platform->CreateFrameWindow();
  // Same name but another value: a search that looked at the name alone would find this window.
  other->SetProperty("Ostrevan", 2);
  other->Show();
  WaitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk::ToplevelOf(other.get()))); });
  EXPECT_FALSE(m_platform->FindWindowWithProperty("Ostrevan", 1));
  EXPECT_EQ(m_platform->FindWindowWithProperty("Ostrevan", 2).id, gtk::XidOf(gtk::ToplevelOf(other.get())));

  std::unique_ptr<FrameWindow> running = m_platform->CreateFrameWindow();
  running->SetProperty("Ostrevan", 1);
  running->Show();
  unsigned long runningXid = gtk::XidOf(gtk::ToplevelOf(running.get()));
  WaitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk::ToplevelOf(running.get()))); });
  // The other window goes on top; activation brings the marked one back up.
  gtk_window_present(gtk::ToplevelOf(other.get()));
  gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(gtk::ToplevelOf(other.get()))));
  Pump(100);
  // The marked window has to start below the other one, or finding it on top later would prove
  // nothing.
  ASSERT_LT(StackIndex(runningXid), StackIndex(gtk::XidOf(gtk::ToplevelOf(other.get()))));
  WindowRef found = m_platform->FindWindowWithProperty("Ostrevan", 1);
  ASSERT_EQ(found.id, runningXid);
  EXPECT_FALSE(m_platform->FindWindowWithProperty("Ostrevan", 3));
  EXPECT_FALSE(m_platform->FindWindowWithProperty("NoSuchMarkerAnywhere", 1));
  m_platform->ActivateWindow(found);
  // Raising goes through the X server, so the order is polled until it changes.
  EXPECT_TRUE(WaitFor([&] {
    return StackIndex(runningXid) > StackIndex(gtk::XidOf(gtk::ToplevelOf(other.get())));
  }, 3000));
}

}  // namespace
}  // namespace gtktest
