// The one browser context of the process: ephemeral (nothing a page stores survives),
// the "res" scheme registered, downloads cancelled.
#pragma once
#include <webkit2/webkit2.h>

namespace platform::gtk {

// Clears the environment variables that would open WebKit's or GTK's inspectors; called
// before GTK and WebKit start.
void ClearInspectorEnvironment();

WebKitWebContext* SharedWebContext();

}  // namespace platform::gtk
