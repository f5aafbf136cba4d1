// Keys and commands of the exam view, and the windows it opens: candidate details,
// calculator, help and commentary.
#include <cstdlib>

#include "calc/CalculatorDlg.h"
#include "exam/ExamInternal.h"
#include "net/CommentDlg.h"
#include "pages/DetailDlg.h"
#include "pages/MessageDlg.h"
#include "platform/CodePage.h"

using namespace exam;
using platform::HRESULT;
using platform::S_OK;

namespace {

enum : uint32_t {
  ID_CONFIRM = 1,
  ID_NEXT = 105,
  ID_PREV = 106,
  ID_CALCULATOR = 107,
  ID_HELP = 108,
  ID_OPTION_A = 109,
  ID_OPTION_J = 118,
  ID_HAND_IN = 121,
  ID_VIEW_IMAGE = 124,
};

// The index in an option input's id ("radio%d" / "checkbox%d"), or -1.
int OptionIndexOf(const std::string& id, const char* prefix) {
  const std::string head(prefix);
  if (id.size() <= head.size() || id.compare(0, head.size(), head) != 0) return -1;
  int index = 0;
  for (size_t i = head.size(); i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9' || index > kMaxOptions) return -1;
    index = index * 10 + (id[i] - '0');
  }
  return index;
}

}  // namespace

bool CExamView::FilterKey(const platform::Message& msg) {
  // F4 passes untouched, so that Alt+F4 reaches the frame's close.
  if (msg.wParam == platform::VK_F4) return false;
  return CDHtmlViewSpec::FilterKey(msg);
}

bool CExamView::PreTranslateMessage(const platform::Message& msg) { return FilterKey(msg); }

bool CExamView::OnCommand(uint32_t command) {
  const bool pageCommand = m_bPageReady && IsQuestionState(m_nState);
  switch (command) {
    case ID_CONFIRM:
      // Confirm never skips a wait, a question of the first three sections, or the finish.
      if (m_nState != FS_HTML_WAIT && m_nState != FS_HTML_SING_ASK &&
          m_nState != FS_HTML_MUL_ASK && m_nState != FS_HTML_SHARE_SING_ASK &&
          m_nState != FS_HTML_END)
        OnButtonOK(nullptr);
      return true;
    case ID_NEXT:
      if (pageCommand) OnNextQuestion(nullptr);
      return true;
    case ID_PREV:
      if (pageCommand) OnPrevQuestion(nullptr);
      return true;
    case ID_CALCULATOR:
      if (pageCommand) OnCalculator(nullptr);
      return true;
    case ID_HELP:
      if (pageCommand) OnHelp(nullptr);
      return true;
    case ID_HAND_IN:
      if (pageCommand) OnHandIn(nullptr);
      return true;
    case ID_VIEW_IMAGE:
      OnViewImage(nullptr);
      return true;
    default:
      if (command >= ID_OPTION_A && command <= ID_OPTION_J) {
        ToggleOption(static_cast<int>(command - ID_OPTION_A));
        return true;
      }
      return false;
  }
}

void CExamView::ToggleOption(int index) {
  if (index < 0 || index >= m_nOptionCount || index >= kMaxOptions || !m_bPageReady ||
      !IsQuestionState(m_nState))
    return;
  if (IsSingleAnswerState(m_nState)) {
    for (int& mark : m_nSel) mark = 0;
    m_nSel[index] = 1;
    CallScript("setCheckBoxValue", StringFormat("radio%d", index), "1");
  } else {
    m_nSel[index] = m_nSel[index] == 1 ? 0 : 1;
    CallScript("setCheckBoxValue", StringFormat("checkbox%d", index), m_nSel[index] == 1 ? "1" : "0");
  }
}

void CExamView::OnElementClick(const std::string& id, std::shared_ptr<platform::Element> element) {
  // The page's inputs stay what counts (they are read again before anything is saved); the
  // marks kept here only stand in for them when the page is lost.
  if (m_bPageReady && IsQuestionState(m_nState) && element && element->IsInput()) {
    const bool single = IsSingleAnswerState(m_nState);
    const int index = OptionIndexOf(platform::Utf8ToCodePage(id), single ? "radio" : "checkbox");
    if (index >= 0 && index < m_nOptionCount && index < kMaxOptions) {
      const bool checked = element->GetChecked();
      if (single && checked)
        for (int& mark : m_nSel) mark = 0;
      m_nSel[index] = checked ? 1 : 0;
    }
  }
  CDHtmlViewSpec::OnElementClick(id, std::move(element));
}

HRESULT CExamView::OnButtonClose(const ElementPtr&) {
  CDetailDlg details(m_pages, 138, "detail.html", m_pParentWindow);
  details.DoModal();
  return S_OK;
}

HRESULT CExamView::OnCalculator(const ElementPtr&) {
  CCalculatorDlg calculator;
  calculator.DoModal(m_platform, nullptr);
  return S_OK;
}

HRESULT CExamView::OnPhoto(const ElementPtr&) { return S_OK; }

HRESULT CExamView::OnHelp(const ElementPtr&) {
  CMessageDlg help(m_pages, 103, "HELP.HTML", m_pParentWindow, true);
  help.DoModal();
  return S_OK;
}

HRESULT CExamView::OnSendCommentary(const ElementPtr& element) {
  return OnViewCommentary(element);
}

HRESULT CExamView::OnViewCommentary(const ElementPtr& element) {
  if (!m_platform.IsInternetConnected()) {
    m_pages.messageBox(m_pParentWindow, "无法连接到Internet", platform::MB_OK);
    return S_OK;
  }
  // The page gives each commentary button its question's id as the button's name.
  const std::string qid =
      element && element->IsInput() ? platform::Utf8ToCodePage(element->GetName()) : std::string();
  if (qid.empty() || qid == "noQuestionID") {
    m_pages.messageBox(m_pParentWindow, "Question ID 不存在.\n请重新下载试题.", platform::MB_OK);
    WriteLog("Error:(noQuestionID) Question ID 不存在.\n");
    return S_OK;
  }
  CatchPaperErrors(__LINE__, [&] {
    CCommentDlg comments(m_pages, m_commentary, 103, "TISHI_COMMENT.HTML", m_pParentWindow);
    // On failure the fetch has told the candidate already.
    if (comments.FetchComments(qid) == 1) comments.DoModal();
  });
  return S_OK;
}
