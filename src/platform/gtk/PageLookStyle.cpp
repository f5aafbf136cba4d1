/*
 * Holds the one look that page views share and gives a look to a view in two parts: the zoom goes
 * to the view itself, the high-contrast sheet to its user content manager. Both functions work
 * from the look passed in, not from the shared one, and do nothing for a look with zoom 1.0 or
 * without high contrast.
 */
#include "platform/gtk/PageLookStyle.h"

#include "platform/gtk/WebKitPtr.h"

namespace platform::gtk {

PageLook& CurrentPageLook() {
  // Built on the first call, so it can be used during start-up whatever the order of other
  // statics. The reference lets the caller change the look in place; no lock guards such a write.
  static PageLook look;
  return look;
}

// User level and !important: it wins over every page rule, whatever the page's own sheet
// and its security policy. The pages draw with the custom properties of :root, so these
// are set first; the rules after them cover what the pages colour directly.
const char kHighContrastSheet[] = R"css(
:root {
  --bg: #ffffff !important; --surface: #ffffff !important; --surface-soft: #ffffff !important;
  --ink: #000000 !important; --ink-soft: #000000 !important; --ink-faint: #000000 !important;
  --line: #000000 !important; --line-strong: #000000 !important;
  --brand: #000000 !important; --brand-ink: #000000 !important;
  --primary: #000000 !important; --primary-dark: #000000 !important; --primary-soft: #ffffff !important;
  --ok: #000000 !important; --ok-soft: #ffffff !important;
  --bad: #000000 !important; --bad-soft: #ffffff !important;
  --warn: #000000 !important; --warn-soft: #ffffff !important;
}
* {
  background-color: #ffffff !important;
  background-image: none !important;
}
*, *::before, *::after {
  color: #000000 !important;
  border-color: #000000 !important;
  box-shadow: none !important;
  text-shadow: none !important;
  filter: none !important;
  opacity: 1 !important;
}
img { background-color: transparent !important; }
a { text-decoration: underline !important; }
button, input, select, textarea, .btn { border: 2px solid #000000 !important; }
input[type=radio], input[type=checkbox] { accent-color: #000000 !important; }
button:disabled, input:disabled, .btn:disabled, .btn.is-disabled {
  border-style: dashed !important;
  text-decoration: line-through !important;
  cursor: not-allowed !important;
}
:focus, :focus-visible, .option:focus-within {
  outline: 4px solid #000000 !important;
  outline-offset: 2px !important;
}
.option.is-checked, .option:has(input:checked) { border-width: 3px !important; border-style: double !important; }
.option.is-checked .letter, .option:has(input:checked) .letter,
.steps .now .num, .steps .done .num {
  background-color: #000000 !important;
  color: #ffffff !important;
}
.meter-track { border: 2px solid #000000 !important; background-color: #ffffff !important; }
.meter-fill { background-color: #000000 !important; }
.review.is-wrong { border-left-style: dashed !important; }
::selection { background-color: #000000 !important; color: #ffffff !important; }
)css";

void ApplyPageZoom(WebKitWebView* view, const PageLook& look) {
  // 1.0 is WebKit's own default and is exact in a double, so the plain comparison holds. A look of
  // 1.25 enlarges the page by a quarter; a look of 1.0 does not reset a view zoomed earlier.
  if (look.zoom != 1.0) webkit_web_view_set_zoom_level(view, look.zoom);
}

void AddPageLookSheets(WebKitUserContentManager* content, const PageLook& look) {
  if (!look.highContrast) return;
  // The two null lists put no limit on addresses, so the sheet applies to every page and, with the
  // frames flag, to every frame in it.
  WebKitUserStyleSheetPtr sheet(webkit_user_style_sheet_new(
      kHighContrastSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
      nullptr, nullptr));
  // The manager takes its own reference, so the local one may end with this function.
  webkit_user_content_manager_add_style_sheet(content, sheet.get());
}

}  // namespace platform::gtk
