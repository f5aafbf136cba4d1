// printf into a string. Every caller passes its own format: a text from a file, a page or a
// server is only ever an argument.
#pragma once
#include <cstdarg>
#include <string>

std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
