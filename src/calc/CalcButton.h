// One key of the calculator: an owner-drawn push button that paints itself flat in the
// button-face colour with a one-pixel 3-D frame, its caption centred.
#pragma once
#include <string>

#include "platform/Platform.h"

class CCalcButton {
 public:
  // `caption` is code-page text; position and size are in dialog units.
  CCalcButton(int nID, std::string caption, int x, int y, int cx = 24, int cy = 20);

  int GetId() const { return m_nID; }
  const std::string& GetCaption() const { return m_strCaption; }
  platform::ControlTemplate Template() const;

  // Paints the key for one draw request: face, frame (swapped while pressed) and the
  // caption, pushed one unit right and down while pressed, greyed when disabled.
  void DrawItem(platform::DrawContext& dc, const platform::DrawItem& item) const;

 private:
  int m_nID;
  std::string m_strCaption;
  int m_x, m_y, m_cx, m_cy;
};
