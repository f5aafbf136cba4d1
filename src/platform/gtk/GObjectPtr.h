// RAII owner of one GObject reference.
//
// A new GTK widget (other than a toplevel window) starts with a floating reference that
// its first container takes. The owner always ends up holding one full reference of its
// own: Adopt takes over the reference a constructor or a "_new"/"_get_*_full" call gave
// (sinking a floating one into it), Ref adds one to an object the caller only borrows
// (sinking it too when it still floats, as a container would).
#pragma once
#include <glib-object.h>

#include <utility>

namespace platform::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // The same as Adopt.
  explicit GObjectPtr(T* object) : m_object(object) {
    if (m_object && g_object_is_floating(m_object)) g_object_ref_sink(m_object);
  }
  static GObjectPtr Adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr Ref(T* object) {
    GObjectPtr owner;
    owner.m_object = object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
    return owner;
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  void reset() {
    if (m_object) g_object_unref(m_object);
    m_object = nullptr;
  }
  // Gives up the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace platform::gtk
