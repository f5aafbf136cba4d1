/*
 * Runs a modal GTK dialog filled entirely by an HTML view. The constructor sizes and realizes the
 * window without showing it; DoModal lets the event handler fill it, then spins a nested loop
 * until EndDialog stores a result and stops it. The close box only notifies the handler, which
 * decides whether to end the dialog.
 */
#include <cairo.h>

#include <algorithm>

#include "platform/Guard.h"
#include "platform/gtk/CairoPtr.h"
#include "platform/gtk/DialogWindow.h"
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/PageLookStyle.h"
#include "platform/gtk/Windows.h"

namespace platform::gtk {

// Keeps two icons for the life of the program, one for sizes up to 16 and one for anything larger.
// The first size asked for in a slot fixes its pixels, and the cache owns what is returned.
GdkPixbuf* ApplicationIcon(int size) {
  // A turtle-green disc with a white bar and stem: the application's mark, drawn here so
  // that no picture file has to travel with the program.
  static GdkPixbuf* icons[2] = {nullptr, nullptr};
  int slot = size <= 16 ? 0 : 1;
  if (icons[slot]) return icons[slot];
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  CairoPtr owner(cairo_create(surface.get()));
  cairo_t* cr = owner.get();
  double s = size;
  cairo_arc(cr, s / 2, s / 2, s / 2 - 1, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 0.16, 0.47, 0.36);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Bar and stem overlap but form one path, so a single fill paints both. At size 48 the bar
  // starts at 12, 12 and is 24 wide.
  cairo_rectangle(cr, s * 0.25, s * 0.25, s * 0.5, s * 0.12);
  cairo_rectangle(cr, s * 0.44, s * 0.25, s * 0.12, s * 0.5);
  cairo_fill(cr);
  owner.reset();
  icons[slot] = gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size);
  return icons[slot];
}

GtkHtmlDialogWindow::GtkHtmlDialogWindow(const DialogTemplate& tmpl, GtkWindow* parent,
                                         HtmlDialogEvents& events)
    : m_template(tmpl), m_parent(parent), m_events(events),
      m_units(BaseUnitsOf(tmpl.fontName, tmpl.fontSize)),
      m_windowOwner(NewDialogWindow(tmpl, parent)),
      m_window(m_windowOwner.get()) {
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_icon(window, ApplicationIcon(48));
  int width = DialogUnitsToPixelsX(tmpl.width, m_units);
  int height = DialogUnitsToPixelsY(tmpl.height, m_units);
  // The page fills the dialog: an enlarged page gets a dialog enlarged alike, as far as
  // the screen goes.
  if (const double zoom = CurrentPageLook().zoom; zoom > 1.0) {
    const GdkRectangle screen = PrimaryMonitorGeometry();
    // Adding 0.5 rounds to the nearest pixel: 401 at zoom 1.25 is 501.25 and gives 501.
    width = std::min(static_cast<int>(width * zoom + 0.5), screen.width);
    height = std::min(static_cast<int>(height * zoom + 0.5), screen.height);
  }
  // The size is requested on the view, and the window grows around it. A template without a size
  // still gets one pixel.
  gtk_widget_set_size_request(m_view.Widget(), width > 0 ? width : 1, height > 0 ? height : 1);
  gtk_container_add(GTK_CONTAINER(m_window), m_view.Widget());
  gtk_widget_show(m_view.Widget());
  m_view.SetEvents(&m_events);
  m_view.AttachKeys(m_window, nullptr);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  gtk_widget_realize(m_window);
}

// The flag is cleared first so that a late close callback does nothing. Events and signal handlers
// are detached before the window is destroyed, so destruction cannot call back into a half-dead
// object.
GtkHtmlDialogWindow::~GtkHtmlDialogWindow() {
  *m_alive = false;
  m_loop.Quit();
  m_view.SetEvents(nullptr);
  g_signal_handlers_disconnect_by_data(m_window, this);
  gtk_widget_destroy(m_window);
}

int GtkHtmlDialogWindow::DoModal() {
  m_ended = false;
  gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
  // The window exists: the system fills it (typically by navigating the view).
  platform::RunGuarded("dialog-init", [&] { m_events.OnInitDialog(); });
  // OnInitDialog may already have called EndDialog. Then the window is not shown here and the loop
  // is not entered, which would otherwise wait for a quit that has already happened.
  if (!m_ended) {
    // With a template that is not visible on create, the loop runs hidden until something calls
    // ShowWindow.
    if (m_template.visibleOnCreate) ShowWindow(true);
    m_loop.Run();
  }
  // Modality is dropped and the window hidden before the parent is brought forward. The window
  // itself lives until the destructor.
  gtk_window_set_modal(GTK_WINDOW(m_window), FALSE);
  gtk_widget_hide(m_window);
  if (m_parent) gtk_window_present(m_parent);
  return m_result;
}

// Only records the outcome and stops the loop; hiding the window is left to DoModal as it unwinds.
void GtkHtmlDialogWindow::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  m_loop.Quit();
}

void GtkHtmlDialogWindow::MoveWindow(const Rect& rect) {
  gtk_window_move(GTK_WINDOW(m_window), rect.left, rect.top);
  if (rect.Width() > 0 && rect.Height() > 0) {
    // The size request acts as a minimum, so it has to change too or the window could not shrink
    // below its earlier size. An empty rectangle moves the window without resizing it.
    gtk_widget_set_size_request(m_view.Widget(), rect.Width(), rect.Height());
    gtk_window_resize(GTK_WINDOW(m_window), rect.Width(), rect.Height());
  }
}

// Centres over the parent when that is mapped, otherwise on the primary monitor. A 400 by 300
// dialog over an 800 by 600 parent at 100, 100 goes to 300, 250.
void GtkHtmlDialogWindow::CenterWindow() {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  GdkRectangle area = PrimaryMonitorGeometry();
  if (m_parent && gtk_widget_get_mapped(GTK_WIDGET(m_parent))) {
    int px = 0, py = 0, pw = 0, ph = 0;
    gtk_window_get_position(m_parent, &px, &py);
    gtk_window_get_size(m_parent, &pw, &ph);
    area = GdkRectangle{px, py, pw, ph};
  }
  gtk_window_move(GTK_WINDOW(m_window), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void GtkHtmlDialogWindow::ShowWindow(bool show) {
  if (show) {
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    m_view.Focus();
  } else {
    gtk_widget_hide(m_window);
  }
}

void GtkHtmlDialogWindow::SetIcon() {
  GList* icons = g_list_append(nullptr, ApplicationIcon(48));
  // Appending to a non-empty list returns the same head, so this owner holds both nodes.
  GListPtr list(g_list_append(icons, ApplicationIcon(16)));
  gtk_window_set_icon_list(GTK_WINDOW(m_window), list.get());
}

gboolean GtkHtmlDialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // Called by GTK: what is thrown stops here.
  auto* self = static_cast<GtkHtmlDialogWindow*>(data);
  platform::RunCaught("dialog-close", [self] {
    // The inner function checks this flag before it touches the dialog, so it does nothing once
    // the dialog has been destroyed.
    std::weak_ptr<bool> alive = self->m_alive;
    Enter("dialog-close", [self, alive] {
      if (auto a = alive.lock(); a && *a) self->m_events.OnCloseBox();
    });
  });
  // TRUE stops GTK's default handling, which would destroy the window while this object still uses
  // it.
  return TRUE;
}

}  // namespace platform::gtk
