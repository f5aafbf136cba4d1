// An owner-drawn key (the calculator's): a control the keyboard can reach that the system
// draws itself. It shows pressed while the left button, pressed on it, is held over it; a
// release over it is a click. It draws no focus mark of its own.
#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

class OwnerDrawKey {
 public:
  struct Handlers {
    std::function<void(DrawContext& dc, const DrawItem& item)> draw;
    std::function<void()> click;
  };
  // `font` is borrowed for the key's life.
  OwnerDrawKey(int controlId, const PangoFontDescription* font, Handlers handlers);
  ~OwnerDrawKey();
  OwnerDrawKey(const OwnerDrawKey&) = delete;
  OwnerDrawKey& operator=(const OwnerDrawKey&) = delete;

  GtkWidget* Widget() const { return m_widget.get(); }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean OnGrabBroken(GtkWidget* widget, GdkEvent* event, gpointer data);

  int m_controlId;
  const PangoFontDescription* m_font;
  Handlers m_handlers;
  GObjectPtr<GtkWidget> m_widget;
  // The left button went down here and has not been released yet; the pointer is over the
  // key. The key shows pressed while both hold.
  bool m_buttonDown = false;
  bool m_pointerInside = false;
};

}  // namespace platform::gtk
