// RAII owners of GLib's own values: strings and lists GLib allocates, errors, main loops,
// byte buffers, parsed addresses and variants.
#pragma once
#include <glib.h>

#include <memory>
#include <string>

namespace platform::gtk {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GMainLoopDeleter {
  void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GUriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// The list's cells only: what they point to belongs to someone else.
struct GListDeleter {
  void operator()(GList* l) const { g_list_free(l); }
};

// A string GLib allocated ("transfer full"), freed with g_free.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;
using GListPtr = std::unique_ptr<GList, GListDeleter>;

// A variant with one full reference of its own: a floating one (as g_variant_new gives)
// is sunk into it.
class GVariantPtr : public std::unique_ptr<GVariant, GVariantDeleter> {
 public:
  GVariantPtr() = default;
  explicit GVariantPtr(GVariant* v)
      : std::unique_ptr<GVariant, GVariantDeleter>(v ? g_variant_take_ref(v) : nullptr) {}
};

// The text of a GLib string that the caller owns, freed here; "" for null.
inline std::string TakeGString(gchar* text) {
  GCharPtr owner(text);
  return owner ? std::string(owner.get()) : std::string();
}

}  // namespace platform::gtk
