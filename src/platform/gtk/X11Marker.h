// The single-instance marker: an integer property on a top-level X window, found by
// walking the root window's children.
#pragma once
#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// Sets `name` = `value` (CARDINAL, 32 bits) on the toplevel's X window.
void SetWindowCardinal(GtkWindow* window, const std::string& name, long value);

// The first top-level window (or a window manager's frame child of one) whose property
// `name` holds exactly `value`; 0 when there is none.
unsigned long FindWindowWithCardinal(const std::string& name, long value);

// Maps, raises and asks the window manager to activate the window.
void ActivateXWindow(unsigned long xid);

}  // namespace platform::gtk
