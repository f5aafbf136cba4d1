// Plain native dialogs on GTK (the calculator, the about box): a modal window whose
// controls sit at the template's positions, converted from dialog units with the metrics
// of the template's font, as dialog templates are laid out.
#pragma once
#include <gtk/gtk.h>

#include <vector>

#include "platform/Platform.h"

namespace platform::gtk {

// Builds the dialog, calls events.OnInitDialog, shows it and runs a nested main loop until
// the system calls EndDialog; returns the code given to it. Timers and windows elsewhere
// keep running meanwhile. Enter reports command 1, Escape and the close box command 2; the
// system decides whether the dialog ends. `parent` may be null.
int RunGtkNativeDialog(const DialogTemplate& tmpl, const std::vector<ControlTemplate>& controls,
                       GtkWindow* parent, NativeDialogEvents& events);

}  // namespace platform::gtk
