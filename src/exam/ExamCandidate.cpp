// The candidate on the exam's pages: the whole record on the notes page and the summary
// line in the head of every page from the wait page on.
#include "base/CandidateInfo.h"
#include "exam/ExamInternal.h"

void CExamView::FillInfoPage() {
  // Every load is a fresh page: the eleven lines go again each time and never pile up.
  const CandidateInfo& info = m_pages.candidate;
  for (const CandidateLine& line : kCandidateLines)
    CallScript("AddInfoMsg", std::string(line.label) + info.*(line.field));
}

void CExamView::SetMyName() { CallScript("SetMyName", m_pages.candidate.GetSummaryLine()); }
