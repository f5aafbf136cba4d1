// Points the diagnostic log at a temporary file for the life of a test and reads it back.
#pragma once
#include <string>

#include "base/Log.h"
#include "support/TestFiles.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() : m_saved(g_strLogPath) { g_strLogPath = m_dir / "log.txt"; }
  ~LogCapture() { g_strLogPath = m_saved; }
  // The log's text with CR LF turned back into LF and time stamps removed, one record per
  // stamp: records are separated by the stamp, so a record without line end runs on.
  std::string Text() const {
    std::string raw = ReadFile(m_dir / "log.txt");
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      out += raw[i];
    }
    return StripStamps(out);
  }
  std::string Raw() const { return ReadFile(m_dir / "log.txt"); }
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
  void Clear() const { WriteFile(m_dir / "log.txt", ""); }

  // Removes every "YYYY/MM/DD HH:MM:SS " stamp.
  static std::string StripStamps(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      if (IsStampAt(text, i)) {
        i += 20;
        continue;
      }
      out += text[i++];
    }
    return out;
  }

 private:
  static bool IsStampAt(const std::string& t, size_t i) {
    static const char shape[] = "dddd/dd/dd dd:dd:dd ";
    if (i + 20 > t.size()) return false;
    for (size_t k = 0; k < 20; ++k) {
      char c = t[i + k];
      if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k]) return false;
    }
    return true;
  }
  TempDir m_dir;
  std::string m_saved;
};

}  // namespace testing_support
