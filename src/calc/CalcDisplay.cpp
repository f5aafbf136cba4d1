/*
 * Turns a double into display text and sends it to the dialog's edit control.
 */
#include "calc/CalcDisplay.h"

#include <cstdio>

#include "platform/CodePage.h"

std::string CCalcDisplay::FormatValue(double value) {
  // The longest %.15g result, such as -1.23456789012345e-308, has 22 characters, so 64 is ample.
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

platform::ControlTemplate CCalcDisplay::Template() {
  platform::ControlTemplate control;
  control.kind = platform::ControlTemplate::Kind::ReadOnlyEdit;
  control.id = kControlId;
  control.x = 7;
  control.y = 5;
  control.width = 187;
  control.height = 16;
  return control;
}

void CCalcDisplay::Show(double value) {
  // Without an attached dialog the value is simply not shown.
  if (m_pDialog != nullptr) {
    m_pDialog->SetControlText(kControlId, platform::CodePageToUtf8(FormatValue(value)));
  }
}
