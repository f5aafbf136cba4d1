// The result review: one table per ask of the first three sections, with its verdict, its
// options, the options chosen and the right ones. The paper is only read here.
#include "exam/ExamInternal.h"

using namespace exam;

void CExamView::FillResultPage() {
  if (m_nState != FS_HTML_RESULT) return;
  FillReviewTables();
}

void CExamView::FillReviewTables() {
  CWaitCursor wait(m_platform);
  int number = 1;
  // Single and multiple choice: the problem's first ask, under the problem's text.
  for (const char* section : {kSingAsk, kMulAsk}) {
    XmlCursor problem = Paper();
    if (!problem.MoveTo(section)) continue;
    const int count = problem.GetCount();
    if (count <= 0 || !problem.MoveToFirstChild()) continue;
    for (int i = 0; i < count; ++i) {
      XmlCursor ask = problem;
      ask.MoveToFirstChild();
      AddReviewTable(number++, ask, std::string(), problem.GetAttr("text"));
      if (!problem.MoveToNext()) break;
    }
  }
  // Shared stem: every ask on its own, under the stem.
  XmlCursor problem = Paper();
  if (problem.MoveTo(kShareSingAsk)) {
    const int count = problem.GetCount();
    if (count > 0 && problem.MoveToFirstChild()) {
      for (int i = 0; i < count; ++i) {
        XmlCursor ask = problem;
        if (ask.MoveToFirstChild()) {
          do {
            AddReviewTable(number++, ask, problem.GetAttr("text"), ask.GetAttr("text"));
          } while (ask.MoveToNext());
        }
        if (!problem.MoveToNext()) break;
      }
    }
  }
  // The choose-to-answer section is not reviewed.
}

void CExamView::AddReviewTable(int number, const XmlCursor& ask, const std::string& stem,
                               const std::string& question) {
  XmlCursor node = ask;
  const std::string qid = node.GetAttr("qid");
  CallScript("makeTable", qid.empty() ? "noQuestionID" : qid);
  CallScript("set_titleProblem", StringFormat("第%d题", number));
  CallScript("set_tiGan", stem.empty() ? " " : PaperText(stem));
  CallScript("set_tiWen", question.empty() ? " " : PaperText(question));
  // Right exactly when committed and nothing wrong was chosen.
  if (ReadFlag(node, "do") && IsAskRight(node))
    CallScript("set_YouRightTD", "正确");
  else
    CallScript("set_YouErrorTD", "错误");
  XmlCursor option = ask;
  if (StandsOnNode(option) && option.MoveToFirstChild()) {
    int index = 0;
    do {
      const char letter = static_cast<char>(65 + index++);
      CallScript("set_canSelOption", StringFormat("%c.%s", letter, PaperText(option.GetAttr("text")).c_str()));
      if (ReadFlag(option, "sel")) CallScript("set_selOption", StringFormat("%c ", letter));
      if (ReadFlag(option, "isright")) CallScript("set_rightOption", StringFormat("%c ", letter));
    } while (option.MoveToNext());
  }
  CallScript("set_selOption", " ");
  CallScript("set_rightOption", " ");
}
