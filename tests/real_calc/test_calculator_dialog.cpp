// The calculator and the plain dialog runner on a real X server: keys are clicked with real
// pointer events (xdotool), the display is read back from the GTK entry, and a screenshot
// of the calculator is kept under the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calc/CalculatorDlg.h"
#include "platform/gtk/GtkNativeDialog.h"
#include "platform/gtk/Hold.h"

// Last: Xlib's macros (Bool, None, ...) would clash with names in the headers above.
#include <gdk/gdkx.h>

namespace {

using platform::NativeDialog;
using platform::Rect;

// Iterates the main context until `done()` or `timeoutMs` passes.
bool Pump(const std::function<bool()>& done, int timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// Lets every event that is already on its way be handled.
void Settle(int ms = 150) {
  const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  Pump([&] { return g_get_monotonic_time() > until; }, ms + 1000);
}

bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gint status = -1;
  GError* error = nullptr;
  const gboolean spawned =
      g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                   nullptr, nullptr, &status, &error);
  if (!spawned) {
    ADD_FAILURE() << args[0] << ": " << (error != nullptr ? error->message : "spawn failed");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

GtkWindow* FindDialogWindow(const char* title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(window);
    if (t != nullptr && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

int VisiblePopupCount() {
  int count = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      ++count;
    }
  }
  g_list_free(windows);
  return count;
}

// Drives one dialog run: waits for the window to be on screen, then runs the test body
// inside the dialog's own modal loop; ends the dialog if the body left it open.
class DialogDriver : public platform::NativeDialogEvents {
 public:
  DialogDriver(const char* title, platform::NativeDialogEvents* inner,
               std::function<void(DialogDriver&)> body)
      : m_title(title), m_inner(inner), m_body(std::move(body)) {}

  void OnInitDialog(NativeDialog& dialog) override {
    m_dialog = &dialog;
    if (m_inner != nullptr) m_inner->OnInitDialog(dialog);
    g_timeout_add(50, &DialogDriver::Start, this);
  }
  void OnCommand(NativeDialog& dialog, int id) override {
    commands.push_back(id);
    if (m_inner != nullptr) {
      m_inner->OnCommand(dialog, id);
    } else if (id == platform::IDOK || id == platform::IDCANCEL) {
      dialog.EndDialog(id);
    }
  }
  void OnDrawItem(platform::DrawContext& dc, const platform::DrawItem& item) override {
    ++draws;
    if (m_inner != nullptr) m_inner->OnDrawItem(dc, item);
  }

  NativeDialog& Dialog() { return *m_dialog; }
  GtkWindow* Window() { return m_window; }

  // Screen position of a point of the client area.
  void ToScreen(int x, int y, int* sx, int* sy) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(m_window)), &ox, &oy);
    *sx = ox + x;
    *sy = oy + y;
  }

  bool MoveTo(int x, int y) {
    int sx = 0, sy = 0;
    ToScreen(x, y, &sx, &sy);
    return RunTool({"xdotool", "mousemove", "--sync", std::to_string(sx), std::to_string(sy)});
  }
  bool Button(const char* action, int button = 1) {
    return RunTool({"xdotool", action, std::to_string(button)});
  }
  // A full click on the middle of a control; waits until the command has arrived.
  bool Click(int id) {
    const Rect r = Dialog().GetControlRect(id);
    const size_t before = commands.size();
    if (!MoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2) || !Button("click")) return false;
    return Pump([&] { return commands.size() > before; }, 5000);
  }
  bool Key(const char* key) {
    const std::string xid =
        std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(m_window))));
    return RunTool({"xdotool", "windowfocus", "--sync", xid, "key", key});
  }
  std::string Xid() {
    return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(m_window))));
  }

  std::vector<int> commands;
  int draws = 0;
  bool bodyRan = false;

 private:
  static gboolean Start(gpointer data) {
    auto* self = static_cast<DialogDriver*>(data);
    const bool shown = Pump(
        [&] {
          self->m_window = FindDialogWindow(self->m_title);
          return self->m_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(self->m_window));
        },
        10000);
    if (shown) {
      Settle();
      self->bodyRan = true;
      self->m_body(*self);
    }
    EXPECT_TRUE(self->bodyRan) << "the dialog did not come on screen";
    // Whatever the body did, the run must end.
    self->m_dialog->EndDialog(-1);
    return G_SOURCE_REMOVE;
  }

  const char* m_title;
  platform::NativeDialogEvents* m_inner;
  std::function<void(DialogDriver&)> m_body;
  NativeDialog* m_dialog = nullptr;
  GtkWindow* m_window = nullptr;
};

const char kCalculatorTitle[] = "\xE8\xAE\xA1\xE7\xAE\x97\xE5\x99\xA8";  // 计算器

int KeyId(const CCalculatorDlg& dlg, const std::string& caption) {
  for (const CCalcButton& key : dlg.GetKeys()) {
    if (key.GetCaption() == caption) return key.GetId();
  }
  return 0;
}

struct Pixel {
  int r, g, b;
};
Pixel PixelAt(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2]};
}
::testing::AssertionResult IsColor(Pixel p, int r, int g, int b) {
  if (p.r == r && p.g == g && p.b == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << p.r << "," << p.g << "," << p.b;
}

std::string ScreenshotPath(const char* name) {
  const std::string folder = std::string(TARNWELL_BINARY_DIR) + "/screenshots";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder + "/" + name;
}

// A key painted by the owner-draw code: highlight at the top-left and shadow at the
// bottom-right (swapped while pressed), button face inside.
void ExpectFrame(const std::string& picturePath, const Rect& key, bool pressed) {
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(picturePath.c_str(), &error);
  ASSERT_NE(picture, nullptr) << (error != nullptr ? error->message : "");
  const int light = pressed ? 160 : 255, dark = pressed ? 255 : 160;
  const Pixel topLeft = PixelAt(picture, key.left, key.top);
  const Pixel bottomRight = PixelAt(picture, key.right - 1, key.bottom - 1);
  EXPECT_TRUE(IsColor(topLeft, light, light, light)) << picturePath;
  EXPECT_TRUE(IsColor(bottomRight, dark, dark, dark)) << picturePath;
  EXPECT_TRUE(IsColor(PixelAt(picture, key.left + 2, key.bottom - 3), 240, 240, 240))
      << picturePath;
  g_object_unref(picture);
}

TEST(CalculatorOnScreen, KeysClickedWithThePointerComputeAndShow) {
  CCalculatorDlg dlg;
  std::string screenshot;
  DialogDriver driver(kCalculatorTitle, &dlg, [&](DialogDriver& d) {
    NativeDialog& dialog = d.Dialog();
    EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "0");
    EXPECT_GE(d.draws, 30);  // every key painted itself through the system's code

    // Every control sits where the template puts it, in one pair of dialog base units.
    const auto controls = dlg.GetControls();
    bool unitsFound = false;
    for (int bx = 3; bx <= 20 && !unitsFound; ++bx) {
      for (int by = 6; by <= 40 && !unitsFound; ++by) {
        auto map = [](int v, int base, int div) { return (v * base + div / 2) / div; };
        bool all = true;
        for (const auto& c : controls) {
          const Rect r = dialog.GetControlRect(c.id);
          all = all && r.left == map(c.x, bx, 4) && r.top == map(c.y, by, 8) &&
                r.Width() == map(c.width, bx, 4) && r.Height() == map(c.height, by, 8);
        }
        unitsFound = all;
      }
    }
    EXPECT_TRUE(unitsFound) << "controls are not laid out in dialog units";

    // 12.5 + 3 = 15.5, every key clicked on screen.
    const char* const sequence[] = {"1", "2", ".", "5", "+", "3", "="};
    const char* const shown[] = {"1", "12", "12", "12.5", "0", "3", "15.5"};
    for (size_t i = 0; i < std::size(sequence); ++i) {
      ASSERT_TRUE(d.Click(KeyId(dlg, sequence[i]))) << sequence[i];
      EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), shown[i]) << sequence[i];
    }

    // A press that leaves the key before the release is no click.
    const Rect seven = dialog.GetControlRect(1007);
    const size_t before = d.commands.size();
    ASSERT_TRUE(d.MoveTo(seven.left + 5, seven.top + 5));
    ASSERT_TRUE(d.Button("mousedown"));
    Settle();
    // While held, the key shows pressed: the frame's colours swap.
    const std::string pressed = ScreenshotPath("calculator-pressed.png");
    ASSERT_TRUE(RunTool({"import", "-window", d.Xid(), pressed}));
    ExpectFrame(pressed, seven, true);
    ASSERT_TRUE(d.MoveTo(seven.right + 40, seven.bottom + 40));
    ASSERT_TRUE(d.Button("mouseup"));
    Settle();
    EXPECT_EQ(d.commands.size(), before);
    EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "15.5");

    // ... but one that comes back before the release is.
    ASSERT_TRUE(d.MoveTo(seven.left + 5, seven.top + 5));
    ASSERT_TRUE(d.Button("mousedown"));
    Settle();
    ASSERT_TRUE(d.MoveTo(seven.right + 40, seven.top + 5));
    Settle();
    ASSERT_TRUE(d.MoveTo(seven.left + 6, seven.top + 6));
    ASSERT_TRUE(d.Button("mouseup"));
    ASSERT_TRUE(Pump([&] { return d.commands.size() > before; }, 5000));
    EXPECT_EQ(d.commands.back(), 1007);
    // After "=" digits continue the result in whole-number entry: 15.5 * 10 + 7.
    EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "162");

    // A click while the platform holds re-entry (a script call waiting) arrives afterwards.
    {
      const size_t held = d.commands.size();
      {
        platform::gtk::HoldScope hold;
        const Rect r = dialog.GetControlRect(KeyId(dlg, "BackSpace"));
        ASSERT_TRUE(d.MoveTo(r.left + 4, r.top + 4));
        ASSERT_TRUE(d.Button("click"));
        Settle(300);
        EXPECT_EQ(d.commands.size(), held);
      }
      ASSERT_TRUE(Pump([&] { return d.commands.size() > held; }, 5000));
      EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "16");
    }

    // One-operand functions and a failure show on screen too.
    ASSERT_TRUE(d.Click(KeyId(dlg, "C")));
    ASSERT_TRUE(d.Click(KeyId(dlg, "0")));
    ASSERT_TRUE(d.Click(KeyId(dlg, "1/X")));
    EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "inf");
    ASSERT_TRUE(d.Click(KeyId(dlg, "C")));
    ASSERT_TRUE(d.Click(KeyId(dlg, "5")));
    ASSERT_TRUE(d.Click(KeyId(dlg, "n!")));
    EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), "120");

    // The display offers no context menu.
    const Rect display = dialog.GetControlRect(IDC_CALC_DISPLAY);
    ASSERT_TRUE(d.MoveTo(display.left + 10, (display.top + display.bottom) / 2));
    ASSERT_TRUE(d.Button("click", 3));
    Settle(300);
    EXPECT_EQ(VisiblePopupCount(), 0);

    // Move the pointer off the keys and keep a picture of the dialog.
    ASSERT_TRUE(d.MoveTo(-30, -30));
    Settle(300);
    screenshot = ScreenshotPath("calculator.png");
    ASSERT_TRUE(RunTool({"import", "-window", d.Xid(), screenshot}));
    ExpectFrame(screenshot, dialog.GetControlRect(1017), false);  // "C"

    // Escape asks to cancel; the calculator ends the run.
    ASSERT_TRUE(d.Key("Escape"));
    Pump([&] { return !d.commands.empty() && d.commands.back() == platform::IDCANCEL; }, 5000);
  });

  const int result = platform::gtk::RunGtkNativeDialog(
      CCalculatorDlg::GetTemplate(), dlg.GetControls(), nullptr, driver);
  EXPECT_TRUE(driver.bodyRan);
  EXPECT_EQ(result, platform::IDCANCEL);
  ASSERT_FALSE(driver.commands.empty());
  EXPECT_EQ(driver.commands.back(), platform::IDCANCEL);
  EXPECT_EQ(FindDialogWindow(kCalculatorTitle), nullptr);
}

TEST(CalculatorOnScreen, TheKeyboardTypesTabsAndPressesKeys) {
  CCalculatorDlg dlg;
  DialogDriver driver(kCalculatorTitle, &dlg, [&](DialogDriver& d) {
    NativeDialog& dialog = d.Dialog();
    // Typed on the main keys and on the numeric keypad alike.
    const std::pair<const char*, const char*> typed[] = {
        {"1", "1"},     {"KP_2", "12"},        {"period", "12"},  {"5", "12.5"},
        {"plus", "0"},  {"KP_3", "3"},         {"equal", "15.5"}, {"BackSpace", "1"},
        {"C", "1"},     // letters press nothing
        {"KP_Multiply", "0"}, {"8", "8"},      {"KP_Enter", ""},  // Enter still ends the run
    };
    for (const auto& [key, shown] : typed) {
      const size_t before = d.commands.size();
      ASSERT_TRUE(d.Key(key)) << key;
      if (std::string(key) == "C") {
        Settle(200);
        EXPECT_EQ(d.commands.size(), before) << key;
      } else {
        ASSERT_TRUE(Pump([&] { return d.commands.size() > before; }, 5000)) << key;
      }
      if (*shown) EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), shown) << key;
    }
    EXPECT_EQ(d.commands.back(), platform::IDOK);
  });
  platform::gtk::RunGtkNativeDialog(CCalculatorDlg::GetTemplate(), dlg.GetControls(), nullptr,
                                    driver);
  EXPECT_TRUE(driver.bodyRan);
  EXPECT_EQ(driver.commands,
            (std::vector<int>{1001, 1002, IDC_CALC_POINT, 1005, IDC_CALC_ADD, 1003, IDC_CALC_EQUALS,
                              IDC_CALC_BACKSPACE, IDC_CALC_MULTIPLY, 1008, platform::IDOK}));

  // Tab walks the display and every key in the template's order; Space presses the focused
  // key; "/", "-" and the keypad's point type their keys too.
  CCalculatorDlg second;
  DialogDriver tabs(kCalculatorTitle, &second, [&](DialogDriver& d) {
    NativeDialog& dialog = d.Dialog();
    const auto controls = second.GetControls();
    auto focused = [&]() -> int {
      GtkWidget* focus = gtk_window_get_focus(d.Window());
      if (!focus) return 0;
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(focus, GTK_WIDGET(d.Window()), 0, 0, &x, &y);
      for (const auto& c : controls) {
        const Rect r = dialog.GetControlRect(c.id);
        if (r.left == x && r.top == y) return c.id;
      }
      return -1;
    };
    std::vector<int> order, expected;
    for (const auto& c : controls) {
      expected.push_back(c.id);
      ASSERT_TRUE(d.Key("Tab"));
      ASSERT_TRUE(Pump([&] { return focused() > 0 && (order.empty() || focused() != order.back()); },
                       5000))
          << "focus stays at " << focused();
      order.push_back(focused());
    }
    EXPECT_EQ(order, expected);
    // Back to "7" (Shift+Tab from wherever the walk ended is not needed: Tab wraps).
    for (int i = 0; i < 50 && focused() != 1007; ++i) {
      ASSERT_TRUE(d.Key("Tab"));
      Settle(20);
    }
    ASSERT_EQ(focused(), 1007);
    const std::pair<const char*, const char*> keys[] = {
        {"space", "7"}, {"space", "77"}, {"slash", "0"}, {"7", "7"}, {"equal", "11"},
        {"minus", "0"}, {"KP_Decimal", "0"}, {"5", "0.5"}, {"KP_Subtract", "0"}, {"equal", "10.5"},
    };
    for (const auto& [key, shown] : keys) {
      const size_t before = d.commands.size();
      ASSERT_TRUE(d.Key(key)) << key;
      ASSERT_TRUE(Pump([&] { return d.commands.size() > before; }, 5000)) << key;
      EXPECT_EQ(dialog.GetControlText(IDC_CALC_DISPLAY), shown) << key;
    }
    // No focus mark is drawn: the focused key looks like any other.
    const std::string picture = ScreenshotPath("calculator-focused.png");
    ASSERT_TRUE(d.MoveTo(-30, -30));
    Settle(200);
    ASSERT_TRUE(RunTool({"import", "-window", d.Xid(), picture}));
    ExpectFrame(picture, dialog.GetControlRect(1007), false);
    ASSERT_TRUE(d.Key("Escape"));
    Pump([&] { return d.commands.back() == platform::IDCANCEL; }, 5000);
  });
  EXPECT_EQ(platform::gtk::RunGtkNativeDialog(CCalculatorDlg::GetTemplate(), second.GetControls(),
                                              nullptr, tabs),
            platform::IDCANCEL);
  EXPECT_TRUE(tabs.bodyRan);
}

TEST(CalculatorOnScreen, EnterEndsTheDialogLikeOk) {
  CCalculatorDlg dlg;
  DialogDriver driver(kCalculatorTitle, &dlg, [&](DialogDriver& d) {
    ASSERT_TRUE(d.Click(KeyId(dlg, "9")));
    ASSERT_TRUE(d.Key("Return"));
    Pump([&] { return d.commands.back() == platform::IDOK; }, 5000);
  });
  const int result = platform::gtk::RunGtkNativeDialog(
      CCalculatorDlg::GetTemplate(), dlg.GetControls(), nullptr, driver);
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_EQ(driver.commands, (std::vector<int>{1009, platform::IDOK}));
  EXPECT_EQ(dlg.m_dFirst, 9);
}

TEST(CalculatorOnScreen, TheCloseBoxCancels) {
  CCalculatorDlg dlg;
  DialogDriver driver(kCalculatorTitle, &dlg, [&](DialogDriver& d) {
    gtk_window_close(d.Window());  // the same delete request the close box sends
    Pump([&] { return !d.commands.empty(); }, 5000);
  });
  const int result = platform::gtk::RunGtkNativeDialog(
      CCalculatorDlg::GetTemplate(), dlg.GetControls(), nullptr, driver);
  EXPECT_EQ(result, platform::IDCANCEL);
  EXPECT_EQ(driver.commands, std::vector<int>{platform::IDCANCEL});
}

// An about-box-like dialog: text, an icon, a default button and a plain one.
TEST(NativeDialogOnScreen, TextButtonsIconAndTimersElsewhere) {
  platform::DialogTemplate tmpl;
  tmpl.id = 100;
  tmpl.caption = "About";
  tmpl.width = 170;
  tmpl.height = 62;
  tmpl.fontName = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
  std::vector<platform::ControlTemplate> controls(4);
  controls[0] = {platform::ControlTemplate::Kind::Icon, 101, "", 14, 14, 21, 20};
  controls[1] = {platform::ControlTemplate::Kind::Text, 102, "Tarnwell 1.0 &&more", 42, 14, 114, 8};
  controls[2] = {platform::ControlTemplate::Kind::DefaultButton, 1, "OK", 113, 41, 50, 14};
  controls[3] = {platform::ControlTemplate::Kind::Button, 3, "&More", 50, 41, 50, 14};

  int ticks = 0;
  const guint timer = g_timeout_add(
      20, [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      }, &ticks);

  DialogDriver driver("About", nullptr, [&](DialogDriver& d) {
    NativeDialog& dialog = d.Dialog();
    EXPECT_EQ(dialog.GetControlText(102), "Tarnwell 1.0 &&more");
    dialog.SetControlText(102, "Version 2");
    EXPECT_EQ(dialog.GetControlText(102), "Version 2");
    const Rect icon = dialog.GetControlRect(101);
    EXPECT_GT(icon.Width(), 0);

    ASSERT_TRUE(RunTool({"import", "-window", d.Xid(), ScreenshotPath("native-dialog.png")}));

    ASSERT_TRUE(d.Click(3));
    EXPECT_EQ(d.commands.back(), 3);
    const int ticksBefore = ticks;
    Settle(200);
    EXPECT_GT(ticks, ticksBefore);  // other timers tick while the dialog runs

    // The clicked button has the focus now: Enter is its command.
    ASSERT_TRUE(d.Key("Return"));
    ASSERT_TRUE(Pump([&] { return d.commands.size() == 2; }, 5000));
    ASSERT_TRUE(d.Key("Escape"));
    Pump([&] { return d.commands.back() == platform::IDCANCEL; }, 5000);
  });
  const int result = platform::gtk::RunGtkNativeDialog(tmpl, controls, nullptr, driver);
  g_source_remove(timer);
  EXPECT_EQ(result, platform::IDCANCEL);
  EXPECT_EQ(driver.commands, (std::vector<int>{3, 3, platform::IDCANCEL}));
}

// The default button starts with the focus: Enter gives its command.
TEST(NativeDialogOnScreen, EnterGivesTheDefaultButton) {
  platform::DialogTemplate tmpl;
  tmpl.caption = "Default";
  tmpl.width = 120;
  tmpl.height = 40;
  std::vector<platform::ControlTemplate> controls(2);
  controls[0] = {platform::ControlTemplate::Kind::Button, 5, "Other", 7, 20, 50, 14};
  controls[1] = {platform::ControlTemplate::Kind::DefaultButton, 1, "OK", 63, 20, 50, 14};
  DialogDriver driver("Default", nullptr, [&](DialogDriver& d) {
    ASSERT_TRUE(d.Key("Return"));
    Pump([&] { return !d.commands.empty(); }, 5000);
  });
  EXPECT_EQ(platform::gtk::RunGtkNativeDialog(tmpl, controls, nullptr, driver), platform::IDOK);
  EXPECT_EQ(driver.commands, std::vector<int>{platform::IDOK});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under scripts/with-xvfb\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
