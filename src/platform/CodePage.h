// The system code page (GB18030, a superset of GBK) and UTF-8: the one place where text
// changes form. Nothing is dropped: bytes that are not valid in the source form become
// U+FFFD (to UTF-8) or its GB18030 form (from UTF-8), one for each bad byte.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::string CodePageToUtf8(std::string_view text);
std::string Utf8ToCodePage(std::string_view text);

}  // namespace platform
