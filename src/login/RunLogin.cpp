// Start-up's login step. The login dialog itself is not built yet: start-up stops here,
// cleanly and with a log line, until it is.
#include "app/ExamApp.h"
#include "app/Log.h"
#include "app/StartupSteps.h"

bool RunLoginDialog(CExamApp&) {
  WriteLog("Login dialog not available in this build.\n");
  return false;
}
