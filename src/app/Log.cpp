/*
 * Appends one time-stamped record to the log per call, opening and closing the file each time; if
 * it cannot be opened, the record is dropped.
 */
#include "app/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

std::string g_strLogPath = "res/log.txt";

void WriteLog(const char* format, ...) {
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local) ||
      std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local) == 0) {
    std::snprintf(stamp, sizeof stamp, "%s", "Invalid DateTime");
  }

  va_list args;
  va_start(args, format);
  // Measuring the length uses up an argument list, so it works on a copy and leaves `args` for the
  // real formatting.
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(needed > 0 ? static_cast<size_t>(needed) + 1 : 1, '\0');
  if (needed > 0) std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);

  std::FILE* file = std::fopen(g_strLogPath.c_str(), "a+");
  if (!file) return;
  std::string record = stamp;
  for (size_t i = 0; i < static_cast<size_t>(needed > 0 ? needed : 0); ++i) {
    // "a\n" is written as "a\r\n".
    if (text[i] == '\n') record += '\r';
    record += text[i];
  }
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
}
