// Keyboard and mouse input in the shape the system's key tables are written for: GDK key
// values become the virtual-key numbers of platform/Types.h, events become Messages.
#pragma once
#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Types.h"

namespace platform::gtk {

// The virtual key of a GDK key value (0 when it has none).
uint32_t VirtualKeyFromKeyval(guint keyval);

// The virtual key of a key event: the key's unshifted meaning, so that Shift+1 is '1' and
// Shift+a is 'A', as virtual keys name keys rather than characters.
uint32_t VirtualKeyOf(const GdkEventKey* event);

// The key message of a press or release: kind (WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP while Alt
// is held without Ctrl, and for F10) and virtual key; `character` is the typed character.
Message KeyMessageOf(const GdkEventKey* event);

// The WM_CHAR that follows a key press which types a character, if any.
std::optional<Message> CharMessageOf(const GdkEventKey* event);

// WM_RBUTTONDOWN / WM_RBUTTONDBLCLK / WM_RBUTTONUP for right-button events.
std::optional<Message> ButtonMessageOf(const GdkEventButton* event);

// Modifier state as the system reads it ("is Ctrl down now"). While an input event is being
// handled, the state is the one that event carries (so a quick Ctrl+N typed by a tool is seen
// as typed); otherwise the X server is asked.
class ModifierContext {
 public:
  // `state` is the event's modifier mask; a modifier key's own press/release is folded in.
  ModifierContext(guint state, guint keyval, bool press);
  explicit ModifierContext(guint state);
  ~ModifierContext();
  ModifierContext(const ModifierContext&) = delete;
  ModifierContext& operator=(const ModifierContext&) = delete;

 private:
  std::optional<guint> m_previous;
};

bool IsModifierDown(uint32_t vk);

}  // namespace platform::gtk
