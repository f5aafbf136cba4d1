/*
 * Paints text, fills and 3-D frames onto a borrowed cairo context. One Pango layout, made for the
 * widget, serves both measuring and drawing, so each text call loads its own text and attributes
 * and relies on nothing left by the last. Fills set the source colour first for the same reason.
 */
#include "platform/gtk/CairoDrawContext.h"

#include <pango/pangocairo.h>

#include "platform/gtk/Mnemonic.h"
#include "platform/gtk/PangoPtr.h"

namespace platform::gtk {
namespace {

void SetSourceColor(cairo_t* cr, SysColor color) {
  struct Rgb {
    double r, g, b;
  };
  // Black covers any value outside the cases. Channels are written 0 to 255 and scaled to cairo's
  // 0 to 1, so 240 becomes about 0.94.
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

}  // namespace

CairoDrawContext::CairoDrawContext(cairo_t* cr, GtkWidget* widget, const PangoFontDescription* font)
    : m_cr(cr), m_layout(gtk_widget_create_pango_layout(widget, nullptr)) {
  pango_layout_set_font_description(m_layout.get(), font);
}

void CairoDrawContext::FillRect(const Rect& rect, SysColor color) {
  Fill(rect.left, rect.top, rect.Width(), rect.Height(), color);
}

void CairoDrawContext::Draw3dRect(const Rect& rect, SysColor topLeft, SysColor bottomRight) {
  const int x = rect.left, y = rect.top, cx = rect.Width(), cy = rect.Height();
  // On a 10 by 5 rectangle the top line covers columns 0 to 8 and the left line rows 0 to 3, so
  // three corners take the second colour.
  Fill(x, y, cx - 1, 1, topLeft);
  Fill(x, y, 1, cy - 1, topLeft);
  Fill(x + cx - 1, y, 1, cy, bottomRight);
  Fill(x, y + cy - 1, cx, 1, bottomRight);
}

Size CairoDrawContext::GetTextExtent(const std::string& text) {
  // Underlines from an earlier DrawText would otherwise stay on the shared layout.
  pango_layout_set_attributes(m_layout.get(), nullptr);
  pango_layout_set_text(m_layout.get(), text.c_str(), static_cast<int>(text.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(m_layout.get(), &width, &height);
  return {width, height};
}

void CairoDrawContext::DrawText(int x, int y, const std::string& text, bool grayed) {
  const PrefixText parsed = ParsePrefixText(text);
  PangoAttrListPtr attrs(pango_attr_list_new());
  for (const auto& [start, end] : parsed.marked) {
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    // Pango counts these indexes in bytes of the shown text, after the prefix marks are taken out.
    // The list takes ownership of each attribute inserted.
    underline->start_index = static_cast<guint>(start);
    underline->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs.get(), underline);
  }
  pango_layout_set_text(m_layout.get(), parsed.shown.c_str(), static_cast<int>(parsed.shown.size()));
  pango_layout_set_attributes(m_layout.get(), attrs.get());
  SetSourceColor(m_cr, grayed ? SysColor::GrayText : SysColor::ButtonText);
  cairo_move_to(m_cr, x, y);
  pango_cairo_show_layout(m_cr, m_layout.get());
}

void CairoDrawContext::Fill(int x, int y, int cx, int cy, SysColor color) {
  if (cx <= 0 || cy <= 0) return;
  SetSourceColor(m_cr, color);
  cairo_rectangle(m_cr, x, y, cx, cy);
  cairo_fill(m_cr);
}

}  // namespace platform::gtk
