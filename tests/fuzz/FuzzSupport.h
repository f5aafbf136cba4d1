// What the fuzz targets share: a reader over the fuzzer's bytes, and a process set-up that
// keeps the diagnostic log out of the working folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Log.h"

namespace fuzz {

// Takes values from the front of the input; past its end every value is 0 or empty, so a
// short input still drives a whole run.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  size_t Left() const { return m_size - m_pos; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // A number in [0, bound), bound > 0.
  unsigned Below(unsigned bound) { return bound ? Byte() % bound : 0; }
  bool Bool() { return Byte() & 1; }
  // Up to `max` bytes, the length taken from the input first.
  std::string Text(size_t max) {
    size_t n = Byte();
    if (n > max) n = n % (max + 1);
    return Take(n);
  }
  std::string Take(size_t n) {
    if (n > Left()) n = Left();
    std::string text(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return text;
  }
  std::string Rest() { return Take(Left()); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The log is written for every record: send it nowhere, so a run costs no disk and leaves
// nothing behind.
inline void QuietLog() { g_strLogPath = "/dev/null"; }

// A broken invariant: report it and abort, which the fuzzer records as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
