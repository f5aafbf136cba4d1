// The page flow of the exam view: states, their pages and the transitions between them.
#include <cstdlib>

#include "exam/ExamInternal.h"
#include "pages/MessageDlg.h"
#include "platform/CodePage.h"
#include "platform/Os.h"

using namespace exam;
using platform::HRESULT;
using platform::S_OK;

namespace {

// The page each state shows, its log number and text.
struct StatePage {
  int state;
  const char* page;
  int number;
  const char* text;
};

// The page library's page that makes paper markup safe.
constexpr const char* kCleanerPage = "cleaner.html";

constexpr StatePage kStatePages[] = {
    {FS_HTML_START, "login.html", 334, "FS_HTML_START:\n"},
    {FS_HTML_SEAT, "site.html", 337, "FS_HTML_SEAT:\n"},
    {FS_HTML_INFO, "person_notes.html", 340, "FS_HTML_INFO:\n"},
    {FS_HTML_WAIT, "wait.html", 343, "FS_HTML_WAIT:\n"},
    {FS_HTML_NOTIFY, "tishi.html", 348, "FS_HTML_NOTIFY:\n"},
    {FS_HTML_SING_ASK, "choose_danxuan.html", 354, "FS_HTML_SING_ASK:\n"},
    {FS_HTML_MUL_ASK, "choose_duoxuan.html", 360, "FS_HTML_MUL_ASK:\n"},
    {FS_HTML_SHARE_SING_ASK, "gongyong_duoxuan.html", 366, "FS_HTML_SHARE_SING_ASK:\n"},
    {FS_HTML_SELECTING, "choose_question.html", 376, "FS_HTML_SELECTING:\n"},
    // The choose-to-answer section shares the shared-stem page and its log text.
    {FS_HTML_SELECT_MUL_ASK, "gongyong_duoxuan.html", 382, "FS_HTML_SHARE_SING_ASK:\n"},
    {FS_HTML_END, "finish.html", 386, "FS_HTML_END:\n"},
};

const StatePage* PageOfState(int state) {
  for (const StatePage& entry : kStatePages)
    if (entry.state == state) return &entry;
  return nullptr;
}

// atoi: optional blanks and sign, then the leading decimal digits; 0 when there are none.
unsigned int LeadingNumber(const std::string& text) {
  return static_cast<unsigned int>(static_cast<int>(std::strtol(text.c_str(), nullptr, 10)));
}

}  // namespace

void CExamView::MapEvents() {
  MapClick("ButtonOK", &CExamView::OnButtonOK);
  MapClick("ButtonClose", &CExamView::OnButtonClose);
  MapClick("shangyiwen", &CExamView::OnPrevQuestion);
  MapClick("xiayiwen", &CExamView::OnNextQuestion);
  MapClick("jisuanqi", &CExamView::OnCalculator);
  MapClick("photo", &CExamView::OnPhoto);
  MapClick("help", &CExamView::OnHelp);
  MapClick("jiaojuan", &CExamView::OnHandIn);
  MapClick("tuxiang", &CExamView::OnViewImage);
  MapClick("sendCommentary", &CExamView::OnSendCommentary);
  MapClick("viewCommentary", &CExamView::OnViewCommentary);
}

// The timer's tick holds this view: it must not outlive it.
CExamView::~CExamView() { StopTimer(); }

void CExamView::OnInitialUpdate() {
  m_bPageReady = false;
  m_nState = FS_HTML_ERROR;
  m_nTimerID = 0;
  m_bNewSection = false;
  m_bContinue = false;
  m_bImageViewed = true;
  for (int& mark : m_nSel) mark = 0;

  platform::SetCurrentDirectory(m_pages.installPath);

  m_nAllTime = 0;
  m_nAddTime = 0;
  m_nLeaveTime = 0;
  m_nCurDoCount = 0;
  m_nAllCount = 0;
  CatchPaperErrors(__LINE__, [&] {
    XmlCursor& paper = Paper();
    if (paper.MoveTo("/Root")) {
      bool practice = false;
      if (paper.GetAttrBool("continue", practice)) m_bContinue = practice;
      m_nAllTime = LeadingNumber(paper.GetAttr("time"));
    }
  });
  if (m_nAllTime == 0) m_nAllTime = 120;
  m_dwStartTick = m_platform.GetTickCount();
  CatchPaperErrors(__LINE__, [&] { m_nAllCount = CountAllProblems(); });
  OnButtonOK(nullptr);
}

int CExamView::CountAllProblems() {
  int count = 0;
  XmlCursor& paper = Paper();
  for (const char* section : {kSingAsk, kMulAsk, kShareSingAsk, kSelectMulAsk})
    if (paper.MoveTo(section)) count += paper.GetCount();
  return count;
}

void CExamView::ShowViewPage(const char* page) {
  m_strPageShown = page;
  // Another question on screen: its texts are shown as the paper has them.
  m_bPlainPaperTexts = false;
  ShowPage(page);
}

std::string CExamView::PaperText(const std::string& text) const {
  // A paper may come from anywhere: its markup reaches a page only once it has been made
  // safe, and as plain text when it cannot be.
  if (!m_bPlainPaperTexts) {
    std::optional<std::string> clean = m_pages.platform.CleanPaperMarkup(
        m_pages.pageAddress(kCleanerPage), platform::CodePageToUtf8(text));
    if (clean) return platform::Utf8ToCodePage(*clean);
    if (!m_bCleanerFailed) {
      m_bCleanerFailed = true;
      WriteLog("%s(%d):paper markup could not be made safe; paper texts are shown as plain text\n",
               kModule, __LINE__);
    }
  }
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void CExamView::EnterState(bool advance) {
  if (advance) ++m_nState;
  m_bPageReady = false;
  m_bAskOnScreen = false;
  // The flow asks for a page of its own: whatever was being shown again is over.
  m_bReloading = false;
  m_bRestoreMarks = false;
  const StatePage* entry = PageOfState(m_nState);
  if (!entry) return;  // FS_HTML_RESULT and beyond: nothing logged, nothing shown
  WriteLog("%d:%s", entry->number, entry->text);
  if (m_nState == FS_HTML_WAIT) m_nWaitTicks = 0;
  ShowViewPage(entry->page);
  if (m_nState == FS_HTML_WAIT)
    m_nTimerID = m_platform.SetTimer(1, 1000, [this](uint32_t id) { OnTimer(id); });
}

bool CExamView::RunPrompt(const char* page) {
  CMessageDlg prompt(m_pages, 103, page, m_pParentWindow, true);
  return prompt.DoModal() == platform::IDOK;
}

HRESULT CExamView::OnButtonOK(const ElementPtr&) {
  CatchPaperErrors(__LINE__, [&] {
    switch (m_nState) {
      case FS_HTML_NOTIFY:
        ShowViewPage("tishi_danxuan.html");
        if (!RunPrompt("tishi_danxuan.html")) return;
        m_bNewSection = true;
        EnterState(true);
        return;
      case FS_HTML_SING_ASK:
        if (!RunPrompt("tishi_duoxuan.html")) return;
        CommitShownAsk();
        m_bNewSection = true;
        EnterState(true);
        return;
      case FS_HTML_MUL_ASK:
        if (!RunPrompt("tishi_gongyong.html")) return;
        CommitShownAsk();
        m_bNewSection = true;
        EnterState(true);
        return;
      case FS_HTML_SHARE_SING_ASK:
        if (!RunPrompt("tishi_anli.html")) return;
        CommitShownAsk();
        EnterState(true);
        return;
      case FS_HTML_SELECTING:
        // The boxes are not read here: the section starts with what the paper has chosen.
        m_bNewSection = true;
        EnterState(true);
        return;
      case FS_HTML_SELECT_MUL_ASK:
        if (!RunPrompt("jiaojuan_ye_no.html")) return;
        CommitShownAsk();
        EnterState(true);
        return;
      case FS_HTML_END:
        ShowViewPage("result.html");
        EnterState(true);
        return;
      default:
        EnterState(true);
        return;
    }
  });
  return S_OK;
}

HRESULT CExamView::OnHandIn(const ElementPtr&) {
  if (!RunPrompt("jiaojuan_ye_no.html")) return S_OK;
  CatchPaperErrors(__LINE__, [&] { CommitAsk(); });
  // Handed in is handed in, whatever the paper held.
  m_nState = FS_HTML_END;
  EnterState(false);
  return S_OK;
}

void CExamView::CommitAsk() {
  const int chosen = ReadSelections();
  const bool enough =
      IsQuestionState(m_nState) && chosen >= (m_nState == FS_HTML_MUL_ASK ? 2 : 1);
  if (enough) {
    SaveSelections();
    WriteFlag(m_xmlAsk, "do", true);
  }
}

// Leaving a section by its button keeps the answer on screen, as the hand-in does: there is
// no way back to the section for it. Only an ask the page actually shows is read.
void CExamView::CommitShownAsk() {
  if (m_bAskOnScreen && m_bPageReady) CommitAsk();
}

void CExamView::OnTimer(uint32_t) {
  CatchPaperErrors(__LINE__, [&] {
    if (m_nState == FS_HTML_WAIT) {
      ++m_nWaitTicks;
      if (m_nWaitTicks == 1) {
        OnButtonOK(nullptr);
        // The exam clock starts here, with the notice page.
        m_dwStartTick = m_platform.GetTickCount();
      }
      return;
    }
    UpdateProgress();
  });
}

void CExamView::StopTimer() {
  if (m_nTimerID != 0) m_platform.KillTimer(m_nTimerID);
}

void CExamView::OnDocumentComplete(const std::string& url) {
  m_bPageReady = true;
  // Nothing dropped on the view may navigate it away from the exam.
  if (Browser()) Browser()->SetDropTarget(false);
  CatchPaperErrors(__LINE__, [&] {
    if (m_nState >= FS_HTML_WAIT) SetMyName();
    switch (m_nState) {
      case FS_HTML_INFO:
        FillInfoPage();
        break;
      case FS_HTML_SING_ASK:
      case FS_HTML_MUL_ASK:
      case FS_HTML_SHARE_SING_ASK:
      case FS_HTML_SELECT_MUL_ASK:
      case FS_HTML_END:
        ShowAsk();
        break;
      case FS_HTML_SELECTING:
        FillChoosePage();
        break;
      case FS_HTML_RESULT:
        FillResultPage();
        break;
      default:
        // Past the result page the flow shows nothing new; a lost result page still comes
        // back with its tables.
        if (m_nState > FS_HTML_RESULT && m_bReloading) FillReviewTables();
        break;
    }
  });
  m_bReloading = false;
  m_bRestoreMarks = false;
  CDHtmlViewSpec::OnDocumentComplete(url);
}

// The answers live in the paper in memory, not in the page: when the page process dies the
// view asks for the page it showed again and fills it from the paper, without moving the
// flow. The marks and the pictures state of the ask on screen, which the paper gets only
// when the ask is left, are kept from m_nSel (kept up to date by the letter keys and by
// clicks on the option inputs) and m_bImageViewed.
void CExamView::OnPageCrashed() {
  if (m_strPageShown.empty()) return;  // no page was ever asked for
  WriteLog("%s(%d):page process ended; showing %s again\n", kModule, __LINE__,
           m_strPageShown.c_str());
  // The third end of the same question's page within a minute: whatever in its texts ends
  // the page is shown as text, so that the candidate can answer and move on.
  const std::string question =
      StringFormat("%s#%d#%d", m_strPageShown.c_str(), static_cast<int>(m_nState), m_nCurDoCount);
  const uint32_t now = m_platform.GetTickCount();
  if (question != m_strCrashedQuestion) {
    m_strCrashedQuestion = question;
    m_crashTicks.clear();
  }
  m_crashTicks.push_back(now);
  while (!m_crashTicks.empty() && now - m_crashTicks.front() > kCrashWindowMs)
    m_crashTicks.erase(m_crashTicks.begin());
  if (!m_bPlainPaperTexts && m_crashTicks.size() >= 3) {
    m_bPlainPaperTexts = true;
    WriteLog("%s(%d):the page ended 3 times within a minute; this question's paper texts are "
             "shown as plain text\n",
             kModule, __LINE__);
  }
  // Marks are worth keeping only when the page showed the ask the cursors stand on; while a
  // question was still loading, the paper has the marks of the ask being loaded. A crash of
  // the page that was to show them again keeps what the first crash kept.
  const bool reloadCrashed = m_bReloading && !m_bPageReady;
  if (!reloadCrashed)
    m_bRestoreMarks = m_bPageReady && IsQuestionState(m_nState) && StandsOnNode(m_xmlAsk);
  if (m_bRestoreMarks && !reloadCrashed) {
    m_keptAsk = m_xmlAsk.GetNode();
    for (int i = 0; i < kMaxOptions; ++i) m_nKeptSel[i] = m_nSel[i];
    m_bKeptImageViewed = m_bImageViewed;
  }
  m_bReloading = true;
  m_bPageReady = false;
  ShowPage(m_strPageShown);
}

void CExamView::FillChoosePage() {
  XmlCursor& paper = Paper();
  const int count = paper.MoveTo(kSelectMulAsk) ? paper.GetCount() : 0;
  if (count <= 0) {
    // Nothing to choose: the page says so and points the candidate at its way on.
    CallScript("SetNoQuestions", "");
    return;
  }
  XmlCursor problem = paper;
  problem.MoveToFirstChild();
  for (int i = 0; i < count; ++i) {
    CallScript("AddQuestion", PaperText(problem.GetAttr("text")), StringFormat("Selectbox%d", i));
    if (!problem.MoveToNext()) break;
  }
}

void CExamView::ConfirmChosenProblems() {
  XmlCursor& paper = Paper();
  const int count = paper.MoveTo(kSelectMulAsk) ? paper.GetCount() : 0;
  int chosen = 0;
  if (count > 0) {
    XmlCursor problem = paper;
    problem.MoveToFirstChild();
    for (int i = 0; i < count; ++i) {
      ElementPtr box;
      if (platform::Succeeded(FindElement(StringFormat("Selectbox%d", i), box)) && box &&
          box->IsInput() && box->GetChecked() && StandsOnElement(problem)) {
        // A chosen problem stays chosen: an unticked box never clears the paper's flag.
        WriteFlag(problem, "check", true);
        ++chosen;
      }
      if (!problem.MoveToNext()) break;
    }
  }
  if (chosen == 0) {
    m_pages.messageBox(m_pParentWindow, "至少选择一道题!", platform::MB_OK | platform::MB_ICONSTOP);
    return;
  }
  m_bNewSection = true;
  EnterState(true);
}
