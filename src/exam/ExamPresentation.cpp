// Question pages: filling them from the paper, the marks between page and paper, and moving
// between questions.
#include "exam/ExamInternal.h"
#include "pages/MessageDlg.h"

using namespace exam;
using platform::HRESULT;
using platform::S_OK;

namespace {

// One log line per question state. `line` is a fixed number that goes into the text as it stands,
// so moving code does not change it.
struct MissingSection {
  int state;
  const char* format;
  int line;
};

constexpr MissingSection kMissingSections[] = {
    {FS_HTML_SING_ASK, "%s(%d):没有单选题.\n", 1666},
    {FS_HTML_MUL_ASK, "%s(%d):没有多选题.\n", 1675},
    {FS_HTML_SHARE_SING_ASK, "%s(%d):没有共用题干单选题.\n", 1684},
    {FS_HTML_SELECT_MUL_ASK, "%s(%d):没有选做题.\n", 1694},
};

// A state without an entry logs nothing. Each format must take the module name first and the
// number second.
void LogMissingSection(int state) {
  for (const MissingSection& entry : kMissingSections)
    if (entry.state == state) WriteLog(entry.format, kModule, entry.line);
}

// Counts on a copy, so the caller's cursor stays put, and asks for the count only when there is a
// node to count under.
bool HasChildren(const XmlCursor& cursor) {
  XmlCursor copy = cursor;
  return StandsOnNode(copy) && copy.GetCount() > 0;
}

// Moves `problem` forward, one sibling at a time, to the next problem the candidate chose.
bool MoveToNextChosen(XmlCursor& problem) {
  // The problem the cursor stands on is not tested, so a caller that may start on a chosen one
  // checks it first. With problems 0 and 2 of four chosen, a start at 0 stops at 2; a start at 2
  // steps on to 3 and returns false, with the cursor moved.
  while (problem.MoveToNext())
    if (ReadFlag(problem, "check")) return true;
  return false;
}

}  // namespace

// Runs once the page has loaded. A new section places both cursors on its first question;
// otherwise the navigation handlers have placed them already. A section that cannot be shown goes
// on through OnButtonOK, as if its button had been pressed.
void CExamView::ShowAsk() {
  if (m_nState == FS_HTML_END) {
    ShowFinishStatistics();
    return;
  }
  if (!IsQuestionState(m_nState)) return;

  // The flag stays set on every early return below and is cleared only once the question is sent,
  // so a page that is shown again then takes the other branch and does not raise the question
  // number twice.
  if (m_bNewSection) {
    XmlCursor& paper = Paper();
    if (!paper.MoveTo(SectionPath(m_nState))) {
      LogMissingSection(m_nState);
      OnButtonOK(nullptr);
      return;
    }
    if (paper.GetCount() <= 0) {
      WriteLog("%s(%d):Paper Count <=0.\n", kModule, 1707);
      OnButtonOK(nullptr);
      return;
    }
    paper.MoveToFirstChild();
    m_xmlProblem = paper;
    // The first problem is checked on its own because MoveToNextChosen begins with its next
    // sibling.
    if (m_nState == FS_HTML_SELECT_MUL_ASK && !ReadFlag(m_xmlProblem, "check") &&
        !MoveToNextChosen(m_xmlProblem)) {
      OnButtonOK(nullptr);  // nothing chosen: the hand-in confirmation
      return;
    }
    if (!HasChildren(m_xmlProblem)) {
      m_pages.messageBox(m_pParentWindow, "找不到ask", platform::MB_OK);
      WriteLog("%s(%d):找不到ask.\n", kModule, 1739);
      OnButtonOK(nullptr);
      return;
    }
    m_xmlAsk = m_xmlProblem;
    m_xmlAsk.MoveToFirstChild();
    if (m_xmlAsk.GetCount() <= 0) {
      m_pages.messageBox(m_pParentWindow, "找不到Option", platform::MB_OK);
      WriteLog("%s(%d):找不到Option.\n", kModule, 1755);
      OnButtonOK(nullptr);
      return;
    }
    ++m_nCurDoCount;
    CallScript("SetProblem",
               "<span style=\"color:#0054e3;\">第?题</span>&nbsp;" + PaperText(m_xmlProblem.GetAttr("text")));
    if (m_nState == FS_HTML_SHARE_SING_ASK || m_nState == FS_HTML_SELECT_MUL_ASK)
      CallScript("SetAsk", PaperText(m_xmlAsk.GetAttr("text")));
    m_bNewSection = false;
  } else if (HasChildren(m_xmlProblem)) {
    CallScript("SetProblem", PaperText(m_xmlProblem.GetAttr("text")));
    if (m_nState == FS_HTML_SHARE_SING_ASK || m_nState == FS_HTML_SELECT_MUL_ASK) {
      CallScript("SetAsk", PaperText(m_xmlAsk.GetAttr("text")));
    } else {
      // These sections show only a problem's first ask, so it is found from the problem. On the
      // two pages above this would throw away the ask that the navigation moved to.
      m_xmlAsk = m_xmlProblem;
      m_xmlAsk.MoveToFirstChild();
    }
  }

  WriteLog("%d:%s m_nCurDoCount=%d \n", 1836, kModule, m_nCurDoCount);

  const int count = m_xmlAsk.GetCount();
  if (count <= 0) {
    OnButtonOK(nullptr);
    return;
  }
  // The marks are indexed by option, so the count is capped; options beyond the cap are neither
  // shown, read nor saved.
  m_nOptionCount = count >= kMaxOptions ? kMaxOptions : count;

  // A page shown again for the ask it showed before gets the candidate's marks back rather
  // than those last saved.
  m_bRestoringAsk = m_bRestoreMarks && m_keptAsk == m_xmlAsk.GetNode();
  // Clears the whole array, not just the options in use, so an earlier ask with more options
  // leaves no marks behind.
  for (int& mark : m_nSel) mark = 0;
  XmlCursor option = m_xmlAsk;
  option.MoveToFirstChild();
  for (int i = 0; i < m_nOptionCount; ++i) {
    m_nSel[i] = m_bRestoringAsk ? m_nKeptSel[i] : (ReadFlag(option, "sel") ? 1 : 0);
    // Option 0 becomes "A." and option 2 "C.", the latter with the id "radio2" or "checkbox2".
    const std::string line = StringFormat("%c.%s", static_cast<char>(65 + i),
                                    PaperText(option.GetAttr("text")).c_str());
    const std::string id = OptionId(m_nState, i);
    CallScript(IsSingleAnswerState(m_nState) ? "DoClickradio" : "DoClickcheckbox", line, id);
    // The mark finds its input by id, so it follows the call that gives the page that id.
    if (m_nSel[i] == 1) SetOptionMark(i, true);
    if (!option.MoveToNext()) break;
  }

  // From here on, leaving the section by its button may read the inputs; see CommitShownAsk.
  m_bAskOnScreen = true;
  UpdateProgress();
  UpdateNavigation();
  // UpdateNavigation still needs this flag for the pictures state, so it is cleared last.
  m_bRestoringAsk = false;
}

void CExamView::UpdateNavigation() {
  if (!IsQuestionState(m_nState)) return;
  if (m_xmlAsk.HasAttr("image0")) {
    // Opening the viewer sets only the member, and the paper gets its flag from OnNextQuestion.
    // The kept value covers a page lost between the two.
    m_bImageViewed = ReadFlag(m_xmlAsk, "ViewImged") || (m_bRestoringAsk && m_bKeptImageViewed);
  } else {
    m_bImageViewed = true;
    ShowElement("tuxiang", false);
  }
  if (!StandsOnNode(m_xmlProblem) || !StandsOnNode(m_xmlAsk)) return;

  bool previous = false;
  // In the first three sections the button stays on the last question too, where it leads to the
  // section's closing prompt.
  bool next = true;
  switch (m_nState) {
    case FS_HTML_SING_ASK:
    case FS_HTML_MUL_ASK:
      previous = m_xmlProblem.HasPrev();
      break;
    case FS_HTML_SHARE_SING_ASK:
      previous = m_xmlProblem.HasPrev() || m_xmlAsk.HasPrev();
      break;
    case FS_HTML_SELECT_MUL_ASK: {
      previous = m_xmlAsk.HasPrev();
      // The search moves its cursor, so it runs on a copy and the current problem stays where it
      // is.
      XmlCursor later = m_xmlProblem;
      next = m_xmlAsk.HasNext() || MoveToNextChosen(later);
      break;
    }
  }
  ShowElement("shangyiwen", previous);
  ShowElement("xiayiwen", next);
}

// Returns how many inputs are ticked on the page: options 0 and 2 of four give marks 1, 0, 1, 0
// and the result 2. A mark kept for a missing input is not counted.
int CExamView::ReadSelections() {
  if (!IsQuestionState(m_nState)) return 0;
  int chosen = 0;
  for (int i = 0; i < m_nOptionCount && i < kMaxOptions; ++i) {
    ElementPtr input;
    if (platform::Failed(FindElement(OptionId(m_nState, i), input)) || !input ||
        !input->IsInput())
      continue;  // no such input on the page: the mark stays as it was
    if (input->GetChecked()) {
      m_nSel[i] = 1;
      ++chosen;
    } else {
      m_nSel[i] = 0;
    }
  }
  return chosen;
}

// Writes unticked options as well, so a withdrawn answer replaces the saved one. Options are
// stepped through in the order ShowAsk used, which keeps index and node matched.
void CExamView::SaveSelections() {
  if (m_nOptionCount <= 0 || !StandsOnNode(m_xmlAsk)) return;
  XmlCursor option = m_xmlAsk;
  if (!option.MoveToFirstChild()) return;
  for (int i = 0; i < m_nOptionCount && i < kMaxOptions; ++i) {
    WriteFlag(option, "sel", m_nSel[i] == 1);
    if (!option.MoveToNext()) break;
  }
}

void CExamView::SetOptionMark(int index, bool mark) {
  if (index < 0 || index >= m_nOptionCount || !m_bPageReady || !IsQuestionState(m_nState)) return;
  CallScript("setCheckBoxValue", OptionId(m_nState, index), mark ? "1" : "0");
}

// Reads the saved flags, so SaveSelections must run first. With A and C right, choosing A alone
// passes and A with B fails; an ask without options passes.
bool CExamView::IsAskRight(const XmlCursor& ask) {
  XmlCursor option = ask;
  if (!StandsOnNode(option) || !option.MoveToFirstChild()) return true;
  do {
    if (ReadFlag(option, "sel") && !ReadFlag(option, "isright")) return false;
  } while (option.MoveToNext());
  return true;
}

bool CExamView::MoveToNextAsk() {
  if (!m_xmlAsk.MoveToNext()) return false;
  ++m_nCurDoCount;
  return true;
}

bool CExamView::MoveToNextProblem() {
  if (!m_xmlProblem.MoveToNext()) return false;
  if (!HasChildren(m_xmlProblem)) return false;
  m_xmlAsk = m_xmlProblem;
  m_xmlAsk.MoveToFirstChild();
  ++m_nCurDoCount;
  return true;
}

bool CExamView::MoveToPrevProblem() {
  if (!m_xmlProblem.MoveToPrev()) return false;
  if (!HasChildren(m_xmlProblem)) return false;
  m_xmlAsk = m_xmlProblem;
  m_xmlAsk.MoveToFirstChild();
  // Going back enters a problem at its last ask: from the first ask of a problem, numbered 4, to
  // the last ask of the one before, numbered 3.
  m_xmlAsk.MoveToLast();
  --m_nCurDoCount;
  return true;
}

HRESULT CExamView::OnPrevQuestion(const ElementPtr&) {
  CatchPaperErrors(__LINE__, [&] {
    if (!IsQuestionState(m_nState)) return;
    // The section's first question has not been shown yet: there is nothing to go back to.
    if (m_bNewSection || !StandsOnNode(m_xmlProblem) || !StandsOnNode(m_xmlAsk)) return;
    // The marks are saved through m_xmlAsk, so this must come before the cursor moves. Going back
    // needs no answer and does not mark the ask as done.
    ReadSelections();
    SaveSelections();
    switch (m_nState) {
      case FS_HTML_SING_ASK:
      case FS_HTML_MUL_ASK:
        if (m_xmlProblem.HasPrev()) {
          MoveToPrevProblem();
          EnterState(false);
        }
        break;
      case FS_HTML_SHARE_SING_ASK:
        if (m_xmlAsk.HasPrev()) {
          if (m_xmlAsk.MoveToPrev()) --m_nCurDoCount;
          EnterState(false);
        } else if (m_xmlProblem.HasPrev()) {
          MoveToPrevProblem();
          EnterState(false);
        }
        break;
      case FS_HTML_SELECT_MUL_ASK:
        // There is no way back to an earlier chosen problem.
        if (m_xmlAsk.HasPrev()) {
          if (m_xmlAsk.MoveToPrev()) --m_nCurDoCount;
          EnterState(false);
        }
        break;
    }
  });
  return S_OK;
}

HRESULT CExamView::OnNextQuestion(const ElementPtr&) {
  CatchPaperErrors(__LINE__, [&] {
    if (!IsQuestionState(m_nState) && m_nState != FS_HTML_SELECTING) return;
    if (!m_bImageViewed) {
      m_pages.messageBox(m_pParentWindow, "本题有图像，请先查看图像!",
                       platform::MB_OK | platform::MB_ICONSTOP);
      return;
    }
    if (m_nState == FS_HTML_SELECTING) {
      ConfirmChosenProblems();
      return;
    }
    const int chosen = ReadSelections();
    // Multiple choice needs two ticks, the other sections one. With too few, nothing is written to
    // the paper and the question stays.
    if (m_nState == FS_HTML_MUL_ASK ? chosen <= 1 : chosen == 0) {
      CMessageDlg notice(m_pages, 103,
                         m_nState == FS_HTML_MUL_ASK ? "JIAOJUAN_LESS_TWO_ASK.HTML"
                                                     : "JIAOJUAN_LESS_ONE_ASK.HTML",
                         m_pParentWindow, true);
      notice.DoModal();
      return;
    }
    if (!StandsOnNode(m_xmlAsk)) return;

    if (m_xmlAsk.HasAttr("image0")) WriteFlag(m_xmlAsk, "ViewImged", true);
    // CountAnsweredProblems looks for this flag; a shared-stem problem counts only when all its
    // asks have it.
    WriteFlag(m_xmlAsk, "do", true);
    SaveSelections();

    // Practice papers warn at once; the answer is already saved either way.
    if (m_bContinue && !IsAskRight(m_xmlAsk) &&
        m_pages.messageBox(m_pParentWindow, "回答错误,是否继续？", platform::MB_OKCANCEL) !=
            platform::IDOK)
      return;

    switch (m_nState) {
      case FS_HTML_SING_ASK:
      case FS_HTML_MUL_ASK:
        if (m_xmlProblem.HasNext()) {
          MoveToNextProblem();
          EnterState(false);
        } else {
          // If the candidate declines the prompt, the last question stays on screen with its
          // answer already saved.
          OnButtonOK(nullptr);
        }
        break;
      case FS_HTML_SHARE_SING_ASK:
        if (m_xmlAsk.HasNext()) {
          MoveToNextAsk();
          EnterState(false);
        } else if (m_xmlProblem.HasNext()) {
          MoveToNextProblem();
          EnterState(false);
        } else {
          OnButtonOK(nullptr);
        }
        break;
      case FS_HTML_SELECT_MUL_ASK:
        if (m_xmlAsk.HasNext()) {
          MoveToNextAsk();
          EnterState(false);
        } else if (MoveToNextChosen(m_xmlProblem) && HasChildren(m_xmlProblem)) {
          // The next chosen problem goes on under the same question number.
          m_xmlAsk = m_xmlProblem;
          m_xmlAsk.MoveToFirstChild();
          EnterState(false);
        } else {
          OnButtonOK(nullptr);  // the hand-in confirmation
        }
        break;
    }
  });
  return S_OK;
}

HRESULT CExamView::OnViewImage(const ElementPtr&) {
  CatchPaperErrors(__LINE__, [&] {
    CMessageDlg viewer(m_pages, 103, "kantu.html", m_pParentWindow, true);
    for (int i = 0; i < kMaxPictures; ++i) {
      const std::string name = StringFormat("image%d", i);
      // Pictures are numbered without gaps: with image0, image1 and image3, only the first two are
      // shown.
      if (!m_xmlAsk.HasAttr(name)) break;
      viewer.m_arrImages.push_back(m_xmlAsk.GetAttr(name));
    }
    viewer.DoModal();
  });
  // This lets OnNextQuestion pass. It stands outside the guarded body, so a paper error there does
  // not keep the candidate on the question.
  m_bImageViewed = true;
  return S_OK;
}
