// The toplevel window of a dialog template, for page dialogs and native dialogs alike: its
// caption, frame, system menu, stacking and taskbar entry as the template says, a fixed
// size, over its parent (or centred on the screen without one), and no GTK inspector.
#pragma once
#include <gtk/gtk.h>

#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

// Our own reference: the window may be destroyed from outside while a dialog runs in it.
GObjectPtr<GtkWidget> NewDialogWindow(const DialogTemplate& tmpl, GtkWindow* parent);

// The GTK inspector's key binding does nothing on `window`, whatever GTK's settings say.
void RefuseInspector(GtkWidget* window);

}  // namespace platform::gtk
