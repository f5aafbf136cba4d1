// A page dialog built from a dialog template and a page name: it shows the page when it
// opens and closes with OK when "ButtonOK" is clicked.
#pragma once
#include <string>

#include "pages/PageDialogBase.h"

class CPageDlg : public CPageDialogBase {
 public:
  CPageDlg(platform::Platform& platform, PageAddressFn pageAddress, platform::DialogTemplate tmpl,
           const std::string& page, platform::Window* parent);
  void OnInitDialog() override;
  virtual platform::HRESULT OnButtonOK(const ElementPtr& element);

 protected:
  std::string m_strPage;
};
