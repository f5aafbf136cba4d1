/*
 * Opens a dialog on the page named at construction and ends it with IDOK when ButtonOK is clicked.
 */
#include "pages/PageDlg.h"

#include "base/Log.h"

CPageDlg::CPageDlg(platform::Platform& platform, PageAddressFn pageAddress,
                   platform::DialogTemplate tmpl, const std::string& page,
                   platform::Window* parent)
    : CPageDialogBase(platform, std::move(pageAddress), std::move(tmpl), parent), m_strPage(page) {
  // OnButtonOK is virtual, so the call through this pointer reaches a derived class's override.
  MapClick("ButtonOK", &CPageDlg::OnButtonOK);
}

void CPageDlg::OnInitDialog() {
  CPageDialogBase::OnInitDialog();
  if (!ShowPage(m_strPage)) WriteLog("Load %s 失败.\n", m_strPage.c_str());
}

platform::HRESULT CPageDlg::OnButtonOK(const ElementPtr&) {
  OnOK();
  return platform::S_OK;
}
