// The about box: a plain dialog on template 100.
#include "app/StartupSteps.h"
#include "platform/CodePage.h"

namespace {

class CAboutDlg : public platform::NativeDialogEvents {
 public:
  // The template's only button carries id 1, the OK id; accepting Cancel as well lets the box
  // close without that button. Other ids are ignored.
  void OnCommand(platform::NativeDialog& dialog, int id) override {
    if (id == platform::IDOK || id == platform::IDCANCEL) dialog.EndDialog(id);
  }
};

}  // namespace

void RunAboutBox(platform::Platform& platform, platform::Window* owner) {
  using platform::CodePageToUtf8;
  using Kind = platform::ControlTemplate::Kind;
  platform::DialogTemplate tmpl;
  tmpl.id = 100;
  tmpl.caption = CodePageToUtf8("关于 Tarnwell");
  tmpl.width = 235;
  tmpl.height = 55;
  tmpl.fontName = "MS Shell Dlg";
  tmpl.fontSize = 9;
  std::vector<platform::ControlTemplate> controls = {
      {Kind::Icon, 128, "", 11, 17, 21, 20},
      {Kind::Text, 65535, "Tarnwell Version 1.0", 40, 10, 119, 8},
      {Kind::DefaultButton, 1, CodePageToUtf8("确定"), 178, 7, 50, 16},
  };
  // The handler lives on this stack frame, so the dialog has to be over by the time
  // RunNativeDialog returns.
  CAboutDlg events;
  platform.RunNativeDialog(tmpl, controls, owner, events);
}
