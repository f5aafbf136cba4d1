/*
 * Makes a push key out of a GTK drawing area. The mouse handlers keep two shared flags, button
 * down and pointer inside, and queue a redraw when they change them; the draw handler is then told
 * whether both hold. A click is reported on release, after a press that began on the key. Each
 * signal carries the object's own address as its data, so the object must stay where it is while
 * connected.
 */
#include "platform/gtk/OwnerDrawKey.h"

#include "platform/Guard.h"
#include "platform/gtk/CairoDrawContext.h"

namespace platform::gtk {
namespace {

// While the button is held, GTK goes on sending events from outside the widget, so negative
// positions do occur. The far edges are outside: in a key 40 wide, x = 39.5 is inside and x = 40
// is not.
bool IsInside(GtkWidget* widget, double x, double y) {
  return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(widget) &&
         y < gtk_widget_get_allocated_height(widget);
}

}  // namespace

OwnerDrawKey::OwnerDrawKey(int controlId, const PangoFontDescription* font, Handlers handlers)
    : m_controlId(controlId),
      m_font(font),
      m_handlers(std::move(handlers)),
      m_widget(GObjectPtr<GtkWidget>::Ref(gtk_drawing_area_new())) {
  GtkWidget* widget = m_widget.get();
  gtk_widget_set_can_focus(widget, TRUE);
  // A drawing area does not ask for pointer events by itself; without this mask the press, release
  // and motion handlers would not be called.
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(widget, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
}

// A container may keep the widget alive after this object is gone; a signal still connected would
// then call a handler with a dangling pointer.
OwnerDrawKey::~OwnerDrawKey() { g_signal_handlers_disconnect_by_data(m_widget.get(), this); }

// The handlers are called by GTK; the system's drawing and the click have guards of their
// own, and nothing else here throws.

gboolean OwnerDrawKey::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<OwnerDrawKey*>(data);
  DrawItem item;
  item.controlId = self->m_controlId;
  item.rect = {0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
  item.pressed = self->m_buttonDown && self->m_pointerInside;
  item.disabled = !gtk_widget_is_sensitive(widget);
  CairoDrawContext dc(cr, widget, self->m_font);
  if (self->m_handlers.draw)
    RunGuarded("NativeDialog draw", [&] { self->m_handlers.draw(dc, item); });
  return TRUE;
}

gboolean OwnerDrawKey::OnPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<OwnerDrawKey*>(data);
  // A double click arrives as a second press first: each press counts as a click.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
  self->m_buttonDown = true;
  self->m_pointerInside = true;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean OwnerDrawKey::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<OwnerDrawKey*>(data);
  if (!self->m_buttonDown) return FALSE;
  const bool inside = IsInside(widget, event->x, event->y);
  // Redraws only when the pointer crosses the edge, not for each motion.
  if (inside != self->m_pointerInside) {
    self->m_pointerInside = inside;
    gtk_widget_queue_draw(widget);
  }
  return TRUE;
}

gboolean OwnerDrawKey::OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<OwnerDrawKey*>(data);
  if (event->button != GDK_BUTTON_PRIMARY || !self->m_buttonDown) return TRUE;
  // Judged by the release's own position, not by the flag from the last motion.
  const bool click = IsInside(widget, event->x, event->y);
  // The state is reset before the click handler runs: a handler that opens a nested loop would
  // otherwise leave the key shown pressed. Nothing of the object is read after that call.
  self->m_buttonDown = false;
  self->m_pointerInside = false;
  gtk_widget_queue_draw(widget);
  if (click && self->m_handlers.click) self->m_handlers.click();
  return TRUE;
}

// When another grab takes the pointer, the release may never arrive here; without this reset the
// key would stay pressed. No click is reported.
gboolean OwnerDrawKey::OnGrabBroken(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<OwnerDrawKey*>(data);
  self->m_buttonDown = false;
  self->m_pointerInside = false;
  gtk_widget_queue_draw(widget);
  return FALSE;
}

}  // namespace platform::gtk
