/*
 * Turns the sizes in a dialog template into pixels. BaseUnitsOf picks an installed font and
 * measures it, and the two conversion functions scale by the result, so one set of base units
 * should serve a whole dialog.
 */
#include "platform/gtk/DialogUnits.h"

#include <pango/pangocairo.h>

namespace platform::gtk {
namespace {

// ASCII letters match in either case, other bytes exactly. The array is freed but the families in
// it belong to the font map.
bool IsInstalled(PangoFontMap* map, const std::string& family) {
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i)
    found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
  g_free(families);
  return found;
}

// Rounds to nearest, halves away from zero: 5 * 6 / 4 = 7.5 gives 8, and -5 gives -8. The product
// is 64-bit so it cannot overflow; c must be positive.
int MulDiv(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const std::string& family, int points) {
  DialogBaseUnits base;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  static const char* const kFallbacks[] = {"Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                           "Noto Sans CJK JP", "Sans"};
  base.family = family;
  if (family.empty() || !IsInstalled(map, family)) {
    base.family = "Sans";
    for (const char* f : kFallbacks) {
      if (IsInstalled(map, f)) {
        base.family = f;
        break;
      }
    }
  }
  PangoContext* context = pango_font_map_create_context(map);
  // A fixed resolution makes 9 points 12 pixels whatever the desktop's own setting is.
  pango_cairo_context_set_resolution(context, 96.0);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, base.family.c_str());
  pango_font_description_set_size(desc, (points > 0 ? points : 9) * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  // The average width as dialog templates measure it: the 52 Latin letters.
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // Halving the width per letter pair with rounding: 330 pixels give 330 / 26 = 12, then (12 + 1)
  // / 2 = 6.
  base.averageCharWidth = (width / 26 + 1) / 2;
  PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
  int ascent = pango_font_metrics_get_ascent(metrics);
  int descent = pango_font_metrics_get_descent(metrics);
  base.charHeight = PANGO_PIXELS(ascent + descent);
  if (base.charHeight <= 0) base.charHeight = height;
  pango_font_metrics_unref(metrics);
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(context);
  // These last defaults keep the base units above zero when nothing could be measured.
  if (base.averageCharWidth <= 0) base.averageCharWidth = 6;
  if (base.charHeight <= 0) base.charHeight = 13;
  return base;
}

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) {
  return MulDiv(units, base.averageCharWidth, 4);
}

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) {
  return MulDiv(units, base.charHeight, 8);
}

}  // namespace platform::gtk
