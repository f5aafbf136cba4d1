/*
 * Runs one dialog built from a template and returns its result. The constructor measures the font
 * and makes the window, AddControls turns the template's entries into placed widgets, and Run lets
 * the events object initialise, shows the window and blocks in a modal loop until EndDialog quits
 * it. Clicks, typed keys, Enter, Escape and the close button meet in Command, which passes a
 * control's id to m_events. A command does not close the dialog by itself: that takes a call to
 * EndDialog, or the destruction of the window.
 */
#include "platform/gtk/GtkNativeDialog.h"

#include <memory>
#include <string>

#include "platform/Guard.h"
#include "platform/gtk/DialogUnits.h"
#include "platform/gtk/DialogWindow.h"
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/Mnemonic.h"
#include "platform/gtk/ModalLoop.h"
#include "platform/gtk/OwnerDrawKey.h"
#include "platform/gtk/PangoPtr.h"

namespace platform::gtk {
namespace {

class GtkDialogRun;

struct Control {
  GtkDialogRun* owner = nullptr;
  ControlTemplate::Kind kind = ControlTemplate::Kind::Button;
  int id = 0;
  // Kept as the template or SetControlText gave it, before GtkMnemonicText converts it for the
  // widget.
  std::string text;
  // Unicode characters that press this control when typed, wherever the focus is.
  std::vector<uint32_t> typedKeys;
  GtkWidget* widget = nullptr;
  Rect rect;  // pixels, client coordinates, as laid out
  std::unique_ptr<OwnerDrawKey> key;  // owner-drawn keys only
};

// Serves for one run: construct, AddControls, Run. Two flags tell how far it has gone: m_ended
// means a result is settled, m_destroyed that the GTK window is gone and must no longer be hidden
// or destroyed.
class GtkDialogRun : public NativeDialog {
 public:
  GtkDialogRun(const DialogTemplate& tmpl, GtkWindow* parent, NativeDialogEvents& events)
      : m_events(events), m_windowOwner(NewDialogWindow(tmpl, parent)),
        m_window(m_windowOwner.get()) {
    gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);

    // DuToX and DuToY read these units, so they are measured before the first size or position is
    // worked out.
    m_units = MeasureDialogFont(gtk_widget_get_pango_context(m_window), tmpl.fontName,
                                tmpl.fontSize);
    m_fontDesc = DialogFontDescription(m_units);
    m_css = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
    const std::string css =
        "* { font-family: \"" + m_units.family + "\"; font-size: " + std::to_string(m_units.points) +
        "pt; }\n"
        // Controls take the size the template gives them, not the theme's minimum.
        "entry { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
        "button { min-height: 0; min-width: 0; padding: 0 4px; }\n";
    gtk_css_provider_load_from_data(m_css.get(), css.c_str(), -1, nullptr);

    m_fixed = gtk_fixed_new();
    // The window cannot be resized by the user and takes its size from its content, so this
    // request fixes the client area.
    gtk_widget_set_size_request(m_fixed, DuToX(tmpl.width), DuToY(tmpl.height));
    gtk_container_add(GTK_CONTAINER(m_window), m_fixed);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnWindowKeyPress), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(OnWindowDestroy), this);
  }

  ~GtkDialogRun() override {
    if (!m_destroyed) {
      // Destroying the window would otherwise call OnWindowDestroy, and through it EndDialog, on
      // an object already being torn down.
      g_signal_handlers_disconnect_by_data(m_window, this);
      gtk_widget_destroy(m_window);
    }
  }

  GtkDialogRun(const GtkDialogRun&) = delete;
  GtkDialogRun& operator=(const GtkDialogRun&) = delete;

  void AddControls(const std::vector<ControlTemplate>& controls) {
    for (const ControlTemplate& tmpl : controls) AddControl(tmpl);
  }

  int Run() {
    RunGuarded("NativeDialog init", [&] { m_events.OnInitDialog(*this); });
    // OnInitDialog may have ended the dialog already: it is then never shown, and its result is
    // returned at once.
    if (m_ended || m_destroyed) return m_result;
    SetTabOrder();
    ApplyCss(m_window);
    gtk_widget_show_all(m_window);
    // No control starts focused: a focused display would show its text selected.
    gtk_window_set_focus(GTK_WINDOW(m_window), m_defaultButton);
    // Tested again because showing the window and moving the focus can run handlers. If one ended
    // the dialog, the loop's Quit has already been called and the loop must not start.
    if (!m_ended && !m_destroyed) m_loop.Run();
    return m_result;
  }

  // NativeDialog
  void SetControlText(int id, const std::string& text) override {
    Control* control = Find(id);
    if (control == nullptr) return;
    control->text = text;
    switch (control->kind) {
      case ControlTemplate::Kind::ReadOnlyEdit:
        // An entry shows plain text, so no mnemonic conversion here, unlike for labels and
        // buttons.
        gtk_entry_set_text(GTK_ENTRY(control->widget), text.c_str());
        // Scrolled to the end, where the digits are typed.
        gtk_editable_set_position(GTK_EDITABLE(control->widget), -1);
        break;
      case ControlTemplate::Kind::Text:
        gtk_label_set_text_with_mnemonic(GTK_LABEL(control->widget), GtkMnemonicText(text).c_str());
        break;
      case ControlTemplate::Kind::Button:
      case ControlTemplate::Kind::DefaultButton:
        gtk_button_set_label(GTK_BUTTON(control->widget), GtkMnemonicText(text).c_str());
        break;
      case ControlTemplate::Kind::OwnerDrawButton:
        // The key has no GTK label to change; the redraw makes OnDrawItem paint it anew.
        gtk_widget_queue_draw(control->widget);
        break;
      // The picture does not depend on the text, which is merely remembered.
      case ControlTemplate::Kind::Icon:
        break;
    }
  }

  std::string GetControlText(int id) override {
    Control* control = Find(id);
    if (control == nullptr) return {};
    if (control->kind == ControlTemplate::Kind::ReadOnlyEdit) {
      return gtk_entry_get_text(GTK_ENTRY(control->widget));
    }
    return control->text;
  }

  // Gives the place GTK really assigned once the widget is realized, and the template's rectangle
  // before that or after the window is gone. The two can differ, as GTK may give a widget more
  // than it asked for. An unknown id gives an empty rectangle.
  Rect GetControlRect(int id) override {
    Control* control = Find(id);
    if (control == nullptr) return {};
    if (!m_destroyed && gtk_widget_get_realized(control->widget)) {
      int x = 0, y = 0;
      GtkAllocation alloc;
      gtk_widget_get_allocation(control->widget, &alloc);
      if (gtk_widget_translate_coordinates(control->widget, m_window, 0, 0, &x, &y)) {
        return {x, y, x + alloc.width, y + alloc.height};
      }
    }
    return control->rect;
  }

  void EndDialog(int result) override {
    // The first result stands. This also keeps the IDCANCEL that OnWindowDestroy passes from
    // replacing a result already set.
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    if (!m_destroyed) gtk_widget_hide(m_window);
    m_loop.Quit();
  }

 private:
  int DuToX(int du) const { return DialogUnitsToPixelsX(du, m_units); }
  int DuToY(int du) const { return DialogUnitsToPixelsY(du, m_units); }

  // Returns null for an unknown id; when several controls share an id, the first in the template
  // is found.
  Control* Find(int id) {
    for (const auto& control : m_controls) {
      if (control->id == id) return control.get();
    }
    return nullptr;
  }

  void AddControl(const ControlTemplate& tmpl) {
    // Signals hold the control's address: each one lives on its own.
    m_controls.push_back(std::make_unique<Control>());
    Control& control = *m_controls.back();
    control.owner = this;
    control.kind = tmpl.kind;
    control.id = tmpl.id;
    control.text = tmpl.caption;
    control.typedKeys = tmpl.typedKeys;
    // With an average character 8 pixels wide and 16 high, a template entry at (10, 20) of 40 x 14
    // units starts at 10 * 8 / 4 = 20 and 20 * 16 / 8 = 40 and measures 80 x 28 pixels, so the
    // rectangle is {20, 40, 100, 68}.
    const int x = DuToX(tmpl.x), y = DuToY(tmpl.y);
    const int cx = DuToX(tmpl.width), cy = DuToY(tmpl.height);
    control.rect = {x, y, x + cx, y + cy};

    GtkWidget* widget = nullptr;
    switch (tmpl.kind) {
      case ControlTemplate::Kind::OwnerDrawButton: {
        const int id = tmpl.id;
        control.key = std::make_unique<OwnerDrawKey>(
            id, m_fontDesc.get(),
            OwnerDrawKey::Handlers{
                [this](DrawContext& dc, const DrawItem& item) { m_events.OnDrawItem(dc, item); },
                [this, id] { Command(id); }});
        widget = control.key->Widget();
        break;
      }
      case ControlTemplate::Kind::ReadOnlyEdit:
        widget = gtk_entry_new();
        gtk_editable_set_editable(GTK_EDITABLE(widget), FALSE);
        gtk_entry_set_alignment(GTK_ENTRY(widget), 1.0f);
        // An entry otherwise asks for a default width of its own, which may exceed the template's.
        gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
        gtk_entry_set_text(GTK_ENTRY(widget), tmpl.caption.c_str());
        // No context menu, from the mouse or the keyboard.
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnEditButtonPress), nullptr);
        g_signal_connect(widget, "popup-menu", G_CALLBACK(OnEditPopupMenu), nullptr);
        break;
      case ControlTemplate::Kind::Text:
        widget = gtk_label_new(nullptr);
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), GtkMnemonicText(tmpl.caption).c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
        break;
      case ControlTemplate::Kind::Button:
      case ControlTemplate::Kind::DefaultButton:
        widget = gtk_button_new_with_mnemonic(GtkMnemonicText(tmpl.caption).c_str());
        // The handler gets the control's address, which stays good while m_controls grows because
        // the vector holds pointers.
        g_signal_connect(widget, "clicked", G_CALLBACK(OnButtonClicked), &control);
        if (tmpl.kind == ControlTemplate::Kind::DefaultButton) {
          gtk_widget_set_can_default(widget, TRUE);
          m_defaultButton = widget;
        }
        break;
      case ControlTemplate::Kind::Icon:
        widget = MakeIcon();
        break;
    }
    control.widget = widget;
    // A size request is a minimum, not a limit; the style sheet lowers the theme's own minimum so
    // that the template's size can hold.
    gtk_widget_set_size_request(widget, cx, cy);
    gtk_fixed_put(GTK_FIXED(m_fixed), widget, x, y);
    // A widget can become the default only inside a toplevel, hence after gtk_fixed_put. If a
    // template has several default buttons, the last one wins.
    if (widget == m_defaultButton) gtk_widget_grab_default(widget);
  }

  // Tab walks the controls in the order of the template, not by their places on screen.
  void SetTabOrder() {
    GList* cells = nullptr;
    for (const auto& control : m_controls)
      if (gtk_widget_get_can_focus(control->widget)) cells = g_list_append(cells, control->widget);
    // Takes over the list once it is complete, since appending to an empty list changes its head.
    // Only the cells are freed; the widgets belong to their container.
    GListPtr chain(cells);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(m_fixed), chain.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // The control that typing `keyval` presses: the focused owner-drawn key for Space, or
  // the control that lists the typed character.
  Control* ControlForKey(const GdkEventKey* event) {
    // Combinations with Ctrl or Alt stay with GTK, so that mnemonics such as Alt+letter keep
    // working.
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    if (event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Space) {
      for (const auto& control : m_controls)
        if (control->widget == focus && control->kind == ControlTemplate::Kind::OwnerDrawButton)
          return control.get();
      // Space is not looked up among the typed characters: on any other focused widget GTK handles
      // it.
      return nullptr;
    }
    // Works on the character, not the key: the 5 of the main row and the 5 of the keypad both give
    // U+0035. Keys without a character, such as the arrows, give 0 and are left to GTK. If two
    // controls list a character, the earlier one is pressed.
    const uint32_t typed = gdk_keyval_to_unicode(event->keyval);
    if (typed == 0) return nullptr;
    for (const auto& control : m_controls)
      for (uint32_t c : control->typedKeys)
        if (c == typed) return control.get();
    return nullptr;
  }

  // The application's icon at the system icon size.
  static GtkWidget* MakeIcon() {
    constexpr int kIconSize = 32;
    GListPtr owner(gtk_window_get_default_icon_list());
    GList* icons = owner.get();
    GtkWidget* image = nullptr;
    if (icons != nullptr) {
      GdkPixbuf* best = GDK_PIXBUF(icons->data);
      for (GList* it = icons; it != nullptr; it = it->next) {
        GdkPixbuf* pixbuf = GDK_PIXBUF(it->data);
        // Looks for the narrowest icon that is still at least 32 wide, as shrinking looks better
        // than enlarging. With widths 16, 48 and 256, best starts at 16, moves to 48 because 16 is
        // too small, and stays there because 256 is not narrower. If none reaches 32, the first is
        // enlarged.
        if (gdk_pixbuf_get_width(pixbuf) >= kIconSize &&
            (gdk_pixbuf_get_width(best) < kIconSize ||
             gdk_pixbuf_get_width(pixbuf) < gdk_pixbuf_get_width(best))) {
          best = pixbuf;
        }
      }
      // The image takes its own reference to the scaled picture; this one is dropped at the end of
      // the block.
      GObjectPtr<GdkPixbuf> scaled(
          gdk_pixbuf_scale_simple(best, kIconSize, kIconSize, GDK_INTERP_BILINEAR));
      image = gtk_image_new_from_pixbuf(scaled.get());
    } else {
      image = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_DND);
      gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
    }
    // Keeps the icon in the top left corner when the template's rectangle is larger than 32 x 32.
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    return image;
  }

  // A provider added to one widget's style context does not reach its children, so the tree is
  // walked. Run calls this after the controls are in place; a widget added later would miss the
  // style.
  void ApplyCss(GtkWidget* widget) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(m_css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer self) { static_cast<GtkDialogRun*>(self)->ApplyCss(child); },
          this);
    }
  }

  // Clicks and keys enter the system like every other input: held back while a synchronous
  // call waits, so that the system is never re-entered. Every signal handler that reaches
  // the system comes through here, inside GTK's call: what is thrown stops here.
  void Command(int id) {
    // Tested here and again in the closure, because the dialog may end while the command is held
    // back. There the weak pointer is checked first: once it has expired, m_ended may not be read
    // either.
    if (m_ended) return;
    RunCaught("native-command", [this, id] {
      std::weak_ptr<bool> alive = m_alive;
      Enter("native-command", [this, alive, id] {
        if (alive.expired() || m_ended) return;
        m_events.OnCommand(*this, id);
      });
    });
  }

  // --- signal handlers (C++ work only through Command and the guarded drawing)

  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkDialogRun*>(self)->Command(IDCANCEL);
    return TRUE;  // the system ends the dialog, or not
  }

  // Runs before the window passes the key to the focused widget, so typed keys work wherever the
  // focus is. TRUE uses the key up; FALSE lets GTK carry on, for instance with Tab.
  static gboolean OnWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkDialogRun*>(data);
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter: {
        // A focused push button is the default button for Enter.
        int id = IDOK;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->m_window));
        // With the focus on anything but a push button, an owner-drawn key included, Enter sends
        // IDOK.
        for (const auto& control : self->m_controls) {
          if (control->widget == focus && (control->kind == ControlTemplate::Kind::Button ||
                                           control->kind == ControlTemplate::Kind::DefaultButton)) {
            id = control->id;
          }
        }
        self->Command(id);
        return TRUE;
      }
      case GDK_KEY_Escape:
        self->Command(IDCANCEL);
        return TRUE;
      default:
        if (Control* control = self->ControlForKey(event)) {
          self->Command(control->id);
          return TRUE;
        }
        return FALSE;
    }
  }

  static void OnWindowDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkDialogRun*>(data);
    // Set before EndDialog, which would otherwise try to hide a window that is being destroyed.
    self->m_destroyed = true;
    self->EndDialog(IDCANCEL);
  }

  static void OnButtonClicked(GtkButton*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    control->owner->Command(control->id);
  }

  static gboolean OnEditButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
    // Other buttons pass, so the text can still be selected with the mouse.
    return event->button == GDK_BUTTON_SECONDARY ? TRUE : FALSE;
  }
  static gboolean OnEditPopupMenu(GtkWidget*, gpointer) { return TRUE; }

  NativeDialogEvents& m_events;
  ModalLoop m_loop;
  // Declared before m_window, which is initialised from it: members are initialised in the order
  // of their declaration.
  GObjectPtr<GtkWidget> m_windowOwner;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_fixed = nullptr;
  // Stays null when the template has no default button; Run then leaves the window without a
  // focused widget.
  GtkWidget* m_defaultButton = nullptr;
  DialogBaseUnits m_units;
  PangoFontDescriptionPtr m_fontDesc;
  GObjectPtr<GtkCssProvider> m_css;
  std::vector<std::unique_ptr<Control>> m_controls;
  bool m_ended = false;
  bool m_destroyed = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // for queued commands
  // What Run returns if nothing ever sets a result.
  int m_result = IDCANCEL;
};

}  // namespace

int RunGtkNativeDialog(const DialogTemplate& tmpl, const std::vector<ControlTemplate>& controls,
                       GtkWindow* parent, NativeDialogEvents& events) {
  // Lives until the loop has ended. Its destructor removes the window, and a command still queued
  // then finds m_alive expired.
  GtkDialogRun run(tmpl, parent, events);
  run.AddControls(controls);
  return run.Run();
}

}  // namespace platform::gtk
