// The modal page dialog with which the exam view asks, warns and shows: the section notices,
// the hand-in confirmations, the help page, and the picture viewer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pages/PageDialogBase.h"

class CMessageDlg : public CPageDialogBase {
 public:
  // (template 103, page name, parent window, full-screen flag)
  CMessageDlg(platform::Platform& platform, int templateId, const std::string& page,
              platform::Window* parent, bool fullScreen);
  ~CMessageDlg() override;

  std::vector<std::string> m_arrImages;  // Base64 texts of the pictures to page through

  // (implementation: OnInitDialog, OnDocumentComplete, PreTranslateMessage with accelerator
  // table 129, ShowImage, OnNextImage, OnPrevImage, OnShowDetail ...)
};
