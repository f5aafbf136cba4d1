// Reading a new password from standard input: on a terminal it is asked twice with the
// echo turned off and must be typed the same both times; from a pipe or file it is the
// first line (without its line end).
#pragma once
#include <string>

// False, with a message, when nothing was read, the two entries differ or the terminal
// cannot be set up.
bool ReadNewPassword(const std::string& name, std::string& password, std::string& error);
