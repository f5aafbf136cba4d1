#include "platform/gtk/GtkNativeDialog.h"

#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "platform/Guard.h"
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/PangoPtr.h"

namespace platform::gtk {
namespace {

// ---------------------------------------------------------------------------------------
// The template font and dialog units.

bool SameFamilyName(const std::string& a, const char* b) {
  return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

bool IsFamilyInstalled(const std::string& family) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    found = SameFamilyName(family, pango_font_family_get_name(families[i]));
  }
  g_free(families);
  return found;
}

// The template's font where it is installed (under its own or its Latin name), otherwise
// a CJK font that is: the dialogs carry Chinese text.
std::string ChooseFontFamily(const std::string& wanted) {
  struct Alias {
    const char* name;
    const char* latin;
  };
  static const Alias kAliases[] = {
      {"\xE5\xAE\x8B\xE4\xBD\x93", "SimSun"},                 // 宋体
      {"\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93", "NSimSun"},     // 新宋体
      {"\xE9\xBB\x91\xE4\xBD\x93", "SimHei"},                 // 黑体
      {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "Microsoft YaHei"},  // 微软雅黑
  };
  if (!wanted.empty() && IsFamilyInstalled(wanted)) return wanted;
  for (const Alias& alias : kAliases) {
    if (wanted == alias.name && IsFamilyInstalled(alias.latin)) return alias.latin;
  }
  static const char* const kFallbacks[] = {"Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                           "WenQuanYi Micro Hei", "Noto Sans SC",
                                           "Droid Sans Fallback", "AR PL UMing CN"};
  for (const char* family : kFallbacks) {
    if (IsFamilyInstalled(family)) return family;
  }
  return "Sans";
}

struct DialogFont {
  std::string family;
  int points = 9;
  PangoFontDescriptionPtr desc;
  int avgCharWidth = 6;  // pixels
  int charHeight = 12;   // pixels: ascent + descent
};

DialogFont MeasureDialogFont(GtkWidget* widget, const DialogTemplate& tmpl) {
  DialogFont font;
  font.family = ChooseFontFamily(tmpl.fontName);
  font.points = tmpl.fontSize > 0 ? tmpl.fontSize : 9;
  font.desc.reset(pango_font_description_new());
  pango_font_description_set_family(font.desc.get(), font.family.c_str());
  pango_font_description_set_size(font.desc.get(), font.points * PANGO_SCALE);

  // Dialog base units: the average width of the 52 Latin letters, rounded, and the height.
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, kLetters));
  pango_layout_set_font_description(layout.get(), font.desc.get());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  if (width > 0) font.avgCharWidth = (width + 26) / 52;

  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetricsPtr metrics(pango_context_get_metrics(context, font.desc.get(), nullptr));
  const int h = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()) +
                             pango_font_metrics_get_descent(metrics.get()));
  font.charHeight = h > 0 ? h : (height > 0 ? height : font.charHeight);
  return font;
}

int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

// "&x" marks a mnemonic and "&&" is one "&"; GTK writes "_x" and "__".
std::string MnemonicText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += "__";
    } else if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      out += text[i] == '&' ? "&" : std::string("_") + text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Drawing of owner-drawn keys with cairo and Pango.

void SetSourceColor(cairo_t* cr, SysColor color) {
  // Fixed grey button colours, so keys look alike on every GTK theme.
  struct Rgb {
    double r, g, b;
  };
  Rgb rgb{0, 0, 0};
  switch (color) {
    case SysColor::ButtonFace: rgb = {240, 240, 240}; break;
    case SysColor::ButtonHighlight: rgb = {255, 255, 255}; break;
    case SysColor::ButtonShadow: rgb = {160, 160, 160}; break;
    case SysColor::ButtonText: rgb = {0, 0, 0}; break;
    case SysColor::GrayText: rgb = {109, 109, 109}; break;
  }
  cairo_set_source_rgb(cr, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

class CairoDrawContext : public DrawContext {
 public:
  CairoDrawContext(cairo_t* cr, GtkWidget* widget, const PangoFontDescription* font)
      : m_cr(cr), m_layout(gtk_widget_create_pango_layout(widget, nullptr)) {
    pango_layout_set_font_description(m_layout.get(), font);
  }

  void FillRect(const Rect& rect, SysColor color) override {
    Fill(rect.left, rect.top, rect.Width(), rect.Height(), color);
  }

  // One-pixel frame: top and left lines in the first colour, right and bottom lines in
  // the second, the corners shared as a 3-D frame draws them.
  void Draw3dRect(const Rect& rect, SysColor topLeft, SysColor bottomRight) override {
    const int x = rect.left, y = rect.top, cx = rect.Width(), cy = rect.Height();
    Fill(x, y, cx - 1, 1, topLeft);
    Fill(x, y, 1, cy - 1, topLeft);
    Fill(x + cx - 1, y, 1, cy, bottomRight);
    Fill(x, y + cy - 1, cx, 1, bottomRight);
  }

  Size GetTextExtent(const std::string& text) override {
    pango_layout_set_attributes(m_layout.get(), nullptr);
    pango_layout_set_text(m_layout.get(), text.c_str(), static_cast<int>(text.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(m_layout.get(), &width, &height);
    return {width, height};
  }

  void DrawText(int x, int y, const std::string& text, bool grayed) override {
    // Prefix text: "&x" underlines x, "&&" shows one "&".
    std::string shown;
    PangoAttrListPtr attrs(pango_attr_list_new());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '&' && i + 1 < text.size()) {
        ++i;
        if (text[i] != '&') {
          PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
          underline->start_index = static_cast<guint>(shown.size());
          size_t end = i + 1;
          while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
          }
          underline->end_index = static_cast<guint>(shown.size() + (end - i));
          pango_attr_list_insert(attrs.get(), underline);
        }
      }
      shown += text[i];
    }
    pango_layout_set_text(m_layout.get(), shown.c_str(), static_cast<int>(shown.size()));
    pango_layout_set_attributes(m_layout.get(), attrs.get());
    SetSourceColor(m_cr, grayed ? SysColor::GrayText : SysColor::ButtonText);
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, m_layout.get());
  }

 private:
  void Fill(int x, int y, int cx, int cy, SysColor color) {
    if (cx <= 0 || cy <= 0) return;
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, x, y, cx, cy);
    cairo_fill(m_cr);
  }

  cairo_t* m_cr;
  GObjectPtr<PangoLayout> m_layout;
};

// ---------------------------------------------------------------------------------------
// The dialog.

class GtkDialogRun;

struct Control {
  GtkDialogRun* owner = nullptr;
  ControlTemplate::Kind kind = ControlTemplate::Kind::Button;
  int id = 0;
  std::string text;
  std::vector<uint32_t> typedKeys;
  GtkWidget* widget = nullptr;
  Rect rect;  // pixels, client coordinates, as laid out
  // Owner-drawn keys: the left button went down here and has not been released yet;
  // the pointer is over the key. The key shows pressed while both hold.
  bool buttonDown = false;
  bool pointerInside = false;
};

class GtkDialogRun : public NativeDialog {
 public:
  GtkDialogRun(const DialogTemplate& tmpl, GtkWindow* parent, NativeDialogEvents& events)
      : m_events(events), m_loop(g_main_loop_new(nullptr, FALSE)) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference: the window may be destroyed from outside while we run.
    g_object_ref_sink(m_window);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, tmpl.caption.c_str());
    gtk_window_set_decorated(window, tmpl.hasCaption);
    gtk_window_set_deletable(window, tmpl.systemMenu);
    gtk_window_set_resizable(window, FALSE);  // a modal frame
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_taskbar_hint(window, !tmpl.ownTaskbarEntry);
    gtk_window_set_keep_above(window, tmpl.topMost);
    if (parent != nullptr) {
      gtk_window_set_transient_for(window, parent);
      gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    m_font = MeasureDialogFont(m_window, tmpl);
    m_css = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
    const std::string css =
        "* { font-family: \"" + m_font.family + "\"; font-size: " + std::to_string(m_font.points) +
        "pt; }\n"
        // Controls take the size the template gives them, not the theme's minimum.
        "entry { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
        "button { min-height: 0; min-width: 0; padding: 0 4px; }\n";
    gtk_css_provider_load_from_data(m_css.get(), css.c_str(), -1, nullptr);

    m_fixed = gtk_fixed_new();
    gtk_widget_set_size_request(m_fixed, DuToX(tmpl.width), DuToY(tmpl.height));
    gtk_container_add(GTK_CONTAINER(m_window), m_fixed);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnWindowKeyPress), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(OnWindowDestroy), this);
  }

  ~GtkDialogRun() override {
    if (!m_destroyed) {
      g_signal_handlers_disconnect_by_data(m_window, this);
      gtk_widget_destroy(m_window);
    }
    g_object_unref(m_window);
  }

  GtkDialogRun(const GtkDialogRun&) = delete;
  GtkDialogRun& operator=(const GtkDialogRun&) = delete;

  void AddControls(const std::vector<ControlTemplate>& controls) {
    for (const ControlTemplate& tmpl : controls) AddControl(tmpl);
  }

  int Run() {
    RunGuarded("NativeDialog init", [&] { m_events.OnInitDialog(*this); });
    if (m_ended || m_destroyed) return m_result;
    SetTabOrder();
    ApplyCss(m_window);
    gtk_widget_show_all(m_window);
    // No control starts focused: a focused display would show its text selected.
    gtk_window_set_focus(GTK_WINDOW(m_window), m_defaultButton);
    if (!m_ended && !m_destroyed) g_main_loop_run(m_loop.get());
    return m_result;
  }

  // NativeDialog
  void SetControlText(int id, const std::string& text) override {
    Control* control = Find(id);
    if (control == nullptr) return;
    control->text = text;
    switch (control->kind) {
      case ControlTemplate::Kind::ReadOnlyEdit:
        gtk_entry_set_text(GTK_ENTRY(control->widget), text.c_str());
        // Scrolled to the end, where the digits are typed.
        gtk_editable_set_position(GTK_EDITABLE(control->widget), -1);
        break;
      case ControlTemplate::Kind::Text:
        gtk_label_set_text_with_mnemonic(GTK_LABEL(control->widget), MnemonicText(text).c_str());
        break;
      case ControlTemplate::Kind::Button:
      case ControlTemplate::Kind::DefaultButton:
        gtk_button_set_label(GTK_BUTTON(control->widget), MnemonicText(text).c_str());
        break;
      case ControlTemplate::Kind::OwnerDrawButton:
        gtk_widget_queue_draw(control->widget);
        break;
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
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    if (!m_destroyed) gtk_widget_hide(m_window);
    if (g_main_loop_is_running(m_loop.get())) g_main_loop_quit(m_loop.get());
  }

 private:
  int DuToX(int du) const { return MulDiv(du, m_font.avgCharWidth, 4); }
  int DuToY(int du) const { return MulDiv(du, m_font.charHeight, 8); }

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
    const int x = DuToX(tmpl.x), y = DuToY(tmpl.y);
    const int cx = DuToX(tmpl.width), cy = DuToY(tmpl.height);
    control.rect = {x, y, x + cx, y + cy};

    GtkWidget* widget = nullptr;
    switch (tmpl.kind) {
      case ControlTemplate::Kind::OwnerDrawButton:
        widget = gtk_drawing_area_new();
        // A key the keyboard can reach; the key draws no focus mark of its own.
        gtk_widget_set_can_focus(widget, TRUE);
        gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                          GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(widget, "draw", G_CALLBACK(OnKeyDraw), &control);
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnKeyPress), &control);
        g_signal_connect(widget, "button-release-event", G_CALLBACK(OnKeyRelease), &control);
        g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnKeyMotion), &control);
        g_signal_connect(widget, "grab-broken-event", G_CALLBACK(OnKeyGrabBroken), &control);
        break;
      case ControlTemplate::Kind::ReadOnlyEdit:
        widget = gtk_entry_new();
        gtk_editable_set_editable(GTK_EDITABLE(widget), FALSE);
        gtk_entry_set_alignment(GTK_ENTRY(widget), 1.0f);
        gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
        gtk_entry_set_text(GTK_ENTRY(widget), tmpl.caption.c_str());
        // No context menu, from the mouse or the keyboard.
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnEditButtonPress), nullptr);
        g_signal_connect(widget, "popup-menu", G_CALLBACK(OnEditPopupMenu), nullptr);
        break;
      case ControlTemplate::Kind::Text:
        widget = gtk_label_new(nullptr);
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), MnemonicText(tmpl.caption).c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
        break;
      case ControlTemplate::Kind::Button:
      case ControlTemplate::Kind::DefaultButton:
        widget = gtk_button_new_with_mnemonic(MnemonicText(tmpl.caption).c_str());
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
    gtk_widget_set_size_request(widget, cx, cy);
    gtk_fixed_put(GTK_FIXED(m_fixed), widget, x, y);
    if (widget == m_defaultButton) gtk_widget_grab_default(widget);
  }

  // Tab walks the controls in the order of the template, not by their places on screen.
  void SetTabOrder() {
    GList* chain = nullptr;
    for (const auto& control : m_controls)
      if (gtk_widget_get_can_focus(control->widget)) chain = g_list_append(chain, control->widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(m_fixed), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
  }

  // The control that typing `keyval` presses: the focused owner-drawn key for Space, or
  // the control that lists the typed character.
  Control* ControlForKey(const GdkEventKey* event) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    if (event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Space) {
      for (const auto& control : m_controls)
        if (control->widget == focus && control->kind == ControlTemplate::Kind::OwnerDrawButton)
          return control.get();
      return nullptr;
    }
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
    GList* icons = gtk_window_get_default_icon_list();
    GtkWidget* image = nullptr;
    if (icons != nullptr) {
      GdkPixbuf* best = GDK_PIXBUF(icons->data);
      for (GList* it = icons; it != nullptr; it = it->next) {
        GdkPixbuf* pixbuf = GDK_PIXBUF(it->data);
        if (gdk_pixbuf_get_width(pixbuf) >= kIconSize &&
            (gdk_pixbuf_get_width(best) < kIconSize ||
             gdk_pixbuf_get_width(pixbuf) < gdk_pixbuf_get_width(best))) {
          best = pixbuf;
        }
      }
      GObjectPtr<GdkPixbuf> scaled(
          gdk_pixbuf_scale_simple(best, kIconSize, kIconSize, GDK_INTERP_BILINEAR));
      image = gtk_image_new_from_pixbuf(scaled.get());
      g_list_free(icons);
    } else {
      image = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_DND);
      gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
    }
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    return image;
  }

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

  static gboolean OnWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkDialogRun*>(data);
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter: {
        // A focused push button is the default button for Enter.
        int id = IDOK;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->m_window));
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
    self->m_destroyed = true;
    self->EndDialog(IDCANCEL);
  }

  static void OnButtonClicked(GtkButton*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    control->owner->Command(control->id);
  }

  static gboolean OnEditButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
    return event->button == GDK_BUTTON_SECONDARY ? TRUE : FALSE;
  }
  static gboolean OnEditPopupMenu(GtkWidget*, gpointer) { return TRUE; }

  static gboolean OnKeyDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* control = static_cast<Control*>(data);
    GtkDialogRun* self = control->owner;
    DrawItem item;
    item.controlId = control->id;
    item.rect = {0, 0, gtk_widget_get_allocated_width(widget),
                 gtk_widget_get_allocated_height(widget)};
    item.pressed = control->buttonDown && control->pointerInside;
    item.disabled = !gtk_widget_is_sensitive(widget);
    CairoDrawContext dc(cr, widget, self->m_font.desc.get());
    RunGuarded("NativeDialog draw", [&] { self->m_events.OnDrawItem(dc, item); });
    return TRUE;
  }

  static bool IsInside(GtkWidget* widget, double x, double y) {
    return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(widget) &&
           y < gtk_widget_get_allocated_height(widget);
  }

  static gboolean OnKeyPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* control = static_cast<Control*>(data);
    // A double click arrives as a second press first: each press counts as a click.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
    control->buttonDown = true;
    control->pointerInside = true;
    gtk_widget_queue_draw(widget);
    return TRUE;
  }

  static gboolean OnKeyMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* control = static_cast<Control*>(data);
    if (!control->buttonDown) return FALSE;
    const bool inside = IsInside(widget, event->x, event->y);
    if (inside != control->pointerInside) {
      control->pointerInside = inside;
      gtk_widget_queue_draw(widget);
    }
    return TRUE;
  }

  static gboolean OnKeyRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* control = static_cast<Control*>(data);
    if (event->button != GDK_BUTTON_PRIMARY || !control->buttonDown) return TRUE;
    const bool click = IsInside(widget, event->x, event->y);
    control->buttonDown = false;
    control->pointerInside = false;
    gtk_widget_queue_draw(widget);
    if (click) control->owner->Command(control->id);
    return TRUE;
  }

  static gboolean OnKeyGrabBroken(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    control->buttonDown = false;
    control->pointerInside = false;
    gtk_widget_queue_draw(widget);
    return FALSE;
  }

  NativeDialogEvents& m_events;
  GMainLoopPtr m_loop;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_fixed = nullptr;
  GtkWidget* m_defaultButton = nullptr;
  DialogFont m_font;
  GObjectPtr<GtkCssProvider> m_css;
  std::vector<std::unique_ptr<Control>> m_controls;
  bool m_ended = false;
  bool m_destroyed = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // for queued commands
  int m_result = IDCANCEL;
};

}  // namespace

int RunGtkNativeDialog(const DialogTemplate& tmpl, const std::vector<ControlTemplate>& controls,
                       GtkWindow* parent, NativeDialogEvents& events) {
  GtkDialogRun run(tmpl, parent, events);
  run.AddControls(controls);
  return run.Run();
}

}  // namespace platform::gtk
