#include "net/CommentDlg.h"

#include <algorithm>

#include "base/Log.h"
#include "base/WaitCursor.h"

using platform::HRESULT;

CCommentDlg::CCommentDlg(const PageContext& context, CommentServices& services, int templateId,
                         const std::string& page, platform::Window* parent)
    : CPageDialogBase(context.platform, context.pageAddress, DialogTemplate103(true), parent),
      m_strPage(page),
      m_messageBox(context.messageBox),
      m_services(services) {
  m_template.id = templateId;
  MapClick("ButtonOK", &CCommentDlg::OnButtonOKClick);
  MapClick("ButtonCancel", &CCommentDlg::OnButtonCancelClick);
  MapClick("ButtonClose", &CCommentDlg::OnExitProgram);
  MapClick("sendComment", &CCommentDlg::OnSendComment);
  MapClick("pageUp", &CCommentDlg::OnPageUp);
  MapClick("pageDown", &CCommentDlg::OnPageDown);
  MapClick("startPage", &CCommentDlg::OnStartPage);
  MapClick("endPage", &CCommentDlg::OnEndPage);
}

CCommentDlg::~CCommentDlg() = default;

void CCommentDlg::DoDataExchange(bool save) { DDX_ElementText(save, "inputComment", m_strComment); }

void CCommentDlg::OnInitDialog() {
  CPageDialogBase::OnInitDialog();
  if (Dialog()) {
    platform::Size screen = m_platform.GetScreenSize();
    Dialog()->MoveWindow(platform::Rect{0, 0, screen.cx, screen.cy});
  }
  if (!ShowPage(m_strPage)) WriteLog("Load %s 失败.\n", m_strPage.c_str());
}

// The list is filled here because AddComment and SetPage are functions of the page and can be
// called only once its document has loaded.
void CCommentDlg::OnDocumentComplete(const std::string& url) {
  CPageDialogBase::OnDocumentComplete(url);
  FillCommentList();
}

bool CCommentDlg::FocusInTextField() {
  platform::Document* doc = CurrentDocument();
  if (!doc) return false;
  std::shared_ptr<platform::Element> focused = doc->GetFocusedElement();
  if (!focused) return false;
  // The page's one text field; its buttons take the keys as answers.
  return focused->GetId() == "inputComment";
}

bool CCommentDlg::PreTranslateMessage(const platform::Message& msg) {
  // The yes/no keys answer the dialog, except while the candidate is typing a comment: a
  // space or a Y in the text would otherwise close the dialog and lose what was typed.
  const bool yesNoKey = msg.message == platform::WM_KEYDOWN &&
                        (msg.wParam == platform::VK_SPACE || msg.wParam == 0x59 ||
                         msg.wParam == 0x4E);
  if (yesNoKey && FocusInTextField()) return CPageDialogBase::PreTranslateMessage(msg);
  if (YesNoKeys(msg)) return true;
  return CPageDialogBase::PreTranslateMessage(msg);
}

void CCommentDlg::Notify(const std::string& text) {
  // Before the dialog is open (the opener's fetch) the box has no owner.
  m_messageBox(Dialog(), text, platform::MB_OK);
}

std::string CCommentDlg::BuildRequest(const char* method, const std::string* note) {
  XmlCursor request;
  request.Create();
  request.AddDeclaration();
  request.CreateRoot("Result");
  request.SetAttr("qid", m_strQid);
  request.SetAttr("method", method);
  request.SetAttr("un", m_services.UserName());
  if (note) request.SetAttr("note", *note);
  return request.GetXml();
}

bool CCommentDlg::Post(std::string& text) {
  if (m_services.PostCommentary(text)) return true;
  WriteLog("Post Error..  \n");
  Notify("信息发送没有成功!");
  return false;
}

// The id is stored first because BuildRequest reads it from the member. OnSendComment passes
// m_strQid itself, which the assignment leaves unchanged.
int CCommentDlg::FetchComments(const std::string& qid) {
  m_strQid = qid;
  std::string text = BuildRequest("down", nullptr);
  if (!Post(text)) return 0;
  return ParseReply(text);
}

int CCommentDlg::SendComment() {
  std::string text = BuildRequest("up", &m_strComment);
  if (!Post(text)) return 0;
  // The list shown stays as it is until the next fetch.
  XmlCursor reply;
  return CheckReply(reply, text);
}

int CCommentDlg::ParseReply(const std::string& text) { return CheckReply(m_xmlReply, text); }

int CCommentDlg::CheckReply(XmlCursor& xml, const std::string& text) {
  if (!xml.LoadFromXML(text)) {
    WriteLog("xmlCommentary.LoadFromXML() return FALSE; \n");
    Notify("读取接收到的信息失败");
    return 0;
  }
  if (!xml.MoveTo("/Result")) {
    WriteLog("xmlCommentary.MoveTo(/Result) return FALSE; \n");
    Notify("接收到的信息中节点信息不正确");
    return 0;
  }
  bool accepted = false;
  if (xml.GetAttrBool("result", accepted) && accepted) return 1;
  // The server's text is shown as it stands (a box shows only its start); the log keeps its
  // whole first line, as plain text.
  const std::string message = xml.GetAttr("messeage");
  WriteLog("%s(%d):server refused: %s\n", "Commentary", __LINE__,
           message.substr(0, message.find_first_of("\r\n")).c_str());
  Notify("Error:\n" + message);
  return 0;
}

void CCommentDlg::FillCommentList() {
  XmlCursor& xml = m_xmlReply;
  try {
    if (!xml.MoveTo("/Result")) return;
  } catch (const XmlException&) {
    return;  // nothing received yet
  }
  const int n = xml.GetCount();
  // Rounds up: 40 comments give 2 pages, 41 give 2 + 1 = 3, and none give 0. On page 3 of 41,
  // start is 40 and end is min(60, 41) = 41, so one comment is listed.
  m_nPageCount = n / kCommentsPerPage + (n % kCommentsPerPage != 0 ? 1 : 0);
  const int end = std::min(m_nCurPage * kCommentsPerPage, n);
  const int start = (m_nCurPage - 1) * kCommentsPerPage;

  if (start < end && xml.MoveToFirstChild() && xml.MoveToFirst()) {
    bool there = true;
    // The cursor moves only from sibling to sibling, so the entries of earlier pages are stepped
    // over one by one; `there` ends both loops if the siblings run out before the count does.
    for (int k = 0; k < start && there; ++k) there = xml.MoveToNext();
    for (int pos = start; pos < end && there; ++pos) {
      // Names, dates and texts come from the server and other candidates: plain text.
      const std::string heading =
          "用户名：" + xml.GetAttr("username") + " 评论日期：" + xml.GetAttr("date");
      CallScript("AddComment", heading, xml.GetAttr("text"));
      there = xml.MoveToNext();
    }
  }
  // Also reached when the reply holds no comments, so that the page still gets its numbers, then
  // "1" and "0".
  CallScript("SetPage", std::to_string(m_nCurPage), std::to_string(m_nPageCount));
}

void CCommentDlg::Reload() {
  if (!ShowPage(m_strPage)) WriteLog("Load %s 失败.\n", m_strPage.c_str());
}

HRESULT CCommentDlg::OnPageUp(const ElementPtr&) {
  if (m_nCurPage > 1) {
    --m_nCurPage;
    Reload();
  }
  return platform::S_OK;
}

HRESULT CCommentDlg::OnPageDown(const ElementPtr&) {
  // m_nPageCount stays at its initial 1 until FillCommentList has counted a reply.
  if (m_nCurPage < m_nPageCount) {
    ++m_nCurPage;
    Reload();
  }
  return platform::S_OK;
}

HRESULT CCommentDlg::OnStartPage(const ElementPtr&) {
  m_nCurPage = 1;
  Reload();
  return platform::S_OK;
}

HRESULT CCommentDlg::OnEndPage(const ElementPtr&) {
  // An empty list has a page count of 0; without the lower bound the current page would become 0
  // and the next fill would start at -20.
  m_nCurPage = std::max(m_nPageCount, 1);
  Reload();
  return platform::S_OK;
}

HRESULT CCommentDlg::OnSendComment(const ElementPtr&) {
  CWaitCursor wait(m_platform);
  if (!m_platform.IsInternetConnected()) {
    Notify("无法连接到Internet");
    return platform::S_OK;
  }
  UpdateData(true);
  if (SendComment() && FetchComments(m_strQid)) {
    m_nCurPage = 1;
    Reload();
  }
  return platform::S_OK;
}

HRESULT CCommentDlg::OnExitProgram(const ElementPtr&) {
  if (m_messageBox(Dialog(), "您确定终止本程序吗？", platform::MB_OKCANCEL) != platform::IDOK)
    return platform::S_OK;
  OnCancel();
  m_services.RequestExit();
  return platform::S_OK;
}
