/*
 * Predicts what a candidate would meet in one exam paper and records it in a PaperReport as
 * findings, summary lines and details. CheckPaper first applies the listing tests and loads the
 * XML; only a document with a Root element goes on to Checker. Checker walks Root, then the
 * sections in exam order, and below them problems, asks, options and pictures, moving copies of
 * the XmlCursor and appending to the one report. A problem check that returns true stops the walk
 * of its section, because the candidate would not get past that point.
 */
#include "PaperCheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "JpegCheck.h"
#include "base/Base64.h"
#include "base/StringFormat.h"
#include "exam/PaperFormat.h"
#include "login/PaperCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Os.h"
#include "xml/SafeXmlParser.h"
#include "xml/XmlCursor.h"

using platform::Utf8ToCodePage;
using Level = PaperFinding::Level;

int PaperReport::Count(Level level) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const PaperFinding& f : findings) n += f.level == level;
  return n;
}

namespace {

// The paper's format is the exam's own (exam/PaperFormat.h).
using paper_format::Kind;
using paper_format::kMaxOptions;
using paper_format::kMaxPictures;
using paper_format::kSections;
using paper_format::Section;

// May be null; IsElement, Describe and ElementName each test for that.
xmlNode* NodeOf(const XmlCursor& cursor) { return cursor.GetNode().node; }

bool IsElement(const XmlCursor& cursor) {
  xmlNode* node = NodeOf(cursor);
  return node && node->type == XML_ELEMENT_NODE;
}

// What a node that is not an element is, with the start of its text, for the operator.
std::string Describe(const XmlCursor& cursor) {
  xmlNode* node = NodeOf(cursor);
  if (!node) return "nothing";
  const char* kind = "a node that is not an element";
  switch (node->type) {
    case XML_COMMENT_NODE: kind = "a comment"; break;
    case XML_TEXT_NODE: kind = "text"; break;
    case XML_CDATA_SECTION_NODE: kind = "a CDATA section"; break;
    case XML_PI_NODE: kind = "a processing instruction"; break;
    case XML_ENTITY_REF_NODE: kind = "an entity reference"; break;
    default: break;
  }
  // Some node kinds carry no content, so a null pointer becomes an empty text and the quoted part
  // is left out below. Line breaks and tabs turn into blanks to keep the finding on one line.
  std::string content = node->content ? reinterpret_cast<const char*>(node->content) : "";
  for (char& c : content)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Cut on a character boundary of the UTF-8 text.
  if (content.size() > 40) {
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to a lead byte.
    // With three-byte characters, byte 40 lies inside the fourteenth, the cut goes to 39, and
    // thirteen whole characters stay. This has to happen before the conversion to the code page,
    // since the test holds for UTF-8 only.
    size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
    content = content.substr(0, cut) + "...";
  }
  std::string text = kind;
  if (!content.empty()) text += " \"" + Utf8ToCodePage(content) + "\"";
  return text;
}

std::string ElementName(xmlNode* node) {
  return node && node->name ? Utf8ToCodePage(reinterpret_cast<const char*>(node->name)) : "";
}

bool Flag(XmlCursor& cursor, const char* name) {
  // Starts as false, which stands when GetAttrBool leaves the value alone.
  bool value = false;
  cursor.GetAttrBool(name, value);
  return value;
}

// What a paper text holds that the client removes before it shows the text: the kinds, in
// the order first met. Only markup counts: a tag's name, or an attribute of a tag.
std::vector<std::string> ActiveContent(const std::string& text) {
  // For each '<' the tag's name is read in lower case and matched against the known kinds, then
  // the rest of the tag is scanned for attributes. A kind is noted once however often it occurs,
  // so a text with ten links yields one "links".
  std::vector<std::string> kinds;
  auto note = [&](const char* kind) {
    for (const std::string& k : kinds)
      if (k == kind) return;
    kinds.emplace_back(kind);
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto isName = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
  };
  const size_t n = text.size();
  for (size_t at = text.find('<'); at != std::string::npos && at < n; at = text.find('<', at + 1)) {
    size_t i = at + 1;
    // A closing tag counts like an opening one: "</a>" also gives the name "a".
    if (i < n && text[i] == '/') ++i;
    std::string name;
    while (i < n && isName(text[i])) name += lower(text[i++]);
    // A '<' with no name right behind it, as in "a < b" or "<!--", is not taken for a tag.
    if (name.empty()) continue;
    if (name == "script") note("scripts");
    else if (name == "a") note("links");
    else if (name == "link" || name == "meta" || name == "base") note("link, meta or base elements");
    else if (name == "iframe" || name == "frame" || name == "frameset") note("frames");
    else if (name == "form" || name == "input" || name == "button" || name == "select" ||
             name == "textarea")
      note("forms");
    else if (name == "object" || name == "embed" || name == "applet") note("objects");
    else if (name == "svg" || name == "math") note("embedded documents (svg, math)");
    else if (name == "style") note("style sheets");
    // The tag's attributes, up to its end.
    while (i < n && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'') {
        // A quoted value is taken as a whole, so that a '>' inside it does not end the tag and
        // words inside it are not read as attributes. Without a closing quote the value runs to
        // the end of the text.
        const size_t close = text.find(text[i], i + 1);
        const std::string value = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        std::string head;
        // Blanks and line breaks are dropped and letters lowered, so " Java Script:x" is still
        // recognised. Eleven characters are kept because that is the length of "javascript:".
        for (char c : value)
          if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && head.size() < 11) head += lower(c);
        if (head.rfind("javascript:", 0) == 0) note("script addresses (javascript:)");
        if (close == std::string::npos) break;
        i = close + 1;
        continue;
      }
      // An attribute name starts only after a blank, a slash or a quote. An unquoted value stands
      // after '=', so the "once" in x=once is not read as a name. Looking at i - 1 stays inside
      // the text, since at least the '<' and one letter come before.
      if (isName(text[i]) && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' ||
                              text[i - 1] == '\r' || text[i - 1] == '/' || text[i - 1] == '"' ||
                              text[i - 1] == '\'')) {
        std::string attribute;
        while (i < n && isName(text[i])) attribute += lower(text[i++]);
        // The size test lets a bare "on" pass; a longer name with that start, such as "onclick",
        // is noted.
        if (attribute.size() > 2 && attribute.rfind("on", 0) == 0) note("event handlers");
        continue;
      }
      ++i;
    }
  }
  return kinds;
}

// Holds only references, so the report and the cursor must outlive it. Its check methods report
// through Add, CheckMarkup and Detail, and pass on by return value whether the walk should go on.
class Checker {
 public:
  Checker(PaperReport& report, XmlCursor& paper) : m_report(report), m_paper(paper) {}

  void Run() {
    CheckRoot();
    int total = 0;
    // The sections are checked in the order of kSections, not of the file, so the summary follows
    // the exam. The total counts child nodes of any kind, just as CheckSection does.
    for (const Section& section : kSections) total += CheckSection(section);
    m_report.summary.push_back(StringFormat("%d problems in all", total));
    if (total == 0)
      Add(Level::kError, "no section has a problem: the exam goes from notice to notice straight "
                         "to the hand-in confirmation");
  }

 private:
  void Add(Level level, std::string text) { m_report.findings.push_back({level, std::move(text)}); }

  // A text shown as markup: active content in it is a warning (a paper needs formatting only).
  void CheckMarkup(const std::string& label, const std::string& text) {
    // One finding covers the whole text, with its kinds joined, for example "scripts, links".
    const std::vector<std::string> kinds = ActiveContent(text);
    if (kinds.empty()) return;
    std::string list;
    for (const std::string& kind : kinds) list += (list.empty() ? "" : ", ") + kind;
    Add(Level::kWarning, StringFormat("%s holds active content (%s): a paper text needs formatting "
                                      "only",
                                      label.c_str(), list.c_str()));
  }
  void Detail(std::string text) { m_report.details.push_back(std::move(text)); }

  void CheckRoot() {
    // A copy is moved, so m_paper itself stays where it is for the section checks.
    XmlCursor root = m_paper;
    if (!root.MoveTo("/Root")) return;
    // time: its leading digits as atoi reads them; 0 becomes 120, nothing else is corrected.
    const std::string time = root.GetAttr("time");
    // "90min" gives 90 and "abc" gives 0. A negative number is not caught: "-5" turns into a huge
    // unsigned value, counts as non-zero and is reported as it stands.
    const unsigned minutes =
        static_cast<unsigned>(static_cast<int>(std::strtol(time.c_str(), nullptr, 10)));
    unsigned used = minutes ? minutes : 120;
    // The cases go from missing to odd: no time at all, a time that reads as 0, then a usable
    // number with something else around it. "90" passes silently, while "90min" is used as 90 with
    // a warning.
    if (!root.HasAttr("time")) {
      Add(Level::kWarning, "Root has no time: the exam runs 120 minutes");
    } else if (minutes == 0) {
      Add(Level::kWarning,
          StringFormat("Root time=\"%s\" reads as 0: the exam runs 120 minutes", time.c_str()));
    } else if (time.find_first_not_of("0123456789") != std::string::npos) {
      Add(Level::kWarning, StringFormat("Root time=\"%s\" is read from its leading digits: %u minutes",
                                  time.c_str(), minutes));
    }
    bool practice = false;
    if (root.HasAttr("continue")) {
      const std::string value = root.GetAttr("continue");
      // The comparison is exact, so "true" or "01" leaves practice mode off and draws the warning.
      // Without the attribute it is off silently.
      practice = value == "1";
      if (!practice)
        Add(Level::kWarning, StringFormat("Root continue=\"%s\" is not \"1\": practice mode is off "
                                    "(no warning on a wrong answer)",
                                    value.c_str()));
    }
    m_report.summary.push_back(StringFormat("%u minutes, practice mode %s", used,
                                      practice ? "on (a wrong answer is warned at once)" : "off"));

    // Sections: only the first element of each name under Root is read.
    std::map<std::string, int> seen;
    std::vector<std::string> order;
    XmlCursor child = root;
    if (child.MoveToFirstChild()) {
      do {
        // In a do-while loop continue jumps to the condition, so MoveToNext still runs and the
        // walk goes on with the next node.
        if (!IsElement(child)) continue;
        const std::string name = ElementName(NodeOf(child));
        bool known = false;
        for (const Section& section : kSections) known = known || name == section.name;
        if (!known) {
          Add(Level::kWarning,
              StringFormat("<%s> under Root is not a section (SingAsk, MulAsk, ShareSingAsk, "
                     "SelectMulAsk): it is never shown",
                     name.c_str()));
        } else if (seen[name]++ == 1) {
          // The count is raised inside the test. The first <MulAsk> yields 0 and falls through to
          // the branch that records its order, the second yields 1 and warns, and the third yields
          // 2 and does neither, so each name is reported once at most.
          Add(Level::kWarning,
              StringFormat("Root has more than one <%s>: only the first is used", name.c_str()));
        } else if (seen[name] == 1) {
          order.push_back(name);
        }
      } while (child.MoveToNext());
    }
    std::vector<std::string> examOrder;
    // Only sections that were found go in, so a missing one does not count as a different order. A
    // file with MulAsk before SingAsk gives the note.
    for (const Section& section : kSections)
      if (seen.count(section.name)) examOrder.push_back(section.name);
    if (order != examOrder)
      Add(Level::kNote, "the sections stand in another order in the file; the exam runs them as "
                        "SingAsk, MulAsk, ShareSingAsk, SelectMulAsk");
  }

  // Returns the number of problems the section counts (its child nodes).
  int CheckSection(const Section& section) {
    XmlCursor cursor = m_paper;
    const bool present = cursor.MoveTo(section.path);
    // Child nodes of any kind count, so a comment between two problems makes three. A missing
    // section and an empty one both end up as 0 and differ only in the summary line.
    const int count = present ? cursor.GetCount() : 0;
    const bool choose = section.kind == Kind::kChoose;
    if (count == 0) {
      std::string line = StringFormat("%-13s %s", section.name,
                                present ? "empty: passed over" : "missing: passed over");
      if (choose)
        line += " (the choose page is still shown, empty: the candidate leaves it with its OK "
                "button; next answers \"至少选择一道题!\")";
      m_report.summary.push_back(line);
      return 0;
    }
    m_report.summary.push_back(StringFormat("%-13s %d problem%s%s", section.name, count,
                                      count == 1 ? "" : "s",
                                      choose ? " to choose from" : ""));
    XmlCursor problem = cursor;
    problem.MoveToFirstChild();
    // i is the number the operator sees in the labels, so it starts at 1 and also counts nodes
    // that are not elements.
    for (int i = 1; i <= count; ++i) {
      const bool ended = choose ? CheckChosenProblem(section, problem, i)
                                : CheckProblem(section, problem, i, count);
      // Problems behind this point are not checked; the finding that ended the section names them
      // through Unshown.
      if (ended) break;
      if (!problem.MoveToNext()) break;
    }
    return count;
  }

  // What the candidate never gets to when the section ends at ask j of problem i.
  std::string Unshown(const Section& section, int i, int j, int used, int count) {
    // j and used count asks, i and count count problems. With i = 2, count = 5, j = 1 and used = 3
    // in ShareSingAsk, the text is "; the later asks of problem 2 and ShareSingAsk problems 3 to 5
    // are never shown". With i = 4 and no later ask it is "; ShareSingAsk problem 5 is never
    // shown".
    const bool laterAsks = j < used, laterProblems = i < count;
    if (!laterAsks && !laterProblems) return "";
    std::string text = "; ";
    if (laterAsks) text += StringFormat("the later asks of problem %d", i);
    if (laterAsks && laterProblems) text += " and ";
    if (laterProblems)
      text += i + 1 == count ? StringFormat("%s problem %d", section.name, count)
                             : StringFormat("%s problems %d to %d", section.name, i + 1, count);
    return text + (laterAsks || i + 1 < count ? " are never shown" : " is never shown");
  }

  // Single choice, multiple choice and shared stem: the candidate meets every problem in
  // order. True when the section ends at this problem.
  bool CheckProblem(const Section& section, XmlCursor& problem, int i, int count) {
    const std::string label = StringFormat("%s problem %d", section.name, i);
    // A node that is not an element does not end the check here, because it still takes a place in
    // the exam. A comment has no child nodes, so it goes on to the branch without asks and gets a
    // second error there.
    const bool element = IsElement(problem);
    if (!element)
      Add(Level::kError, StringFormat("%s is %s, not an element: it is taken for a problem",
                                label.c_str(), Describe(problem).c_str()));
    const int asks = problem.GetCount();
    if (asks == 0) {
      if (i == 1) {
        // The last ask number equals the number of asks used (1 and 1), so Unshown names only the
        // problems that follow.
        Add(Level::kError,
            StringFormat("%s has no asks: the section ends at once with the message box \"找不到ask\", "
                   "then %s%s",
                   label.c_str(), section.after, Unshown(section, 1, 1, 1, count).c_str()));
        return true;
      }
      Add(Level::kError,
          StringFormat("%s has no asks: when the candidate reaches it, the page shows no question "
                 "text and the options of the question before again (answers go to that one)",
                 label.c_str()));
      // False keeps the walk going: from the second problem on, a problem without asks does not
      // end the section.
      return false;
    }
    const bool firstAskOnly = section.kind == Kind::kSingle || section.kind == Kind::kMultiple;
    if (firstAskOnly && asks > 1)
      Add(Level::kWarning, StringFormat("%s has %d asks: only the first is shown and scored",
                                  label.c_str(), asks));
    if (element && problem.GetAttr("text").empty())
      Add(Level::kWarning, StringFormat("%s has no text", label.c_str()));
    if (element) CheckMarkup(label, problem.GetAttr("text"));
    // For single and multiple choice only the first ask matters, so the others are not checked and
    // the label carries no ask number.
    const int used = firstAskOnly ? 1 : asks;
    XmlCursor ask = problem;
    ask.MoveToFirstChild();
    for (int j = 1; j <= used; ++j) {
      const std::string askLabel = firstAskOnly ? label : StringFormat("%s, ask %d", label.c_str(), j);
      if (!CheckAsk(section, ask, askLabel)) {
        // The outcome depends on whether this is the very first ask of the section: there the
        // message box comes at once, later the candidate still sees the ask's text before the
        // section ends.
        const char* how = i == 1 && j == 1
                              ? "the section ends at once with the message box \"找不到Option\", then"
                              : "the candidate sees its text without options, and at once";
        Add(Level::kError, StringFormat("%s has no options: %s %s%s", askLabel.c_str(), how,
                                  section.after, Unshown(section, i, j, used, count).c_str()));
        // True ends the section here, so the later asks and problems are not checked.
        return true;
      }
      if (!ask.MoveToNext()) break;
    }
    return false;
  }

  // Choose-to-answer: which problems come up depends on the candidate's choice. Never ends
  // the walk: every problem may be chosen.
  bool CheckChosenProblem(const Section& section, XmlCursor& problem, int i) {
    const std::string label = StringFormat("%s problem %d", section.name, i);
    if (!IsElement(problem)) {
      Add(Level::kError, StringFormat("%s is %s, not an element: it is taken for a problem, an empty "
                                "line on the choose page that cannot be chosen",
                                label.c_str(), Describe(problem).c_str()));
      // Nothing below such a node is looked at, since it cannot be chosen.
      return false;
    }
    // Reported apart from the other findings because the problem then comes up without a choice by
    // the candidate.
    if (Flag(problem, "check"))
      Add(Level::kWarning, StringFormat("%s is already chosen in the file (check=\"1\"): it is "
                                  "answered whatever the candidate ticks",
                                  label.c_str()));
    if (problem.GetAttr("text").empty())
      Add(Level::kWarning, StringFormat("%s has no text: an empty line on the choose page",
                                  label.c_str()));
    CheckMarkup(label, problem.GetAttr("text"));
    const int asks = problem.GetCount();
    if (asks == 0) {
      Add(Level::kError,
          StringFormat("%s has no asks: if the candidate chooses it, the section ends where it comes "
                 "up (with the message box \"找不到ask\" when it is the first chosen), then %s",
                 label.c_str(), section.after));
      return false;
    }
    XmlCursor ask = problem;
    ask.MoveToFirstChild();
    for (int j = 1; j <= asks; ++j) {
      const std::string askLabel = StringFormat("%s, ask %d", label.c_str(), j);
      if (!CheckAsk(section, ask, askLabel)) {
        Add(Level::kError,
            StringFormat("%s has no options: if the candidate chooses problem %d, the section ends "
                   "there (%s), then %s",
                   askLabel.c_str(), i,
                   j == 1 ? "with the message box \"找不到Option\" when it is the first chosen"
                          : "after its text is shown without options",
                   section.after));
        // The remaining asks of this problem are skipped, as the section would end before them.
        // False still lets the next problem be checked, because the candidate may choose that one
        // instead.
        return false;
      }
      if (!ask.MoveToNext()) break;
    }
    return false;
  }

  // False when the ask has no options (the caller says what that does).
  bool CheckAsk(const Section& section, XmlCursor& ask, const std::string& label) {
    if (!IsElement(ask))
      Add(Level::kError, StringFormat("%s is %s, not an element: it is taken for an ask",
                                label.c_str(), Describe(ask).c_str()));
    const int options = ask.GetCount();
    // Tested before any attribute is read, so an ask without options yields only the caller's
    // error and, where it applies, the one about not being an element.
    if (options == 0) return false;
    // The node has children but no attributes to read. True tells the caller that the exam does
    // not stop here.
    if (!IsElement(ask)) return true;

    // The choose section is left out, so a missing qid there is not reported.
    const bool reviewed = section.kind != Kind::kChoose;
    if (reviewed && ask.GetAttr("qid").empty())
      Add(Level::kWarning, StringFormat("%s has no qid: the result review offers no commentary for it",
                                  label.c_str()));
    // For the other two kinds an empty ask text passes silently; there CheckProblem looks at the
    // text of the problem.
    if ((section.kind == Kind::kShared || section.kind == Kind::kChoose) &&
        ask.GetAttr("text").empty())
      Add(Level::kWarning, StringFormat("%s has no text: no question line under the stem",
                                  label.c_str()));
    if (Flag(ask, "do"))
      Add(Level::kWarning, StringFormat("%s is already answered in the file (do=\"1\")", label.c_str()));
    CheckMarkup(label + " (its text)", ask.GetAttr("text"));

    const int shown = options < kMaxOptions ? options : kMaxOptions;
    // Right options are counted apart by whether the candidate can see them. right decides whether
    // the ask can be scored, rightHidden only adds to the message about too many options.
    int right = 0, rightHidden = 0;
    XmlCursor option = ask;
    option.MoveToFirstChild();
    for (int k = 0; k < options; ++k) {
      // Counts on from 'A' by character code: k = 2 gives 'C' and k = 26 gives '['. It is used
      // only in messages about shown options.
      const char letter = static_cast<char>(65 + k);
      if (k < shown && !IsElement(option))
        Add(Level::kError, StringFormat("%s, option %d is %s, not an element: it is shown as an empty "
                                  "option \"%c.\"",
                                  label.c_str(), k + 1, Describe(option).c_str(), letter));
      if (IsElement(option)) {
        const bool isRight = Flag(option, "isright");
        // The conditional picks which of the two counters is raised.
        if (isRight) (k < shown ? right : rightHidden)++;
        const std::string value = option.GetAttr("isright");
        // The raw text is compared with what the flag made of it: a value that is present but does
        // not count as right, such as "yes", is reported so that a mistyped mark stands out.
        if (!value.empty() && !isRight && k < shown)
          Add(Level::kWarning, StringFormat("%s, option %d (%c) has isright=\"%s\": only \"1\" marks a "
                                      "right option",
                                      label.c_str(), k + 1, letter, value.c_str()));
        if (k < shown)
          CheckMarkup(StringFormat("%s, option %d (%c)", label.c_str(), k + 1, letter),
                      option.GetAttr("text"));
        if (k < shown && Flag(option, "sel"))
          Add(Level::kWarning, StringFormat("%s, option %d (%c) starts chosen (sel=\"1\")",
                                      label.c_str(), k + 1, letter));
      }
      if (!option.MoveToNext()) break;
    }
    if (options > kMaxOptions)
      Add(Level::kWarning,
          StringFormat("%s has %d options: only the first %d are shown and saved%s", label.c_str(),
                 options, kMaxOptions,
                 rightHidden ? StringFormat(" (%d right option%s among the rest)", rightHidden,
                                      rightHidden == 1 ? "" : "s")
                                   .c_str()
                             : ""));
    // Only shown options count here, so an ask whose single right option lies beyond kMaxOptions
    // gets this warning as well as the one above.
    if (right == 0)
      Add(Level::kWarning, StringFormat("%s has no shown option with isright=\"1\": nobody can score "
                                  "right on it",
                                  label.c_str()));
    if (section.kind == Kind::kMultiple) {
      // Fewer than two shown options is tested first, as it blocks the candidate whatever is
      // marked right. No right option at all has been reported already, so only exactly one is
      // left to test.
      if (shown < 2)
        Add(Level::kError,
            StringFormat("%s has one option, but a multiple-choice answer needs two: next always "
                   "refuses (JIAOJUAN_LESS_TWO_ASK.HTML); the candidate leaves only with the "
                   "page's OK button or by handing in",
                   label.c_str()));
      else if (right == 1)
        Add(Level::kWarning, StringFormat("%s has one right option, but two or more must be chosen: "
                                    "nobody can score right on it",
                                    label.c_str()));
    }
    // CheckPictures adds its own detail lines before it returns, so they stand ahead of the
    // summary line of the ask.
    const int pictures = CheckPictures(ask, label);
    Detail(StringFormat("%s: %d option%s%s, %d right, %d picture%s", label.c_str(), options,
                  options == 1 ? "" : "s", options > kMaxOptions ? " (36 shown)" : "", right,
                  pictures, pictures == 1 ? "" : "s"));
    return true;
  }

  // Pictures are image0, image1, ... up to the first missing number, at most ten.
  int CheckPictures(XmlCursor& ask, const std::string& label) {
    // Both the loop bound and the result: with image0, image1 and image3 it stops at 2.
    int count = 0;
    while (count < kMaxPictures && ask.HasAttr(StringFormat("image%d", count))) ++count;
    // The number equal to count is known to be missing, so the search starts one behind it. In the
    // example it finds image3 and reports that image2 is missing and only 2 pictures are shown.
    // The first such gap is enough.
    for (int later = count + 1; later < kMaxPictures; ++later) {
      if (ask.HasAttr(StringFormat("image%d", later))) {
        Add(Level::kWarning,
            StringFormat("%s has image%d but no image%d: only %d picture%s shown", label.c_str(),
                   later, count, count, count == 1 ? " is" : "s are"));
        break;
      }
    }
    // With the maximum reached, the loop above has nothing to search, so the next number is asked
    // for here. The name image10 is written out and must follow kMaxPictures.
    if (count == kMaxPictures && ask.HasAttr("image10"))
      Add(Level::kWarning, StringFormat("%s has image10 or more: at most ten pictures (image0 to "
                                  "image9) are shown",
                                  label.c_str()));
    // Asked only when there are pictures, since the mark has no bearing on an ask without any.
    if (count > 0 && Flag(ask, "ViewImged"))
      Add(Level::kWarning, StringFormat("%s is marked as viewed in the file (ViewImged=\"1\"): the "
                                  "candidate need not open its pictures",
                                  label.c_str()));
    for (int n = 0; n < count; ++n) {
      const std::string value = ask.GetAttr(StringFormat("image%d", n));
      std::vector<uint8_t> bytes;
      // The length is looked at before decoding, to tell an attribute without data from one whose
      // data is broken.
      if (Base64DecodedLength(value) == 0) {
        Add(Level::kWarning, StringFormat("%s, image%d holds no Base64 data: the viewer shows nothing "
                                    "for it",
                                    label.c_str(), n));
        continue;
      }
      if (!Base64Decode(value, bytes)) {
        Add(Level::kWarning, StringFormat("%s, image%d cannot be decoded", label.c_str(), n));
        continue;
      }
      const JpegInfo jpeg = InspectJpeg(bytes.data(), bytes.size());
      if (!jpeg.ok)
        Add(Level::kWarning, StringFormat("%s, image%d (%zu bytes) is no picture the viewer can show: "
                                    "%s",
                                    label.c_str(), n, bytes.size(), jpeg.problem.c_str()));
      else
        Detail(StringFormat("%s, image%d: JPEG %dx%d, %zu bytes", label.c_str(), n, jpeg.width,
                      jpeg.height, bytes.size()));
    }
    // Counts attributes, not good pictures: one that could not be decoded or shown is still
    // included.
    return count;
  }

  PaperReport& m_report;
  // Not moved by any method here: CheckRoot and CheckSection each start from a copy.
  XmlCursor& m_paper;
};

// Changes only a to z, so the result does not depend on the locale and the bytes of other UTF-8
// characters stay as they are.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// Failures come back as findings in the report, not as exceptions. The early returns are for
// papers whose content cannot be walked; the other listing faults are noted and the exam part is
// still checked, so the operator gets everything in one run.
PaperReport CheckPaper(const std::string& path) {
  PaperReport report;
  report.path = Utf8ToCodePage(path);
  auto error = [&](std::string text) { report.findings.push_back({Level::kError, std::move(text)}); };
  try {
    struct stat st {};
    // Asked first because a failed stat leaves the reason in errno for the message.
    if (stat(path.c_str(), &st) != 0) {
      error(StringFormat("not listed: the file cannot be read (%s)", std::strerror(errno)));
      return report;
    }
    if (!IsRegularFile(path)) {
      error("not listed: not a plain file");
      return report;
    }
    // The login's own check: well-formed as the client loads it, Root, a non-empty major.
    const std::vector<PaperProbe> probes = ProbePaperFiles({path});
    report.major = probes.empty() ? std::string() : PaperMajor(probes.front());
    // Starts from the login's own verdict; the tests below can only turn it to false.
    report.listed = !report.major.empty();
    // The comparison is in upper case, so ".xml" and ".Xml" both pass. There is no return here: a
    // paper with another ending is still checked in full.
    if (UpperAscii(platform::PathFindExtension(path)) != ".XML") {
      report.listed = false;
      error("not listed: the login lists only files whose name ends in .xml");
    }
    XmlCursor paper;
    if (!paper.LoadFromFile(path)) {
      // The client's own parse says why, under the client's limits: nothing it refuses is
      // ever expanded here.
      const XmlParseResult parsed = ParseXmlFile(path);
      // The refusal is compared with the client's own texts to tell a limit it sets from XML that
      // is broken. Only the parser's message for broken XML goes through the code page conversion,
      // with a fixed wording when it is empty.
      const std::string& why = parsed.refusal;
      const bool limit = why == EntityRefusal() || why == DepthRefusal() ||
                         why == TooManyAttributesRefusal();
      error(limit ? "not listed: the client refuses the XML: " + why
                  : "not listed: not well-formed XML, " + Utf8ToCodePage(why.empty() ? "not well-formed" : why));
      report.listed = false;
      return report;
    }
    report.loaded = true;
    XmlCursor root = paper;
    if (!root.MoveTo("/Root")) {
      // After the failed move the cursor is set on the actual document element, whose name goes
      // into the message.
      root.MoveToRoot();
      error(StringFormat("not listed: the document element is <%s>, not <Root>",
                   ElementName(NodeOf(root)).c_str()));
      report.listed = false;
      return report;
    }
    if (root.GetAttr("major").empty()) {
      // HasAttr tells a major that is there but empty from one that is missing.
      error(root.HasAttr("major") ? "not listed: Root has an empty major"
                                  : "not listed: Root has no major");
      report.listed = false;
    }
    Checker(report, paper).Run();
  } catch (const std::exception& e) {
    // The report lives outside the try block, so the findings gathered before the exception are
    // kept and this one is added behind them.
    error(StringFormat("the check stopped: %s", e.what()));
  }
  return report;
}
