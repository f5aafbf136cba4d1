/*
 * Walks the marker segments of a JPEG from its start to the first scan, noting the picture size on
 * the way, and then looks at the tail for the end marker. The compressed data between the two is
 * not decoded. The first fault found ends the check with its text in problem, while ok is set only
 * at the very end. Small helpers describe data that does not start as a JPEG.
 */
#include "JpegCheck.h"

#include <cstdio>

namespace {

// JPEG stores numbers high byte first: 0x01 0x2C is 300.
unsigned Be16(const uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

// A likely name for bytes that are not a JPEG, from their first bytes.
std::string Guess(const uint8_t* data, size_t size) {
  auto starts = [&](const char* magic, size_t n) {
    if (size < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (data[i] != static_cast<uint8_t>(magic[i])) return false;
    return true;
  };
  if (starts("\x89PNG", 4)) return " (a PNG image)";
  if (starts("GIF8", 4)) return " (a GIF image)";
  if (starts("BM", 2)) return " (a BMP image)";
  if (starts("RIFF", 4)) return " (a RIFF file, WebP?)";
  if (starts("%PDF", 4)) return " (a PDF file)";
  return "";
}

std::string HexStart(const uint8_t* data, size_t size) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < size && i < 4; ++i) {
    // The four-byte buffer just holds a blank, two digits and the closing NUL.
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
    text += byte;
  }
  return text.empty() ? "nothing" : text;
}

bool IsFrameHeader(unsigned marker) {
  // C4, C8 and CC lie in the frame range but are no frame headers: they stand for Huffman tables,
  // a reserved code and arithmetic coding conditions.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

JpegInfo InspectJpeg(const uint8_t* data, size_t size) {
  JpegInfo info;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    info.problem = "not a JPEG: it starts with " + HexStart(data, size) + Guess(data, size) +
                   ", not FF D8";
    return info;
  }
  size_t pos = 2;
  bool frame = false, scan = false;
  while (pos < size) {
    if (data[pos] != 0xFF) {
      info.problem = "broken JPEG header at byte " + std::to_string(pos);
      return info;
    }
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) break;
    const unsigned marker = data[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9) {
      info.problem = "the JPEG ends before its image data";
      return info;
    }
    if (pos + 2 > size) break;
    const unsigned length = Be16(data + pos);
    // The length counts its own two bytes, so less than 2 is impossible. Leaving the loop here
    // keeps scan false, which is reported as a cut header.
    if (length < 2 || pos + length > size) break;
    if (IsFrameHeader(marker)) {
      // The fields read below are length (2 bytes), precision (1), height (2) and width (2). With
      // the component count that makes 8.
      if (length < 8) {
        info.problem = "broken JPEG frame header";
        return info;
      }
      info.height = static_cast<int>(Be16(data + pos + 3));
      info.width = static_cast<int>(Be16(data + pos + 5));
      frame = true;
    }
    pos += length;
    if (marker == 0xDA) {
      scan = true;
      break;
    }
  }
  if (!scan) {
    info.problem = "the JPEG is cut short in its header";
    return info;
  }
  // A height of 0 is let through, since JPEG allows it to be given after the first scan; a width
  // of 0 is not.
  if (!frame || info.width == 0) {
    info.problem = "the JPEG has no usable frame header (no picture size)";
    return info;
  }
  size_t end = size;
  while (end > pos && data[end - 1] == 0x00) --end;
  // The end marker must lie behind the scan header, hence the bound of pos + 2. With data ending
  // FF D9 00 00, the two zeros are passed over first.
  if (end < pos + 2 || data[end - 2] != 0xFF || data[end - 1] != 0xD9) {
    info.problem = "the JPEG does not end with its end marker FF D9: cut short?";
    return info;
  }
  info.ok = true;
  return info;
}
