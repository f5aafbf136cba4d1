// The calculator's one-line display (control 1000): a read-only, right-aligned edit field
// that scrolls with its text and ignores the right mouse button. The platform's
// read-only edit control behaves like that; this class owns the text it shows.
#pragma once
#include <string>

#include "platform/Platform.h"

class CCalcDisplay {
 public:
  static constexpr int kControlId = 1000;

  // printf's %g with 15 significant digits: 1/3 gives 0.333333333333333, 120 gives 120.
  // Infinite and not-a-number values come out as printf writes them ("inf", "-nan" ...).
  static std::string FormatValue(double value);

  // The control as the dialog template lists it (187 x 16 dialog units at 7, 5).
  static platform::ControlTemplate Template();

  // While attached, Show pushes the text into the dialog's control.
  void Attach(platform::NativeDialog* dialog) { m_pDialog = dialog; }
  void Show(double value);

 private:
  platform::NativeDialog* m_pDialog = nullptr;
};
