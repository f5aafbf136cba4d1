// Dialog units of a template font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height.
#pragma once
#include <string>

namespace platform::gtk {

struct DialogBaseUnits {
  int averageCharWidth = 0;  // pixels
  int charHeight = 0;        // pixels
  std::string family;        // the family actually used
};

// `family` at `points` on a 96-dpi screen; a family that is not installed (the dialog
// templates name "MS Shell Dlg" and "宋体") is replaced by an installed CJK font.
DialogBaseUnits BaseUnitsOf(const std::string& family, int points);

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);

}  // namespace platform::gtk
