// The exam view: the window in which the whole exam takes place. One page of the library at
// a time, chosen by the page state; clicks and keys move the paper cursors, write answers
// into the paper in memory and enter the next state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/CommentDlg.h"
#include "pages/DHtmlViewSpec.h"
#include "pages/PageContext.h"
#include "xml/XmlCursor.h"

// The loaded paper the exam runs on; null when there is none.
using PaperFn = std::function<XmlCursor*()>;

enum PageState : int {
  FS_HTML_ERROR = 0,
  FS_HTML_START = 1,
  FS_HTML_SEAT = 2,
  FS_HTML_INFO = 3,
  FS_HTML_WAIT = 4,
  FS_HTML_NOTIFY = 5,
  FS_HTML_SING_ASK = 6,
  FS_HTML_MUL_ASK = 7,
  FS_HTML_SHARE_SING_ASK = 8,
  FS_HTML_SELECTING = 9,
  FS_HTML_SELECT_MUL_ASK = 10,
  FS_HTML_END = 11,
  FS_HTML_RESULT = 12,
};

class CExamView : public CDHtmlViewSpec {
 public:
  // The view's pages, message boxes, candidate and installation folder come from `pages`,
  // the commentary exchange from `commentary`, the paper from `paper`.
  CExamView(const PageContext& pages, CommentServices& commentary, PaperFn paper)
      : CDHtmlViewSpec(pages.platform, pages.pageAddress),
        m_pages(pages),
        m_commentary(commentary),
        m_paper(std::move(paper)) {
    MapEvents();
  }
  ~CExamView() override;

  // The view's window within the frame.
  void SetParentWindow(platform::Window* window) { m_pParentWindow = window; }

  // --- page flow ---
  void OnInitialUpdate();
  void EnterState(bool advance);
  void OnTimer(uint32_t id);
  void OnDocumentComplete(const std::string& url) override;
  void OnPageCrashed() override;
  void StopTimer();
  int CountAllProblems();
  void FillChoosePage();
  void ConfirmChosenProblems();

  // --- element event handlers ---
  virtual platform::HRESULT OnButtonOK(const ElementPtr& element);
  virtual platform::HRESULT OnButtonClose(const ElementPtr& element);
  virtual platform::HRESULT OnPrevQuestion(const ElementPtr& element);
  virtual platform::HRESULT OnNextQuestion(const ElementPtr& element);
  virtual platform::HRESULT OnCalculator(const ElementPtr& element);
  virtual platform::HRESULT OnPhoto(const ElementPtr& element);
  virtual platform::HRESULT OnHelp(const ElementPtr& element);
  virtual platform::HRESULT OnHandIn(const ElementPtr& element);
  virtual platform::HRESULT OnViewImage(const ElementPtr& element);
  virtual platform::HRESULT OnSendCommentary(const ElementPtr& element);
  virtual platform::HRESULT OnViewCommentary(const ElementPtr& element);

  // --- presentation and navigation ---
  void ShowAsk();
  void UpdateNavigation();
  int ReadSelections();
  void SaveSelections();
  void SetOptionMark(int index, bool mark);
  bool IsAskRight(const XmlCursor& ask);
  bool MoveToNextAsk();
  bool MoveToNextProblem();
  bool MoveToPrevProblem();

  // --- keys and commands ---
  bool FilterKey(const platform::Message& msg) override;
  bool PreTranslateMessage(const platform::Message& msg) override;
  // A command of the frame's menu or key table; true when the view handles it.
  bool OnCommand(uint32_t command);
  void ToggleOption(int index);

  // --- time, progress and results ---
  void UpdateProgress();
  void ShowFinishStatistics();
  int CountAnsweredProblems();
  void FillResultPage();
  void AddReviewTable(int number, const XmlCursor& ask, const std::string& stem,
                      const std::string& question);

  int m_nState = FS_HTML_ERROR;
  uint32_t m_nTimerID = 0;
  uint8_t m_nWaitTicks = 0;
  bool m_bNewSection = false;
  XmlCursor m_xmlProblem;
  XmlCursor m_xmlAsk;
  int m_nOptionCount = 0;
  unsigned int m_nAllTime = 0;
  unsigned int m_nAddTime = 0;
  uint32_t m_dwStartTick = 0;
  unsigned int m_nLeaveTime = 0;
  int m_nCurDoCount = 0;
  int m_nAllCount = 0;
  bool m_bContinue = false;
  int m_nSel[36] = {};
  bool m_bPageReady = false;
  bool m_bImageViewed = true;

 protected:
  platform::Window* m_pParentWindow = nullptr;
  PageContext m_pages;
  CommentServices& m_commentary;

  // The paper. It exists from start-up to exit; a missing one is a paper failure like any.
  XmlCursor& Paper() {
    XmlCursor* paper = m_paper ? m_paper() : nullptr;
    if (!paper) throw XmlException(platform::E_POINTER, "no paper document");
    return *paper;
  }

  // A click on any element of the page: option inputs keep m_nSel up to date, so that the
  // marks survive a page that has to be shown again; then the event map.
  void OnElementClick(const std::string& id, std::shared_ptr<platform::Element> element) override;

 private:
  PaperFn m_paper;

  // The click handlers of the view's pages, by element id.
  void MapEvents();

  // The current ask's marks into the paper when there are enough of them (one, two in
  // multiple choice); otherwise the ask keeps what it had.
  void CommitAsk();
  void CommitShownAsk();
  // A full-screen prompt of the message dialog; true when it ended with OK.
  bool RunPrompt(const char* page);
  // Asks the view for a page and remembers it, so that a lost page can be shown again.
  void ShowViewPage(const char* page);
  // Candidate pages: the notes page's record lines and the summary line in the page head.
  void FillInfoPage();
  void SetMyName();
  // The review tables of result.html, whatever the state (FillResultPage checks it).
  void FillReviewTables();

  std::string m_strPageShown;  // the page last asked for in the view
  bool m_bAskOnScreen = false;  // the question page has drawn the current ask's options
  // Showing the current page again after the page process died: nothing of the flow is
  // repeated and the marks and pictures state of the ask on screen are kept.
  bool m_bReloading = false;
  // The page of the question on screen ended again and again: its paper texts are given to
  // the page as plain text (nothing of them interpreted) for as long as it is on screen.
  std::string m_strCrashedQuestion;  // which question the crash times below belong to
  std::vector<uint32_t> m_crashTicks;
  bool m_bPlainPaperTexts = false;
  mutable bool m_bCleanerFailed = false;  // logged once
  // A paper text as the page gets it: made safe by the page library's cleaner, or escaped
  // while plain texts are shown (or when it cannot be made safe).
  std::string PaperText(const std::string& text) const;
  bool m_bRestoreMarks = false;  // the kept marks belong to m_keptAsk
  bool m_bRestoringAsk = false;  // ShowAsk is restoring them on the ask it shows
  XmlNode m_keptAsk;
  int m_nKeptSel[36] = {};
  bool m_bKeptImageViewed = false;
  // The finish page's minutes, taken once: a second showing reports the same figures.
  bool m_bFinishShown = false;
  unsigned int m_nFinishUsed = 0;
};
