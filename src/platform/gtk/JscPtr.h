// RAII owners of JavaScriptCore values as WebKit hands them over: a script's result is a
// JSCValue with one full reference for the caller, its text a GLib string.
#pragma once
#include <jsc/jsc.h>

#include <string>

#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

using JscValuePtr = GObjectPtr<JSCValue>;
using JscContextPtr = GObjectPtr<JSCContext>;
using JscExceptionPtr = GObjectPtr<JSCException>;

// The value as a string (what String(value) gives in the page); "" for null.
inline std::string JscValueText(JSCValue* value) {
  return value ? TakeGString(jsc_value_to_string(value)) : std::string();
}

}  // namespace platform::gtk
