// Steps of start-up run in dialogs of their own: the login dialog and the about box.
#pragma once
#include "platform/Platform.h"

class CExamApp;

// Runs the login dialog modally; true when it ended with OK (a paper is loaded).
bool RunLoginDialog(CExamApp& app);

// Runs the about box modally over `owner`.
void RunAboutBox(platform::Platform& platform, platform::Window* owner);
