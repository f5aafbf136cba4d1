/*
 * Turns GDK key and button events into Windows-style messages and answers whether a modifier is
 * down. A key event first gets a virtual key, from its own value or from the unshifted symbol of
 * the same physical key; that number and the modifier mask decide the message kind. Character
 * messages are built apart from this, from the typed character. Modifier queries read a per-thread
 * mask that ModifierContext objects set and restore, and ask the X server when none is active.
 */
#include "platform/gtk/Keys.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

struct KeyRow {
  guint keyval;
  uint32_t vk;
};

// Letters, digits and F1 to F24 have no rows because VirtualKeyFromKeyval computes them. Both
// symbols of a US-layout key share a number, such as semicolon and colon at 0xBA.
constexpr KeyRow kKeys[] = {
    {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09}, {GDK_KEY_ISO_Left_Tab, 0x09},
    {GDK_KEY_KP_Tab, 0x09}, {GDK_KEY_Clear, 0x0C}, {GDK_KEY_Return, 0x0D},
    {GDK_KEY_KP_Enter, 0x0D}, {GDK_KEY_ISO_Enter, 0x0D}, {GDK_KEY_Shift_L, 0x10},
    {GDK_KEY_Shift_R, 0x10}, {GDK_KEY_Control_L, 0x11}, {GDK_KEY_Control_R, 0x11},
    {GDK_KEY_Alt_L, 0x12}, {GDK_KEY_Alt_R, 0x12}, {GDK_KEY_Meta_L, 0x12},
    {GDK_KEY_Meta_R, 0x12}, {GDK_KEY_ISO_Level3_Shift, 0x12}, {GDK_KEY_Pause, 0x13},
    {GDK_KEY_Caps_Lock, 0x14}, {GDK_KEY_Escape, 0x1B}, {GDK_KEY_space, 0x20},
    {GDK_KEY_KP_Space, 0x20}, {GDK_KEY_Page_Up, 0x21}, {GDK_KEY_KP_Page_Up, 0x21},
    {GDK_KEY_Page_Down, 0x22}, {GDK_KEY_KP_Page_Down, 0x22}, {GDK_KEY_End, 0x23},
    {GDK_KEY_KP_End, 0x23}, {GDK_KEY_Home, 0x24}, {GDK_KEY_KP_Home, 0x24},
    {GDK_KEY_Left, 0x25}, {GDK_KEY_KP_Left, 0x25}, {GDK_KEY_Up, 0x26},
    {GDK_KEY_KP_Up, 0x26}, {GDK_KEY_Right, 0x27}, {GDK_KEY_KP_Right, 0x27},
    {GDK_KEY_Down, 0x28}, {GDK_KEY_KP_Down, 0x28}, {GDK_KEY_Select, 0x29},
    {GDK_KEY_Print, 0x2C}, {GDK_KEY_Execute, 0x2B}, {GDK_KEY_Insert, 0x2D},
    {GDK_KEY_KP_Insert, 0x2D}, {GDK_KEY_Delete, 0x2E}, {GDK_KEY_KP_Delete, 0x2E},
    {GDK_KEY_Help, 0x2F}, {GDK_KEY_Super_L, 0x5B}, {GDK_KEY_Super_R, 0x5C},
    {GDK_KEY_Menu, 0x5D}, {GDK_KEY_KP_Multiply, 0x6A}, {GDK_KEY_KP_Add, 0x6B},
    {GDK_KEY_KP_Separator, 0x6C}, {GDK_KEY_KP_Subtract, 0x6D}, {GDK_KEY_KP_Decimal, 0x6E},
    {GDK_KEY_KP_Divide, 0x6F}, {GDK_KEY_Num_Lock, 0x90}, {GDK_KEY_Scroll_Lock, 0x91},
    {GDK_KEY_semicolon, 0xBA}, {GDK_KEY_colon, 0xBA}, {GDK_KEY_equal, 0xBB},
    {GDK_KEY_plus, 0xBB}, {GDK_KEY_comma, 0xBC}, {GDK_KEY_less, 0xBC},
    {GDK_KEY_minus, 0xBD}, {GDK_KEY_underscore, 0xBD}, {GDK_KEY_period, 0xBE},
    {GDK_KEY_greater, 0xBE}, {GDK_KEY_slash, 0xBF}, {GDK_KEY_question, 0xBF},
    {GDK_KEY_grave, 0xC0}, {GDK_KEY_asciitilde, 0xC0}, {GDK_KEY_bracketleft, 0xDB},
    {GDK_KEY_braceleft, 0xDB}, {GDK_KEY_backslash, 0xDC}, {GDK_KEY_bar, 0xDC},
    {GDK_KEY_bracketright, 0xDD}, {GDK_KEY_braceright, 0xDD}, {GDK_KEY_apostrophe, 0xDE},
    {GDK_KEY_quotedbl, 0xDE},
};

// Empty means no ModifierContext is active on this thread. A stored 0 means an event without
// modifiers and must not lead to asking the X server.
thread_local std::optional<guint> t_eventState;

guint ModifierMaskOfKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return GDK_SHIFT_MASK;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return GDK_CONTROL_MASK;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return GDK_MOD1_MASK;
    default:
      return 0;
  }
}

// Reports no modifiers when there is no display, when it is not X11, or when the pointer is on
// another screen than the queried root.
guint LiveModifierState() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
  guint state = 0;
  if (mask & ShiftMask) state |= GDK_SHIFT_MASK;
  if (mask & ControlMask) state |= GDK_CONTROL_MASK;
  if (mask & Mod1Mask) state |= GDK_MOD1_MASK;
  return state;
}

}  // namespace

// The ranges run in step in both numberings, so an offset is enough: keypad 5 gives 0x60 + 5 =
// 0x65 and F10 gives 0x70 + 9 = 0x79. A symbol without a row, such as the exclamation mark, gives
// 0.
uint32_t VirtualKeyFromKeyval(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
  for (const KeyRow& row : kKeys)
    if (row.keyval == keyval) return row.vk;
  return 0;
}

uint32_t VirtualKeyOf(const GdkEventKey* event) {
  // Keypad and function keys keep their own value; printable keys are named by the
  // unshifted symbol of the physical key.
  uint32_t vk = VirtualKeyFromKeyval(event->keyval);
  GdkDisplay* display = event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
  GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
  if (keymap) {
    guint base = 0;
    // Translating without modifiers, but in the event's own group, undoes Shift within the current
    // layout: US Shift+1 arrives as an exclamation mark, whose own number is 0, and its base
    // symbol 1 gives 0x31.
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                            static_cast<GdkModifierType>(0), event->group, &base,
                                            nullptr, nullptr, nullptr)) {
      // With Num Lock on, keypad 7 has the base symbol KP_Home, which would turn 0x67 into 0x24,
      // so this range keeps the event's own value.
      bool keypad = event->keyval >= GDK_KEY_KP_Space && event->keyval <= GDK_KEY_KP_9;
      uint32_t baseVk = VirtualKeyFromKeyval(base);
      if (baseVk && !keypad) vk = baseVk;
    }
  }
  return vk;
}

Message KeyMessageOf(const GdkEventKey* event) {
  bool press = event->type == GDK_KEY_PRESS;
  uint32_t vk = VirtualKeyOf(event);
  // The event's mask is the one from before the event, so a modifier's own press is added: Alt
  // pressed alone gives WM_SYSKEYDOWN. On release the mask still holds the key's bit, so letting
  // Alt go gives WM_SYSKEYUP.
  guint state = event->state | (press ? ModifierMaskOfKey(event->keyval) : 0);
  bool alt = (state & GDK_MOD1_MASK) != 0;
  bool ctrl = (state & GDK_CONTROL_MASK) != 0;
  bool sys = (alt && !ctrl) || (vk == 0x79 && !ctrl);  // F10 is a system key too
  Message msg;
  msg.message = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  msg.wParam = vk;
  msg.character = gdk_keyval_to_unicode(event->keyval);
  return msg;
}

std::optional<Message> CharMessageOf(const GdkEventKey* event) {
  if (event->type != GDK_KEY_PRESS) return std::nullopt;
  bool alt = (event->state & GDK_MOD1_MASK) != 0;
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (alt && !ctrl) return std::nullopt;  // a system character, not a typed one
  uint32_t ch = gdk_keyval_to_unicode(event->keyval);
  // Ctrl+C gives 0x63 - 0x61 + 1 = 3, while Ctrl+1 becomes 0 and sends nothing. With Ctrl and Alt
  // both down the character passes unchanged.
  if (ctrl && !alt) {
    // Ctrl+letter types the control character of that letter.
    if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 1;
    else if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 1;
    else if (ch != 0x08 && ch != 0x09 && ch != 0x0D && ch != 0x1B) ch = 0;
  }
  if (ch == 0) return std::nullopt;
  Message msg;
  msg.message = WM_CHAR;
  msg.wParam = ch;
  msg.character = ch;
  return msg;
}

std::optional<Message> ButtonMessageOf(const GdkEventButton* event) {
  if (event->button != 3) return std::nullopt;
  Message msg;
  // GDK sends a plain second press before GDK_2BUTTON_PRESS, so the double-click message follows a
  // second WM_RBUTTONDOWN instead of replacing it.
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      msg.message = WM_RBUTTONDOWN;
      break;
    case GDK_2BUTTON_PRESS:
      msg.message = WM_RBUTTONDBLCLK;
      break;
    case GDK_BUTTON_RELEASE:
      msg.message = WM_RBUTTONUP;
      break;
    default:
      return std::nullopt;
  }
  msg.wParam = 0x0002;  // MK_RBUTTON
  return msg;
}

// Unlike KeyMessageOf, this also removes the key's bit on release, so while the release of Ctrl is
// handled IsModifierDown(VK_CONTROL) is already false.
ModifierContext::ModifierContext(guint state, guint keyval, bool press) : m_previous(t_eventState) {
  guint own = ModifierMaskOfKey(keyval);
  t_eventState = press ? (state | own) : (state & ~own);
}

ModifierContext::ModifierContext(guint state) : m_previous(t_eventState) { t_eventState = state; }

// Putting the earlier value back lets contexts nest, provided they end in reverse order on the
// thread that made them.
ModifierContext::~ModifierContext() { t_eventState = m_previous; }

bool IsModifierDown(uint32_t vk) {
  guint state = t_eventState ? *t_eventState : LiveModifierState();
  switch (vk) {
    case VK_SHIFT:
      return (state & GDK_SHIFT_MASK) != 0;
    case VK_CONTROL:
      return (state & GDK_CONTROL_MASK) != 0;
    case VK_MENU:
      return (state & GDK_MOD1_MASK) != 0;
    default:
      return false;
  }
}

}  // namespace platform::gtk
