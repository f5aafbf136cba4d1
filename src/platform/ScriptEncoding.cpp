/*
 * Checks and repairs UTF-8 and builds JSON text from it. Both the check and the repair step
 * through a text with ValidSequenceAt, so they agree on what is valid. JsonArgs builds its list
 * from JsonString, which repairs a text before quoting it.
 */
#include "platform/ScriptEncoding.h"

#include <cstdio>

namespace platform {
namespace {

// The length of the valid sequence at `at`, 0 when it is not one (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF; a NUL counts as invalid).
size_t ValidSequenceAt(std::string_view text, size_t at) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte alone settles these cases: E0 80 80 is overlong and falls below A0, while ED
    // A0 80 would be the surrogate U+D800 and lies above 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a cut sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

bool IsCleanUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = ValidSequenceAt(text, at);
    if (!length) return false;
    at += length;
  }
  return true;
}

std::string MakeValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = ValidSequenceAt(text, at);
    if (length) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so good text after it survives: C3 followed by 'A' gives U+FFFD
      // and then 'A'.
      ++at;
    }
  }
  return out;
}

std::string CleanScriptText(const std::string& text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  const std::string_view head = std::string_view(text).substr(0, text.find('\0'));
  if (IsCleanUtf8(head)) return std::string(head);
  return MakeValidUtf8(head);
}

std::string JsonString(const std::string& text) {
  const std::string valid = IsCleanUtf8(text) ? text : MakeValidUtf8(text);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  // Unsigned, so that the bytes of a multi-byte sequence do not fall below 0x20 and get escaped as
  // control characters.
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028/2029 are valid in JSON and JSON.parse takes them as they are.
  return out + "\"";
}

std::string JsonArgs(const std::vector<ScriptArg>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ",";
    out += args[i].kind == ScriptArg::Kind::Bool ? (args[i].flag ? "true" : "false")
                                                  : JsonString(args[i].text);
  }
  return out + "]";
}

}  // namespace platform
