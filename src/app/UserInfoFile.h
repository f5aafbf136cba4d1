// Reading the candidate record from the installation's res/user.xml at start-up.
#pragma once
#include <string>

#include "base/CandidateInfo.h"

// Reads <appPath>/res/user.xml; never fails, empty fields where nothing could be read.
CandidateInfo GetUserInfo(const std::string& appPath);
