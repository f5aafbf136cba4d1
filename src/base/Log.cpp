#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "base/StringFormat.h"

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
  const std::string text = StringFormatV(format, args);
  va_end(args);

  std::FILE* file = std::fopen(g_strLogPath.c_str(), "a+");
  if (!file) return;
  std::string record = stamp;
  for (char c : text) {
    if (c == '\n') record += '\r';
    record += c;
  }
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
}
