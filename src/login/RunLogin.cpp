// Start-up's login step: the login dialog, run modally without a parent window.
#include "app/ExamApp.h"
#include "app/StartupSteps.h"
#include "login/LoginDlg.h"

bool RunLoginDialog(CExamApp& app) {
  CLoginDlg dlg(app.Platform(), app.Pages().pageAddress);
  return dlg.DoModal() == platform::IDOK;
}
