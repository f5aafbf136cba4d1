// RAII owners of WebKit's boxed values (its objects are GObjects: GObjectPtr), and of the
// libsoup headers a scheme reply carries until WebKit takes them.
#pragma once
#include <webkit2/webkit2.h>

#include <memory>

namespace platform::gtk {

struct WebKitUserScriptDeleter {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
struct WebKitUserStyleSheetDeleter {
  void operator()(WebKitUserStyleSheet* s) const { webkit_user_style_sheet_unref(s); }
};
struct SoupMessageHeadersDeleter {
  void operator()(SoupMessageHeaders* h) const { soup_message_headers_unref(h); }
};

using WebKitUserScriptPtr = std::unique_ptr<WebKitUserScript, WebKitUserScriptDeleter>;
using WebKitUserStyleSheetPtr = std::unique_ptr<WebKitUserStyleSheet, WebKitUserStyleSheetDeleter>;
using SoupMessageHeadersPtr = std::unique_ptr<SoupMessageHeaders, SoupMessageHeadersDeleter>;

}  // namespace platform::gtk
