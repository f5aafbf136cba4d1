// Start-up's login: the login dialog, run modally without a parent window, handed the
// application's pages and its login services.
#include "app/ExamApp.h"
#include "app/StartupSteps.h"
#include "login/LoginDlg.h"

bool RunLoginDialog(CExamApp& app) {
  CLoginDlg dlg(app.Pages(), app);
  return dlg.DoModal() == platform::IDOK;
}
