/*
 * Converts dialog template units to pixels from the measured size of the dialog's font. A wanted
 * family is first resolved to a usable one, then its average character width and height are
 * measured as base units, and the two conversions scale by these. BaseUnitsOf measures at a fixed
 * resolution, while MeasureDialogFont follows the context it is given.
 */
#include "platform/gtk/DialogUnits.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <memory>

#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {
namespace {

// Compares names without regard to ASCII case; other bytes must match exactly. The family list is
// fetched anew on each call.
bool IsFamilyInstalled(const std::string& family) {
  PangoFontFamily** list = nullptr;
  int count = 0;
  pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &count);
  // The array is ours, the families in it the font map's.
  const std::unique_ptr<PangoFontFamily*, GFreeDeleter> families(list);
  bool found = false;
  for (int i = 0; i < count && !found; ++i)
    found = g_ascii_strcasecmp(pango_font_family_get_name(list[i]), family.c_str()) == 0;
  return found;
}

// Rounds to the nearest integer, halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, and -7
// gives -11. The product is 64-bit so it cannot overflow, and the denominator must be positive.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

// Tries the wanted name, then the Latin name of the same font, since a system may list it under
// only one of them. After that come fonts with Chinese glyphs in order of preference, and last the
// generic "Sans". An empty name goes straight to the fallbacks.
std::string ChooseDialogFontFamily(const std::string& wanted) {
  struct Alias {
    const char* name;
    const char* latin;
  };
  static const Alias kAliases[] = {
      {"\xE5\xAE\x8B\xE4\xBD\x93", "SimSun"},                                   // 宋体
      {"\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93", "NSimSun"},                       // 新宋体
      {"\xE9\xBB\x91\xE4\xBD\x93", "SimHei"},                                   // 黑体
      {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "Microsoft YaHei"},  // 微软雅黑
  };
  if (!wanted.empty() && IsFamilyInstalled(wanted)) return wanted;
  for (const Alias& alias : kAliases) {
    if (wanted == alias.name && IsFamilyInstalled(alias.latin)) return alias.latin;
  }
  static const char* const kFallbacks[] = {
      "Noto Sans CJK SC", "WenQuanYi Zen Hei",   "WenQuanYi Micro Hei", "Noto Sans SC",
      "Noto Sans CJK JP", "Droid Sans Fallback", "AR PL UMing CN"};
  for (const char* family : kFallbacks) {
    if (IsFamilyInstalled(family)) return family;
  }
  return "Sans";
}

DialogBaseUnits MeasureDialogFont(PangoContext* context, const std::string& wanted, int points) {
  DialogBaseUnits base;
  base.family = ChooseDialogFontFamily(wanted);
  base.points = points > 0 ? points : 9;
  PangoFontDescriptionPtr desc = DialogFontDescription(base);

  // The average width as dialog templates measure it: the 52 Latin letters, rounded.
  GObjectPtr<PangoLayout> layout(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), desc.get());
  pango_layout_set_text(layout.get(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  // Adding 26, half of 52, rounds to nearest: a 340 pixel line gives 366 / 52, so 7.
  base.averageCharWidth = (width + 26) / 52;

  PangoFontMetricsPtr metrics(pango_context_get_metrics(context, desc.get(), nullptr));
  // Ascent and descent are summed in Pango units before the conversion, so rounding happens once.
  base.charHeight = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()) +
                                 pango_font_metrics_get_descent(metrics.get()));
  // Missing metrics fall back to the layout's height, then to fixed values, because a zero base
  // unit would collapse every converted size to zero.
  if (base.charHeight <= 0) base.charHeight = height;
  if (base.averageCharWidth <= 0) base.averageCharWidth = 6;
  if (base.charHeight <= 0) base.charHeight = 13;
  return base;
}

DialogBaseUnits BaseUnitsOf(const std::string& wanted, int points) {
  GObjectPtr<PangoContext> context(
      pango_font_map_create_context(pango_cairo_font_map_get_default()));
  // At 96 dots per inch a 9 point font is 12 pixels high, whatever the desktop's own setting.
  pango_cairo_context_set_resolution(context.get(), 96.0);
  return MeasureDialogFont(context.get(), wanted, points);
}

PangoFontDescriptionPtr DialogFontDescription(const DialogBaseUnits& base) {
  PangoFontDescriptionPtr desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), base.family.c_str());
  pango_font_description_set_size(desc.get(), base.points * PANGO_SCALE);
  return desc;
}

// Four horizontal units make one average character: 200 units at 7 pixels give 350.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) {
  return MulDiv(units, base.averageCharWidth, 4);
}

// Eight vertical units make one character height: 100 units at 15 pixels are 187.5, rounded to
// 188.
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) {
  return MulDiv(units, base.charHeight, 8);
}

}  // namespace platform::gtk
