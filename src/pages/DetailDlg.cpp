/*
 * Sends a candidate record to its page, one script call per line, once the page has loaded, and
 * lets the cancel button or Escape close the dialog.
 */
#include "pages/DetailDlg.h"

#include "base/CandidateInfo.h"

namespace {
// Only the id is replaced, so another templateId still gets the size, font and caption of template
// 138.
platform::DialogTemplate DetailTemplate(int templateId) {
  platform::DialogTemplate t = DialogTemplate138();
  t.id = templateId;
  return t;
}
}  // namespace

CDetailDlg::CDetailDlg(const PageContext& context, int templateId, const std::string& page,
                       platform::Window* parent)
    : CPageDlg(context.platform, context.pageAddress, DetailTemplate(templateId), page, parent),
      m_candidate(context.candidate) {
  MapClick("ButtonCancel", &CDetailDlg::OnButtonCancelClick);
}

void CDetailDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  // The pointer is null outside DoModal, which alone sets it.
  if (Dialog()) Dialog()->SetIcon();
}

void CDetailDlg::OnDocumentComplete(const std::string& url) {
  CPageDlg::OnDocumentComplete(url);
  const CandidateInfo& info = m_candidate;
  // An empty field still gets its line: the label alone.
  for (const CandidateLine& line : kCandidateLines)
    CallScript("AddInfoMsg", std::string(line.label) + info.*(line.field));
}

bool CDetailDlg::PreTranslateMessage(const platform::Message& msg) {
  if (msg.message == platform::WM_KEYDOWN && msg.wParam == platform::VK_ESCAPE) {
    OnCancel();
    return true;
  }
  return CPageDlg::PreTranslateMessage(msg);
}
