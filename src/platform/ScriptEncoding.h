// How the page bridge writes the system's texts as script data. A page takes only UTF-8:
// a text that is not (a stray byte, a cut sequence, a NUL) has each bad byte replaced by
// U+FFFD, as GLib's g_utf8_make_valid does; a string travels as a JSON literal that
// JSON.parse gives back as it was.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// Valid UTF-8 without NUL: the text itself.
bool IsCleanUtf8(std::string_view text);
// Each byte where the text stops being valid UTF-8 (a NUL included) becomes U+FFFD.
std::string MakeValidUtf8(std::string_view text);
// A text as a string argument of a script (a NUL ends it there).
std::string CleanScriptText(const std::string& text);
// A JSON string literal of the text, made valid first.
std::string JsonString(const std::string& text);
// A JSON list of the arguments of a page function.
std::string JsonArgs(const std::vector<ScriptArg>& args);

}  // namespace platform
