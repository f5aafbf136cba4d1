// RAII owner of one GObject reference.
#pragma once
#include <glib-object.h>

#include <utility>

namespace platform::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (sinks a floating one).
  explicit GObjectPtr(T* object) : m_object(object) {
    if (m_object && g_object_is_floating(m_object)) g_object_ref_sink(m_object);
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
  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace platform::gtk
