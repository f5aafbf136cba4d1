// The modal page dialog with which the exam view asks, warns and shows: the section notices,
// the hand-in confirmations, the help page, and the picture viewer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pages/PageDialogBase.h"
#include "platform/Accelerators.h"

// Accelerator table 129: Right and Left page the pictures, Y and N answer.
platform::AcceleratorTable MessageAccelerators129();

constexpr uint32_t ID_NEXT_IMAGE = 105;
constexpr uint32_t ID_PREV_IMAGE = 106;

// The application's file write: creates or truncates `path`, writes all bytes, closes it.
// False when the file cannot be opened or a write fails, with the error number in `error`.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    int* error = nullptr);

class CMessageDlg : public CPageDialogBase {
 public:
  // (template 103, page name, parent window, full-screen flag)
  CMessageDlg(const PageContext& context, int templateId, const std::string& page,
              platform::Window* parent, bool fullScreen);
  ~CMessageDlg() override;

  // Shows picture i: sets the paging buttons, decodes it to the temporary picture file and
  // tells the page to show that file. 0 when there is no such picture, else 1.
  int ShowImage(uint8_t i);
  void OnNextImage();
  void OnPrevImage();
  // Commands of the key table (105, 106, OK, Cancel); true when handled.
  bool OnCommand(uint32_t command);

  platform::HRESULT OnShowDetail(const ElementPtr& element);
  platform::HRESULT OnPageUp(const ElementPtr& element);
  platform::HRESULT OnPageDown(const ElementPtr& element);

  // Where the pictures are written, under the installation folder.
  std::string TempPicturePath() const;

  // platform::HtmlDialogEvents
  void OnInitDialog() override;
  void OnDocumentComplete(const std::string& url) override;
  bool PreTranslateMessage(const platform::Message& msg) override;

  PageContext m_context;
  platform::AcceleratorTable m_hAccel;
  bool m_bFullScreen;
  std::string m_strPage;
  std::vector<std::string> m_arrImages;  // Base64 texts of the pictures to page through
  uint8_t m_nCurImage = 0;
};
