#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

constexpr const char* kCodePage = "GB18030";

// One conversion through iconv; each byte that cannot be converted becomes `replacement`
// (already in the target form) and conversion resumes after it.
std::string Convert(std::string_view text, const char* from, const char* to,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out;
  out.reserve(text.size() * 3 / 2 + 8);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (a bad sequence) or EINVAL (a cut one at the end): replace one byte, go on.
    out.append(replacement);
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string CodePageToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Convert(text, kCodePage, "UTF-8", "\xEF\xBF\xBD");
}

std::string Utf8ToCodePage(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  // U+FFFD in GB18030 is 84 31 A4 37.
  return Convert(text, "UTF-8", kCodePage, "\x84\x31\xA4\x37");
}

}  // namespace platform
