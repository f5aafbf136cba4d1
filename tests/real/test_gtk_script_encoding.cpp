// The page bridge makes texts valid for the page without GLib; GVariant and the page take
// what GLib's own validation takes. Both must agree byte for byte, on awkward texts and on
// random bytes.
#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ScriptEncoding.h"

namespace {

std::string GlibMadeValid(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

TEST(ScriptEncodingAgainstGlib, ValidatesAndRepairsAsGlibDoes) {
  std::vector<std::string> texts = {
      "", "abc", std::string("a\0b", 3), std::string(1, '\0'), "\xE4\xB8\xAD", "\xE4\xB8", "\xE4",
      "\xC0\x80", "\xC1\xBF", "\xC2\x80", "\xDF\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
      "\xED\xA0\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBE", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF\xFE",
      "\x80", "a\xBF" "b", "\xE2\x80\xA8\xE2\x80\xA9", "\xF0\x9F\x98\x80", "\xF0\x9F\x98",
      "\xD6\xD0\xCE\xC4",  // code-page bytes that slipped through
  };
  std::mt19937 random(16);
  for (int i = 0; i < 5000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& c : bytes) {
      // Mostly bytes near the boundaries of the sequences.
      const unsigned pick = random() % 4;
      c = static_cast<char>(pick == 0 ? random() % 0x80 : pick == 1 ? 0x80 + random() % 0x40
                                                          : 0xC0 + random() % 0x40);
    }
    texts.push_back(bytes);
  }
  for (const std::string& text : texts) {
    const bool glibValid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    EXPECT_EQ(platform::IsCleanUtf8(text), glibValid) << testing::PrintToString(text);
    EXPECT_EQ(platform::MakeValidUtf8(text), GlibMadeValid(text)) << testing::PrintToString(text);
    const std::string head = text.substr(0, text.find('\0'));
    EXPECT_EQ(platform::CleanScriptText(text), GlibMadeValid(head)) << testing::PrintToString(text);
  }
}

}  // namespace
