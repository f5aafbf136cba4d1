// The exam clock, the progress texts of the question pages and the finish page's figures.
// Everything is computed afresh from the clock and the paper each time it is shown.
#include "exam/ExamInternal.h"

using namespace exam;

namespace {

// Whole minutes since `start`; the tick difference is taken modulo 2^32, so the counter's
// wrap does no harm.
unsigned int MinutesSince(uint32_t now, uint32_t start) {
  const uint32_t elapsed = now - start;
  return elapsed / 1000u / 60u;
}

// part × 100 ÷ whole in whole numbers, truncated toward zero; 0 for an empty whole. A binary
// fraction would put 29 of 100 a hair below 29 and show 28.
int Percent(long long part, long long whole) {
  if (whole == 0) return 0;
  return static_cast<int>(part * 100 / whole);
}

}  // namespace

void CExamView::UpdateProgress() {
  if (!m_bPageReady) return;
  // The choose-to-answer pages keep what was shown last.
  if (m_nState != FS_HTML_SING_ASK && m_nState != FS_HTML_MUL_ASK &&
      m_nState != FS_HTML_SHARE_SING_ASK)
    return;
  CallScript("SetAllTime", StringFormat("考试时间：%d分钟", static_cast<int>(m_nAllTime)));
  unsigned int used = MinutesSince(m_platform.GetTickCount(), m_dwStartTick);
  m_nLeaveTime = used < m_nAllTime ? m_nAllTime - used : 0;
  CallScript("SetLeaveTime", StringFormat("剩余时间：%d分钟", static_cast<int>(m_nLeaveTime)));
  CallScript("SetAllCount", StringFormat("试题总数：%d", m_nAllCount));
  CallScript("SetCurCount", StringFormat("当前试题：%d", m_nCurDoCount));
  used = MinutesSince(m_platform.GetTickCount(), m_dwStartTick);
  if (used > m_nAllTime) used = m_nAllTime;
  CallScript("setLeftProcess", StringFormat("%d", Percent(used, m_nAllTime)));
  const int answered = CountAnsweredProblems();
  CallScript("setRightProcess", StringFormat("%d", Percent(answered, m_nAllCount)));
}

void CExamView::ShowFinishStatistics() {
  // A finish page shown again (its page was lost) reports the minutes of its first showing.
  if (!m_bFinishShown || !m_bReloading) {
    m_nFinishUsed = MinutesSince(m_platform.GetTickCount(), m_dwStartTick);
    m_bFinishShown = true;
  }
  const unsigned int used = m_nFinishUsed;
  m_nLeaveTime = used > m_nAllTime ? 0 : m_nAllTime - used;
  const int answered = CountAnsweredProblems();
  const int unanswered = m_nAllCount - answered;
  m_nAddTime = used > m_nAllTime ? used - m_nAllTime : 0;
  CallScript("SetAllTime", StringFormat("标准时间：%4d\t 分钟", static_cast<int>(m_nAllTime)));
  CallScript("SetAddTime", StringFormat("考试延时：%4d\t 分钟", static_cast<int>(m_nAddTime)));
  CallScript("SetUseTime", StringFormat("已用时间：%4d\t 分钟", static_cast<int>(used)));
  CallScript("SetLeaveTime", StringFormat("剩余时间：%4d\t 分钟", static_cast<int>(m_nLeaveTime)));
  CallScript("SetDoCount", StringFormat("已答题数：%4d\t   题", answered));
  CallScript("SetLeaveCount", StringFormat("未答题数：%4d\t   题", unanswered));
}

int CExamView::CountAnsweredProblems() {
  XmlCursor& paper = Paper();
  int answered = 0;
  // One pass over each section's problems, sibling by sibling to the last. This runs once a
  // second over the whole paper: it steps with bare node references and reads the flags in
  // place, no cursor or text copied per node.
  // Single and multiple choice: the problem's first ask carries the answer.
  for (const char* section : {kSingAsk, kMulAsk}) {
    if (!paper.MoveTo(section)) continue;
    for (XmlNodeRef problem = paper.Ref().FirstChild(); problem; problem = problem.Next())
      if (problem.FirstChild().IsFlagSet("do")) ++answered;
  }
  // Shared stem: answered when every one of its asks is; a problem without asks is not.
  if (paper.MoveTo(kShareSingAsk)) {
    for (XmlNodeRef problem = paper.Ref().FirstChild(); problem; problem = problem.Next()) {
      XmlNodeRef ask = problem.FirstChild();
      bool all = static_cast<bool>(ask);
      for (; ask; ask = ask.Next()) {
        if (!ask.IsFlagSet("do")) {
          all = false;
          break;
        }
      }
      if (all) ++answered;
    }
  }
  // Choose-to-answer problems are never counted as answered.
  return answered;
}
