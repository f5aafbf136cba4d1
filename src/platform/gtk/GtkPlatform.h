// The GTK 3 / WebKitGTK 4.1 backend of the platform layer (the product's backend).
#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace platform::gtk {

// Starts GTK on the X11 display (gtk_init) and returns the platform; null when no display
// can be opened. The inspectors' environment variables are cleared first.
std::unique_ptr<platform::Platform> CreateGtkPlatform(int* argc, char*** argv);

// Windows of this backend expose their GTK toplevel (parents of dialogs and boxes).
class GtkToplevel {
 public:
  virtual ~GtkToplevel() = default;
  virtual GtkWindow* Toplevel() = 0;
};

// The GTK window of a platform window of this backend, or null.
GtkWindow* ToplevelOf(platform::Window* window);

// X11 window id of a toplevel (realizing it), for tests and the instance marker.
unsigned long XidOf(GtkWindow* window);

// A message box shows at most this many characters of its text, then "\u2026".
constexpr long kMessageBoxShownChars = 300;

}  // namespace platform::gtk
