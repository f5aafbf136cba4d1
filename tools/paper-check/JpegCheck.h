// What the picture viewer will make of one picture's bytes: the page shows them as a JPEG
// file, so they must be one, whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct JpegInfo {
  bool ok = false;
  int width = 0, height = 0;
  std::string problem;  // ASCII; empty when ok
};

// Reads the start-of-image marker and the header segments up to the first scan, takes the
// size from the frame header, and checks that the data ends with the end-of-image marker
// (zero bytes after it are tolerated: some tools pad).
JpegInfo InspectJpeg(const uint8_t* data, size_t size);
