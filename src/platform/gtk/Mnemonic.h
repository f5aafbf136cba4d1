// Prefix texts of menus, labels, buttons and owner-drawn keys: "&x" marks x as the
// mnemonic (shown underlined) and "&&" is one "&". A lone "&" at the end is shown as it is.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

struct PrefixText {
  std::string shown;  // the text without its markers
  // Byte ranges within `shown` of the marked characters (one UTF-8 character each).
  std::vector<std::pair<size_t, size_t>> marked;
};

PrefixText ParsePrefixText(const std::string& text);

// The same text as GTK's mnemonic labels write it: "_x" marks, "__" is one "_"; a tab,
// which a label cannot align, becomes four blanks.
std::string GtkMnemonicText(const std::string& text);

}  // namespace platform::gtk
