/*
 * Runs the main window: a toplevel with a menu bar above a page view, whose menu, close and focus
 * signals become calls on m_events. Menu activations and posted commands go through RunCommand,
 * which hands them to Enter together with a weak copy of m_alive, so that one running after the
 * frame is gone does nothing. Accelerators reach m_events directly from the view's key hook.
 * Callers give and get outer rectangles, frame included, and MoveOuter turns them into the client
 * sizes GTK wants.
 */
#include "platform/Guard.h"
#include "platform/gtk/DialogWindow.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/Mnemonic.h"
#include "platform/gtk/Windows.h"
#include "platform/gtk/X11Marker.h"

// X11 last: its macros (Bool, Status, None) would clash with names above.
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

// True on an X11 screen whose window manager announces this hint. SetFullScreenGeometry asks for
// full screen only then; otherwise its own move and resize have to do.
bool HasWindowManager(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen)) return false;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

// Space the window manager adds around the client area (zero without one).
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Compares the outer frame with the client area. For a frame at (100, 100) of 808 x 634 and a
// client area at (104, 130) of 800 x 600, left is 4, top 30, right 908 - 904 = 4 and bottom 734 -
// 730 = 4. An unmapped window has no frame to measure and gives zeros.
Insets DecorationInsets(GtkWidget* window) {
  Insets insets;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow || !gtk_widget_get_mapped(window)) return insets;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdkWindow, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(gdkWindow, &x, &y);
  int w = gdk_window_get_width(gdkWindow), h = gdk_window_get_height(gdkWindow);
  insets.left = x - frame.x;
  insets.top = y - frame.y;
  insets.right = frame.x + frame.width - (x + w);
  insets.bottom = frame.y + frame.height - (y + h);
  return insets;
}

}  // namespace

GdkRectangle PrimaryMonitorGeometry() {
  GdkRectangle geometry{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return geometry;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may have no primary monitor set: its first monitor stands in. With no monitor the
  // rectangle stays empty.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

GtkFrameWindow::GtkFrameWindow(std::function<void()> onDestroyed)
    : m_onDestroyed(std::move(onDestroyed)) {
  m_windowOwner = GObjectPtr<GtkWidget>::Ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  m_window = m_windowOwner.get();
  gtk_window_set_default_size(GTK_WINDOW(m_window), 1024, 768);
  gtk_window_set_icon(GTK_WINDOW(m_window), ApplicationIcon(48));
  m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m_menuBar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(m_box), m_menuBar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m_box), m_view.Widget(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), m_box);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  // The GTK inspector stays shut whatever keys are pressed.
  RefuseInspector(m_window);
  m_view.AttachKeys(m_window, [this](const Message& msg) { return Accelerate(msg); });
  // The exam shows one page question after question.
  m_view.PreloadRepeatedPages(true);
}

// The alive flag is cleared before anything else, so that a queued command or event that still
// gets a lock on it sees false.
GtkFrameWindow::~GtkFrameWindow() {
  *m_alive = false;
  if (m_window) {
    // Disconnected before the window goes, so that destroying it cannot call handlers on a
    // half-destroyed frame.
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
  }
}

void GtkFrameWindow::SetTitle(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkFrameWindow::SetMenu(const std::vector<MenuPopup>& menu) {
  gtk_container_foreach(GTK_CONTAINER(m_menuBar), [](GtkWidget* w, gpointer) { gtk_widget_destroy(w); }, nullptr);
  // The entries point to widgets just destroyed; left in place, UpdateChecks would use them.
  m_items.clear();
  for (const MenuPopup& popup : menu) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(GtkMnemonicText(popup.text).c_str());
    GtkWidget* sub = gtk_menu_new();
    for (const MenuItem& item : popup.items) {
      GtkWidget* widget;
      // An item without text is a separator: it gets no command and no handler.
      if (item.text.empty()) {
        widget = gtk_separator_menu_item_new();
      } else {
        // Only an item that can be checked draws a check box; the others are plain.
        const std::string label = GtkMnemonicText(item.text);
        widget = item.checkItem ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                : gtk_menu_item_new_with_mnemonic(label.c_str());
        // The command travels on the widget itself, as an integer stored in a pointer;
        // OnMenuActivate reads it back under the same key.
        g_object_set_data(G_OBJECT(widget), "tarnwell-command", GUINT_TO_POINTER(item.command));
        g_signal_connect(widget, "activate", G_CALLBACK(OnMenuActivate), this);
        if (item.checkItem) m_items.push_back({widget, item.command});
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), widget);
    }
    // Check marks are asked for each time a popup opens, so nobody has to report a changed state
    // to the menu.
    g_signal_connect(sub, "show", G_CALLBACK(OnMenuShow), this);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menuBar), top);
  }
  gtk_widget_show_all(m_menuBar);
  // gtk_widget_show_all has shown the bar itself too, which full screen must not have.
  if (m_fullScreen) gtk_widget_hide(m_menuBar);
}

// Shows the parts one by one: gtk_widget_show_all would bring the menu bar back in full screen.
void GtkFrameWindow::Show() {
  gtk_widget_show(m_view.Widget());
  gtk_widget_show(m_box);
  if (!m_fullScreen) gtk_widget_show(m_menuBar);
  gtk_widget_show(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
  m_view.Focus();
}

void GtkFrameWindow::Hide() { gtk_widget_hide(m_window); }

// The outer rectangle on the screen, decorations included. Before the window is mapped there is no
// frame to ask for, and GTK's own idea of position and size is used.
Rect GtkFrameWindow::GetWindowRect() {
  GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
  if (gdkWindow && gtk_widget_get_mapped(m_window)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    return Rect{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
  }
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  return Rect{x, y, x + w, y + h};
}

// Adds the view's offset inside the window to the window's origin on the screen: with the origin
// at (104, 130) and a menu bar 25 pixels high, the pane starts at (104, 155).
Rect GtkFrameWindow::GetPaneRect() {
  GtkWidget* view = m_view.Widget();
  GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
  int ox = 0, oy = 0;
  if (gdkWindow) gdk_window_get_origin(gdkWindow, &ox, &oy);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, m_window, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  return Rect{ox + x, oy + y, ox + x + a.width, oy + y + a.height};
}

WindowPlacement GtkFrameWindow::GetPlacement() {
  WindowPlacement p;
  p.normal = GetWindowRect();
  if (!gtk_widget_get_visible(m_window)) {
    p.show = WindowPlacement::Show::Hidden;
    return p;
  }
  GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
  // Without a GdkWindow there is no state yet, and zero reads as Normal below.
  GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : static_cast<GdkWindowState>(0);
  // Minimized is tested first, because a window can be iconified and maximized at once.
  if (state & GDK_WINDOW_STATE_ICONIFIED) p.show = WindowPlacement::Show::Minimized;
  else if (state & GDK_WINDOW_STATE_MAXIMIZED) p.show = WindowPlacement::Show::Maximized;
  else p.show = WindowPlacement::Show::Normal;
  return p;
}

// GTK moves a window by its outer corner but sizes it by its client area, so the insets come off
// the size alone. With insets of 4, 30, 4 and 4 (left, top, right, bottom), an outer 1000 x 700
// becomes 992 x 666. A size that is not positive is skipped, since GTK does not accept it.
void GtkFrameWindow::MoveOuter(const Rect& rect) {
  Insets insets = DecorationInsets(m_window);
  int w = rect.Width() - insets.left - insets.right;
  int h = rect.Height() - insets.top - insets.bottom;
  gtk_window_move(GTK_WINDOW(m_window), rect.left, rect.top);
  if (w > 0 && h > 0) gtk_window_resize(GTK_WINDOW(m_window), w, h);
}

void GtkFrameWindow::SetPlacement(const WindowPlacement& placement) {
  GtkWindow* window = GTK_WINDOW(m_window);
  // An empty rectangle keeps the present position and size.
  if (placement.normal.Width() > 0 && placement.normal.Height() > 0) MoveOuter(placement.normal);
  switch (placement.show) {
    case WindowPlacement::Show::Hidden:
      gtk_widget_hide(m_window);
      break;
    case WindowPlacement::Show::Normal:
      gtk_window_unmaximize(window);
      gtk_window_deiconify(window);
      Show();
      break;
    case WindowPlacement::Show::Minimized:
      // Show presents the window, which would restore an iconified one, so iconifying comes after
      // it.
      Show();
      gtk_window_iconify(window);
      break;
    case WindowPlacement::Show::Maximized:
      // Asked for before showing, so that a hidden window appears maximized at once.
      gtk_window_maximize(window);
      Show();
      break;
  }
}

void GtkFrameWindow::SetFullScreenGeometry(bool on, const Rect& frameRect) {
  GtkWindow* window = GTK_WINDOW(m_window);
  if (on) {
    // The pane alone on the screen: no menu, no decorations, the window on the monitor.
    m_fullScreen = true;
    gtk_widget_hide(m_menuBar);
    gtk_window_set_decorated(window, FALSE);
    GdkRectangle screen = PrimaryMonitorGeometry();
    // Done whether or not a window manager is there: without one, this alone makes the window
    // cover the monitor.
    gtk_window_move(window, screen.x, screen.y);
    gtk_window_resize(window, screen.width, screen.height);
    if (HasWindowManager(m_window)) gtk_window_fullscreen(window);
  } else {
    // Cleared before the bar is shown again; Show and SetMenu read the flag to decide whether the
    // menu bar may be seen.
    m_fullScreen = false;
    gtk_window_unfullscreen(window);
    gtk_window_set_decorated(window, TRUE);
    gtk_widget_show(m_menuBar);
    if (frameRect.Width() > 0 && frameRect.Height() > 0) MoveOuter(frameRect);
  }
}

void GtkFrameWindow::SetProperty(const std::string& name, long value) {
  SetWindowCardinal(GTK_WINDOW(m_window), name, value);
}

// Runs the command from the main loop when it is idle, after the present caller has returned. The
// frame may be destroyed before that, hence the weak flag beside the raw pointer.
void GtkFrameWindow::PostCommand(uint32_t command) {
  struct Posted {
    GtkFrameWindow* frame;
    std::weak_ptr<bool> alive;
    uint32_t command;
  };
  // Owned by the idle source: its destroy notify deletes the block, whether the callback ran or
  // the source was removed first.
  auto* posted = new Posted{this, m_alive, command};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        // An exception must not pass through GLib's C code. The source is removed after the
        // command even when it threw.
        platform::RunCaught("posted command", [p] {
          if (auto alive = p->alive.lock(); alive && *alive) p->frame->RunCommand(p->command);
        });
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

// Hides the window and reports; the widget itself is destroyed with this object.
void GtkFrameWindow::Destroy() {
  gtk_widget_hide(m_window);
  if (m_onDestroyed) m_onDestroyed();
}

// Returns true when the key is used up. The accelerator table is asked first, so an entry for
// Alt+F4 there wins over the built-in close. A matched key counts as used even when m_events is
// null.
bool GtkFrameWindow::Accelerate(const Message& msg) {
  if (std::optional<uint32_t> command = m_accelerators.Translate(msg, IsModifierDown)) {
    if (m_events) m_events->OnCommand(*command);
    return true;
  }
  // Alt+F4 closes, as the system menu would.
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) {
    if (m_events) m_events->OnClose();
    return true;
  }
  return false;
}

// Enter may run the closure later, when the frame no longer exists. The flag is therefore tested
// before m_events, which is itself a member of the frame.
void GtkFrameWindow::RunCommand(uint32_t command) {
  std::weak_ptr<bool> alive = m_alive;
  Enter("command", [this, alive, command] {
    if (auto a = alive.lock(); a && *a && m_events) m_events->OnCommand(command);
  });
}

void GtkFrameWindow::UpdateChecks() {
  // While input is held back the system must not be called, so the marks stay as they were.
  if (!m_events || IsHeld()) return;
  // Setting a check item to another state emits "activate", as a click does. Without this flag,
  // just opening a menu would run the commands whose marks changed.
  m_updatingChecks = true;
  for (const Item& item : m_items) {
    std::optional<bool> checked = platform::RunGuardedOr<std::optional<bool>>(
        "menu", std::nullopt, [&] { return m_events->IsCommandChecked(item.command); });
    // A question that failed has no answer, and the item is shown unchecked.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget), checked.value_or(false));
  }
  m_updatingChecks = false;
}

// The handlers below are called by GTK: what they throw stops in them.

void GtkFrameWindow::OnMenuActivate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  // This activation comes from UpdateChecks, not from the user. After a real click GTK has toggled
  // the mark by itself; the next opening of the popup sets it to what m_events says.
  if (self->m_updatingChecks) return;
  uint32_t command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "tarnwell-command"));
  platform::RunCaught("menu", [self, command] { self->RunCommand(command); });
}

void GtkFrameWindow::OnMenuShow(GtkWidget*, gpointer data) {
  platform::RunCaught("menu", [data] { static_cast<GtkFrameWindow*>(data)->UpdateChecks(); });
}

gboolean GtkFrameWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  platform::RunCaught("close", [self] {
    std::weak_ptr<bool> alive = self->m_alive;
    // The system decides; the window stays until it calls Destroy.
    Enter("close", [self, alive] {
      if (auto a = alive.lock(); a && *a && self->m_events) self->m_events->OnClose();
    });
  });
  // TRUE stops GTK's default answer to a close request, which is to destroy the window.
  return TRUE;
}

gboolean GtkFrameWindow::OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkFrameWindow*>(data);
  platform::RunCaught("focus", [self] {
    std::weak_ptr<bool> alive = self->m_alive;
    // The keyboard focus goes to the view at once, even if Enter holds back the notice to
    // m_events.
    self->m_view.Focus();
    Enter("focus", [self, alive] {
      if (auto a = alive.lock(); a && *a && self->m_events) self->m_events->OnSetFocus();
    });
  });
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

}  // namespace platform::gtk
