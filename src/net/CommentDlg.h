// The commentary dialog: fetches a question's commentary from the commentary server, lists it
// twenty to a page, and sends a new comment.
#pragma once
#include <string>

#include "pages/PageContext.h"
#include "pages/PageDialogBase.h"
#include "xml/XmlCursor.h"

// What the commentary dialog asks of the application besides its pages and message boxes.
class CommentServices {
 public:
  virtual ~CommentServices() = default;
  // Posts the XML request in `text` to the commentary server; on success `text` holds the
  // reply.
  virtual bool PostCommentary(std::string& text) = 0;
  // The signed-in candidate's user name, as the requests carry it.
  virtual std::string UserName() = 0;
  // The candidate has said yes to ending the program: the main window closes without asking
  // again.
  virtual void RequestExit() = 0;
};

class CCommentDlg : public CPageDialogBase {
 public:
  static constexpr int kCommentsPerPage = 20;

  // (template 103, page "TISHI_COMMENT.HTML", parent)
  CCommentDlg(const PageContext& context, CommentServices& services, int templateId,
              const std::string& page, platform::Window* parent);
  ~CCommentDlg() override;

  int FetchComments(const std::string& qid);  // 1 success, 0 failure
  int SendComment();                          // 1 success, 0 failure
  int ParseReply(const std::string& text);    // 1 when the reply says success
  void FillCommentList();

  // Click handlers.
  platform::HRESULT OnExitProgram(const ElementPtr& element);
  platform::HRESULT OnSendComment(const ElementPtr& element);
  platform::HRESULT OnPageUp(const ElementPtr& element);
  platform::HRESULT OnPageDown(const ElementPtr& element);
  platform::HRESULT OnStartPage(const ElementPtr& element);
  platform::HRESULT OnEndPage(const ElementPtr& element);

  // platform::HtmlDialogEvents
  void OnInitDialog() override;
  void OnDocumentComplete(const std::string& url) override;
  bool PreTranslateMessage(const platform::Message& msg) override;
  void DoDataExchange(bool save) override;

  XmlCursor m_xmlReply;
  std::string m_strQid;
  std::string m_strPage;
  std::string m_strComment;
  int m_nCurPage = 1;
  int m_nPageCount = 1;

 private:
  // Checks a reply of either method in `xml`: 1 when it says success; the failures are
  // logged and shown.
  int CheckReply(XmlCursor& xml, const std::string& text);
  // Posts a request; on failure logs and shows it. `text` holds the reply on success.
  bool Post(std::string& text);
  std::string BuildRequest(const char* method, const std::string* note);
  void Notify(const std::string& text);
  void Reload();
  // True while the keyboard focus is in a text field, where Space, Y and N are typing.
  bool FocusInTextField();

  MessageBoxFn m_messageBox;
  CommentServices& m_services;
};
