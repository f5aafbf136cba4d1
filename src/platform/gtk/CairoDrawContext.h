// Drawing of owner-drawn controls with cairo and Pango: fixed grey button colours (keys
// look alike on every GTK theme), one-pixel 3-D frames, prefix text in the dialog's font.
#pragma once
#include <cairo.h>
#include <gtk/gtk.h>

#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

class CairoDrawContext : public DrawContext {
 public:
  // Draws on `cr` (borrowed for the context's life) in `font`, laid out as `widget` lays out
  // its text.
  CairoDrawContext(cairo_t* cr, GtkWidget* widget, const PangoFontDescription* font);

  void FillRect(const Rect& rect, SysColor color) override;
  // Top and left lines in the first colour, right and bottom lines in the second, the
  // corners shared as a 3-D frame draws them.
  void Draw3dRect(const Rect& rect, SysColor topLeft, SysColor bottomRight) override;
  Size GetTextExtent(const std::string& text) override;
  // "&x" underlines x, "&&" shows one "&".
  void DrawText(int x, int y, const std::string& text, bool grayed) override;

 private:
  void Fill(int x, int y, int cx, int cy, SysColor color);

  cairo_t* m_cr;
  GObjectPtr<PangoLayout> m_layout;
};

}  // namespace platform::gtk
