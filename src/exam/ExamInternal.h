// What the exam view's source files share: the module name of its log lines, the sections
// of the paper by state, option ids, text formatting, and the rule that a malformed paper
// never ends an exam.
#pragma once
#include <string>

#include "base/Log.h"
#include "base/StringFormat.h"
#include "base/WaitCursor.h"
#include "exam/ExamView.h"
#include "exam/PaperFormat.h"
#include "xml/XmlCursor.h"

namespace exam {

inline constexpr const char* kModule = "ChildView";

using paper_format::kMaxOptions;
using paper_format::kMaxPictures;
using paper_format::kMulAsk;
using paper_format::kSelectMulAsk;
using paper_format::kShareSingAsk;
using paper_format::kSingAsk;
// A question whose page ends this often within this time is shown with plain texts.
inline constexpr uint32_t kCrashWindowMs = 60000;

inline bool IsQuestionState(int state) {
  return state == FS_HTML_SING_ASK || state == FS_HTML_MUL_ASK ||
         state == FS_HTML_SHARE_SING_ASK || state == FS_HTML_SELECT_MUL_ASK;
}

// Radio buttons: one answer per ask.
inline bool IsSingleAnswerState(int state) {
  return state == FS_HTML_SING_ASK || state == FS_HTML_SHARE_SING_ASK;
}

// The section a question state works on; null outside them.
inline const char* SectionPath(int state) {
  switch (state) {
    case FS_HTML_SING_ASK: return kSingAsk;
    case FS_HTML_MUL_ASK: return kMulAsk;
    case FS_HTML_SHARE_SING_ASK: return kShareSingAsk;
    case FS_HTML_SELECT_MUL_ASK: return kSelectMulAsk;
    default: return nullptr;
  }
}

// The id of option i's input: "radio%d" on single-answer pages, "checkbox%d" otherwise.
inline std::string OptionId(int state, int index) {
  return StringFormat(IsSingleAnswerState(state) ? "radio%d" : "checkbox%d", index);
}

inline bool StandsOnNode(const XmlCursor& cursor) { return static_cast<bool>(cursor.GetNode()); }

// Only elements carry attributes: a comment or a text node among problems, asks or options
// is taken for one, as the paper's format says, but nothing can be written to it.
inline bool StandsOnElement(const XmlCursor& cursor) {
  XmlNode node = cursor.GetNode();
  return node && node.node->type == XML_ELEMENT_NODE;
}

// Writes a flag "1"/"0" where the node can carry it.
inline void WriteFlag(XmlCursor& cursor, const char* name, bool set) {
  if (StandsOnElement(cursor)) cursor.SetAttrBool(name, set ? 1 : 0, true);
}

inline bool ReadFlag(XmlCursor& cursor, const char* name) {
  bool value = false;
  cursor.GetAttrBool(name, value);
  return value;
}

// Runs one handler's body: a paper the cursor cannot go on with is logged, and the exam
// goes on from wherever the body stopped.
template <class Body>
void CatchPaperErrors(int line, Body&& body) {
  try {
    body();
  } catch (const XmlException& e) {
    WriteLog("%s(%d):%s\n", kModule, line, e.what());
  }
}

}  // namespace exam
