/*
 * Splits a prefix text into its shown bytes and the byte ranges of its marked characters, then
 * rebuilds from these the text with GTK's underscore markers.
 */
#include "platform/gtk/Mnemonic.h"

namespace platform::gtk {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

PrefixText ParsePrefixText(const std::string& text) {
  PrefixText out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') {
        // The range covers the whole UTF-8 character: "&é" gives 0 to 2, its second byte being
        // appended by the next round.
        size_t end = i + 1;
        while (end < text.size() && IsContinuationByte(text[end])) ++end;
        out.marked.emplace_back(out.shown.size(), out.shown.size() + (end - i));
      }
    }
    out.shown += text[i];
  }
  return out;
}

std::string GtkMnemonicText(const std::string& text) {
  const PrefixText parsed = ParsePrefixText(text);
  std::string out;
  size_t next = 0;  // the next marked range
  for (size_t i = 0; i < parsed.shown.size(); ++i) {
    // Ranges are stored in ascending order, so one index is enough.
    if (next < parsed.marked.size() && parsed.marked[next].first == i) {
      out += '_';
      ++next;
    }
    const char c = parsed.shown[i];
    if (c == '_') {
      out += "__";
    } else if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform::gtk
