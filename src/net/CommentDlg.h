// The commentary dialog: fetches a question's commentary from the commentary server, lists it
// twenty to a page, and sends a new comment.
#pragma once
#include <string>

#include "pages/PageDialogBase.h"
#include "xml/XmlCursor.h"

class CCommentDlg : public CPageDialogBase {
 public:
  // (template 103, page "TISHI_COMMENT.HTML", parent)
  CCommentDlg(platform::Platform& platform, int templateId, const std::string& page,
              platform::Window* parent);
  ~CCommentDlg() override;

  int FetchComments(const std::string& qid);  // 1 success, 0 failure

  XmlCursor m_xmlReply;
  std::string m_strQid;
  std::string m_strPage;
  std::string m_strComment;
  int m_nCurPage = 1;
  int m_nPageCount = 1;
};
