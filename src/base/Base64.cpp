#include "base/Base64.h"

#include <array>
#include <new>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 19;  // 76 characters
constexpr uint8_t kSkip = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) value = kSkip;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Bytes given by a trailing group of 0..3 counted characters.
constexpr size_t kTailBytes[4] = {0, 0, 1, 2};

}  // namespace

size_t Base64EncodedLength(size_t n) {
  const size_t groups = n / 3;
  return (groups + (n % 3 ? 1 : 0)) * 4 + (groups / kGroupsPerLine) * 2;
}

bool Base64Encode(const uint8_t* data, size_t n, std::string& out) {
  if (n == 0 || data == nullptr) return false;
  std::string text;
  text.resize(Base64EncodedLength(n));
  char* p = text.data();
  const size_t groups = n / 3;
  const uint8_t* in = data;
  for (size_t g = 1; g <= groups; ++g, in += 3) {
    const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
    if (g % kGroupsPerLine == 0) {
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  switch (n % 3) {
    case 1: {
      const uint32_t v = uint32_t{in[0]} << 16;
      *p++ = kAlphabet[(v >> 18) & 63];
      *p++ = kAlphabet[(v >> 12) & 63];
      *p++ = '=';
      *p++ = '=';
      break;
    }
    case 2: {
      const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8);
      *p++ = kAlphabet[(v >> 18) & 63];
      *p++ = kAlphabet[(v >> 12) & 63];
      *p++ = kAlphabet[(v >> 6) & 63];
      *p++ = '=';
      break;
    }
    default:
      break;
  }
  out.swap(text);
  return true;
}

size_t Base64DecodedLength(std::string_view text) {
  size_t counted = 0;
  for (unsigned char c : text) counted += kDecode[c] != kSkip;
  return counted / 4 * 3 + kTailBytes[counted % 4];
}

bool Base64Decode(std::string_view text, uint8_t* out, size_t capacity, size_t& written) {
  written = 0;
  if (Base64DecodedLength(text) > capacity) return false;
  uint8_t* p = out;
  uint32_t acc = 0;
  int have = 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = c + text.size();
  while (c != end) {
    // Whole groups of four counted characters, the common case of a picture's body.
    while (end - c >= 4 && have == 0) {
      const uint8_t a = kDecode[c[0]], b = kDecode[c[1]], d = kDecode[c[2]], e = kDecode[c[3]];
      if ((a | b | d | e) & 0xC0) break;
      const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{d} << 6) | e;
      p[0] = static_cast<uint8_t>(v >> 16);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
      p += 3;
      c += 4;
    }
    if (c == end) break;
    const uint8_t value = kDecode[*c++];
    if (value == kSkip) continue;
    acc = (acc << 6) | value;
    if (++have == 4) {
      p[0] = static_cast<uint8_t>(acc >> 16);
      p[1] = static_cast<uint8_t>(acc >> 8);
      p[2] = static_cast<uint8_t>(acc);
      p += 3;
      acc = 0;
      have = 0;
    }
  }
  if (have == 3) {
    acc <<= 6;
    *p++ = static_cast<uint8_t>(acc >> 16);
    *p++ = static_cast<uint8_t>(acc >> 8);
  } else if (have == 2) {
    acc <<= 12;
    *p++ = static_cast<uint8_t>(acc >> 16);
  }
  written = static_cast<size_t>(p - out);
  return true;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(Base64DecodedLength(text));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  size_t written = 0;
  if (!Base64Decode(text, bytes.data(), bytes.size(), written)) return false;
  bytes.resize(written);
  out.swap(bytes);
  return true;
}
