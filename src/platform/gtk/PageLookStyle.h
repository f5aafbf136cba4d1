// The seat's look of the pages (zoom, high contrast), given to every page view the client
// makes. WebKit only: the page library's own test uses it on its views as well.
#pragma once
#include <webkit2/webkit2.h>

#include "platform/Platform.h"

namespace platform::gtk {

// The look of the views made from now on (set once at start-up).
PageLook& CurrentPageLook();

// A user style sheet over the pages' own: black on white, strong borders and focus, states
// shown by shape and text rather than colour.
extern const char kHighContrastSheet[];

// Gives a view the look: its zoom level (text and controls, not only text).
void ApplyPageZoom(WebKitWebView* view, const PageLook& look);
// Adds the look's style sheets to a view's user content (after its other sheets).
void AddPageLookSheets(WebKitUserContentManager* content, const PageLook& look);

}  // namespace platform::gtk
