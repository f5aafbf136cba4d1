// The parts page dialogs and native dialogs share: prefix texts, the modal loop, the
// template's font and units, the dialog window.
#include <pango/pangocairo.h>

#include "platform/gtk/DialogUnits.h"
#include "platform/gtk/DialogWindow.h"
#include "platform/gtk/Mnemonic.h"
#include "platform/gtk/ModalLoop.h"
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using namespace platform;

class DialogKit : public GtkFixture {};

TEST_F(DialogKit, PrefixTextsMarkOneCharacterAndDoubleTheirEscapes) {
  struct Case {
    std::string text;
    std::string gtk;    // as a GTK mnemonic label
    std::string shown;  // as drawn
    std::vector<std::pair<size_t, size_t>> marked;
  };
  const Case cases[] = {
      {U8(u8"文件(&F)"), U8(u8"文件(_F)"), U8(u8"文件(F)"), {{7, 8}}},
      {U8(u8"&考试"), U8(u8"_考试"), U8(u8"考试"), {{0, 3}}},
      {"a&&b", "a&b", "a&b", {}},
      {"snake_case", "snake__case", "snake_case", {}},
      {"E&xit\tAlt+F4", "E_xit    Alt+F4", "Exit\tAlt+F4", {{1, 2}}},
      {"a&b&c", "a_b_c", "abc", {{1, 2}, {2, 3}}},
      {"end&", "end&", "end&", {}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gtk::GtkMnemonicText(c.text), c.gtk);
    const gtk::PrefixText parsed = gtk::ParsePrefixText(c.text);
    EXPECT_EQ(parsed.shown, c.shown);
    EXPECT_EQ(parsed.marked, c.marked);
  }
}

TEST_F(DialogKit, TheModalLoopRunsUntilQuitAndNests) {
  gtk::ModalLoop outer;
  outer.Quit();  // before Run: nothing to end, and Run still runs
  EXPECT_FALSE(outer.IsRunning());
  std::vector<std::string> seen;
  gtk::ModalLoop inner;
  Platform& p = *m_platform;
  p.SetTimer(71, 10, [&](uint32_t) {
    p.KillTimer(71);
    seen.push_back(outer.IsRunning() ? "outer running" : "outer stopped");
    // A dialog opened from the dialog: its loop runs inside, and ticks go on meanwhile.
    p.SetTimer(72, 10, [&](uint32_t) {
      p.KillTimer(72);
      seen.push_back(inner.IsRunning() ? "inner running" : "inner stopped");
      inner.Quit();
    });
    inner.Run();
    seen.push_back("inner ended");
    outer.Quit();
  });
  outer.Run();
  EXPECT_FALSE(outer.IsRunning());
  EXPECT_EQ(seen, (std::vector<std::string>{"outer running", "inner running", "inner ended"}));
}

TEST_F(DialogKit, TemplateFontsFallBackToAnInstalledCjkFontAndUnitsComeFromTheirMetrics) {
  const std::string installed = gtk::ChooseDialogFontFamily("Noto Sans CJK SC");
  for (const std::string& wanted : {std::string("MS Shell Dlg"), U8(u8"宋体"), std::string()}) {
    SCOPED_TRACE(wanted);
    const std::string family = gtk::ChooseDialogFontFamily(wanted);
    EXPECT_NE(family, wanted);
    EXPECT_NE(family, "Sans");  // the seat has CJK fonts
  }
  // A family that is installed is taken as named.
  EXPECT_EQ(installed, "Noto Sans CJK SC");

  // Page dialogs measure at 96 dpi, native dialogs in their widget's context: at the same
  // resolution both give the same units.
  gtk::GObjectPtr<PangoContext> context(
      pango_font_map_create_context(pango_cairo_font_map_get_default()));
  pango_cairo_context_set_resolution(context.get(), 96.0);
  const gtk::DialogBaseUnits page = gtk::BaseUnitsOf("MS Shell Dlg", 9);
  const gtk::DialogBaseUnits measured = gtk::MeasureDialogFont(context.get(), "MS Shell Dlg", 9);
  EXPECT_EQ(page.family, measured.family);
  EXPECT_EQ(page.averageCharWidth, measured.averageCharWidth);
  EXPECT_EQ(page.charHeight, measured.charHeight);
  EXPECT_EQ(page.points, 9);
  EXPECT_EQ(gtk::BaseUnitsOf("MS Shell Dlg", 0).points, 9);
  // Larger type, larger units.
  EXPECT_GT(gtk::BaseUnitsOf("MS Shell Dlg", 18).charHeight, page.charHeight);
  EXPECT_EQ(gtk::DialogUnitsToPixelsX(400, page), page.averageCharWidth * 100);
  EXPECT_EQ(gtk::DialogUnitsToPixelsY(80, page), page.charHeight * 10);
}

TEST_F(DialogKit, TheDialogWindowIsWhatTheTemplateSays) {
  struct Case {
    bool caption, systemMenu, ownTaskbarEntry, withParent;
  };
  const Case cases[] = {{true, true, false, false}, {false, false, true, true}};
  gtk::GObjectPtr<GtkWidget> parent =
      gtk::GObjectPtr<GtkWidget>::Ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  for (const Case& c : cases) {
    DialogTemplate t;
    t.caption = U8(u8"计算器");
    t.hasCaption = c.caption;
    t.systemMenu = c.systemMenu;
    t.ownTaskbarEntry = c.ownTaskbarEntry;
    gtk::GObjectPtr<GtkWidget> owner =
        gtk::NewDialogWindow(t, c.withParent ? GTK_WINDOW(parent.get()) : nullptr);
    GtkWindow* window = GTK_WINDOW(owner.get());
    EXPECT_EQ(gtk_window_get_title(window), t.caption);
    EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_EQ(gtk_window_get_decorated(window), c.caption);
    EXPECT_EQ(gtk_window_get_deletable(window), c.systemMenu);
    EXPECT_EQ(gtk_window_get_skip_taskbar_hint(window), !c.ownTaskbarEntry);
    EXPECT_FALSE(gtk_window_get_resizable(window));
    EXPECT_EQ(gtk_window_get_transient_for(window), c.withParent ? GTK_WINDOW(parent.get()) : nullptr);
    // The inspector is refused: the handler answers "handled".
    gboolean handled = FALSE;
    g_signal_emit_by_name(window, "enable-debugging", TRUE, &handled);
    EXPECT_TRUE(handled);
    gtk_widget_destroy(owner.get());
    // Our own reference keeps the object until the owner goes.
    EXPECT_TRUE(GTK_IS_WINDOW(owner.get()));
  }
  gtk_widget_destroy(parent.get());
}

// A message box on screen, closed or hidden from outside once it is shown.
GtkWidget* ShownMessageBox() {
  GtkWidget* box = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next)
    if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
      box = GTK_WIDGET(it->data);
  g_list_free(windows);
  return box;
}

TEST_F(DialogKit, AMessageBoxClosedOrHiddenFromOutsideAnswersWithItsLastButton) {
  struct Case {
    uint32_t style;
    bool hide;  // hidden instead of closed
    int expected;
  };
  const Case cases[] = {{MB_OK, false, IDOK},
                        {MB_OKCANCEL, false, IDCANCEL},
                        {MB_YESNO, false, IDNO},
                        {MB_OKCANCEL, true, IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    bool acted = false;
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    m_platform->SetTimer(73, 10, [&](uint32_t) {
      GtkWidget* box = ShownMessageBox();
      if (!box && g_get_monotonic_time() < deadline) return;
      m_platform->KillTimer(73);
      if (!box) return;
      acted = true;
      if (c.hide)
        gtk_widget_hide(box);
      else
        gtk_window_close(GTK_WINDOW(box));  // as the close box does
    });
    EXPECT_EQ(m_platform->MessageBox(nullptr, U8(u8"确定退出?"), "Tarnwell", c.style), c.expected);
    EXPECT_TRUE(acted);
    EXPECT_EQ(ShownMessageBox(), nullptr);
  }
}

TEST_F(DialogKit, AMessageBoxWhoseOwnerGoesEndsWithIt) {
  std::unique_ptr<FrameWindow> frame = m_platform->CreateFrameWindow();
  frame->Show();
  bool gone = false;
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  m_platform->SetTimer(74, 10, [&](uint32_t) {
    if (!ShownMessageBox() && g_get_monotonic_time() < deadline) return;
    m_platform->KillTimer(74);
    gone = ShownMessageBox() != nullptr;
    frame.reset();  // the box is destroyed with its parent
  });
  EXPECT_EQ(m_platform->MessageBox(frame.get(), U8(u8"确定退出?"), "Tarnwell", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(gone);
  EXPECT_EQ(ShownMessageBox(), nullptr);
}

}  // namespace
}  // namespace gtktest
