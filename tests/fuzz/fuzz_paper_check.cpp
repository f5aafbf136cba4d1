// The operators' paper check on any file, and its JPEG header reader on any bytes: no
// crash, no read past the data, and a report that agrees with itself.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "JpegCheck.h"
#include "PaperCheck.h"

namespace {
std::string g_file;  // scratch paper file, one per process
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-paper-XXXXXX.xml";
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) std::abort();
  close(fd);
  g_file = pattern;
  std::atexit([] { unlink(g_file.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    // Exactly the bytes given, in their own allocation: a read past them is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size - 1 ? size - 1 : 1));
    std::copy(data + 1, data + size, copy);
    const JpegInfo info = InspectJpeg(copy, size - 1);
    std::free(copy);
    if (info.ok != info.problem.empty()) fuzz::Fail("a picture both fine and faulty");
    if (info.ok && info.width <= 0) fuzz::Fail("a fine picture without a width");
    return 0;
  }
  FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  const PaperReport report = CheckPaper(g_file);
  if (report.RunsAsWritten() && !report.listed) fuzz::Fail("runs as written but not listed");
  if (report.listed && report.major.empty()) fuzz::Fail("listed without a major");
  if (report.listed && !report.loaded) fuzz::Fail("listed but not loaded");
  return 0;
}
