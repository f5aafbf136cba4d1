// RAII owner of what Xlib allocates for its caller (property data, window lists).
#pragma once
#include <X11/Xlib.h>

#include <memory>

namespace platform::gtk {

struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};

template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

}  // namespace platform::gtk
