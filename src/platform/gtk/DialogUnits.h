// The font of a dialog template and its dialog units, for page dialogs and native dialogs
// alike: a horizontal unit is a quarter of the font's average character width, a vertical
// unit an eighth of its height.
#pragma once
#include <pango/pango.h>

#include <string>

#include "platform/gtk/PangoPtr.h"

namespace platform::gtk {

// The template's family where it is installed (under its own or its Latin name), otherwise
// an installed CJK font (the dialogs carry Chinese text), otherwise "Sans". The templates
// name "MS Shell Dlg" and "宋体", which a Linux seat seldom has.
std::string ChooseDialogFontFamily(const std::string& wanted);

struct DialogBaseUnits {
  int averageCharWidth = 0;  // pixels
  int charHeight = 0;        // pixels: ascent + descent
  std::string family;        // the family actually used
  int points = 9;
};

// The base units of `wanted` (as ChooseDialogFontFamily picks it) at `points` (9 when not
// positive), measured in `context`: a native dialog's own widget context, whose resolution
// its controls are drawn at.
DialogBaseUnits MeasureDialogFont(PangoContext* context, const std::string& wanted, int points);

// The same at 96 dpi, the resolution pages are laid out at: the units of a page dialog.
DialogBaseUnits BaseUnitsOf(const std::string& wanted, int points);

// The font the units were measured with.
PangoFontDescriptionPtr DialogFontDescription(const DialogBaseUnits& base);

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);

}  // namespace platform::gtk
