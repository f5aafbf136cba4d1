// The diagnostic log: one writer, printf-style, appending time-stamped records to
// res/log.txt under the installation folder. Texts are code-page bytes, written as they are.
#pragma once
#include <string>

// Path of the log file; relative to the current folder until start-up sets it.
extern std::string g_strLogPath;

// Appends the local time stamp "%Y/%m/%d %H:%M:%S " and the expanded text. The file is
// opened and closed for each record; a record that cannot be written is dropped silently.
// Each "\n" is written as CR LF: operators read the file with tools that expect that.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
