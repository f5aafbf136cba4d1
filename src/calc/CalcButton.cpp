/*
 * Describes a calculator key to the platform as an owner-drawn control and paints it on request.
 * The caption is kept in code-page text and converted to UTF-8 on each use, for the template and
 * for drawing alike.
 */
#include "calc/CalcButton.h"

#include <utility>

#include "platform/CodePage.h"

using platform::SysColor;

CCalcButton::CCalcButton(int nID, std::string caption, int x, int y, int cx, int cy)
    : m_nID(nID), m_strCaption(std::move(caption)), m_x(x), m_y(y), m_cx(cx), m_cy(cy) {}

platform::ControlTemplate CCalcButton::Template() const {
  platform::ControlTemplate control;
  control.kind = platform::ControlTemplate::Kind::OwnerDrawButton;
  control.id = m_nID;
  control.caption = platform::CodePageToUtf8(m_strCaption);
  control.x = m_x;
  control.y = m_y;
  control.width = m_cx;
  control.height = m_cy;
  return control;
}

void CCalcButton::DrawItem(platform::DrawContext& dc, const platform::DrawItem& item) const {
  const platform::Rect& rc = item.rect;
  dc.FillRect(rc, SysColor::ButtonFace);
  if (item.pressed) {
    dc.Draw3dRect(rc, SysColor::ButtonShadow, SysColor::ButtonHighlight);
  } else {
    dc.Draw3dRect(rc, SysColor::ButtonHighlight, SysColor::ButtonShadow);
  }

  const std::string text = platform::CodePageToUtf8(m_strCaption);
  const platform::Size extent = dc.GetTextExtent(text);
  // Centre of the key minus half the text: a key from 0 to 24 with text 10 wide starts at 12 - 5 =
  // 7, or 8 while pressed.
  int x = (rc.left + rc.right) / 2 - extent.cx / 2;
  int y = (rc.top + rc.bottom) / 2 - extent.cy / 2;
  if (item.pressed) {
    ++x;
    ++y;
  }
  dc.DrawText(x, y, text, item.disabled);
}
