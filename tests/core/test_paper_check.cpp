// The operators' paper check, run as the built program on small papers written for each
// case: what it says about listing, section ends, stray nodes, options, pictures, scoring
// and the paper's attributes, and its exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "login/PaperCatalogue.h"
#include "platform/CodePage.h"
#include "support/ExamFixture.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Nested string builders (option, ask, problem, section, paper) make small exam papers, which go
// to a temporary folder and then through the built checker; its exit status and text are compared
// with what is expected. Most single-paper behaviour sits in one table that a single test walks,
// while separate tests cover the command line, verbose output, folders and fingerprints. The
// fixture-based tests go further: they give the same malformed XML to the checker and to the exam
// itself, so the report's wording is tied to what the candidate would see. In the same way,
// listing is compared with the login's own probing and folder walk.
const std::string kTool = std::string(TARNWELL_BINARY_DIR) + "/tools/tarnwell-paper-check";

using testing_support::RunResult;

// The tests judge the tool by the status, out and err of this result, so a change of wording in
// the tool shows up here as a failed text search.
RunResult RunTool(const TempDir& dir, const std::vector<std::string>& args) {
  return testing_support::RunProgram(kTool, args, "/dev/null", dir.Path());
}

// A whole JPEG of 30 x 20 pixels as far as the headers go: SOI, APP0, SOF0, SOS, data, EOI.
std::vector<uint8_t> Jpeg() {
  // The length matters to other tests: these are 47 bytes, the figure the verbose report must
  // print, and 45 once the pictures case has cut off the last two. Adding or removing a byte means
  // changing both expected texts.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01, 0x00,
          0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x14, 0x00,
          0x1E, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F,
          0x00, 0x12, 0x34, 0xFF, 0xD9};
}

// A failed encoding is recorded as a test failure but does not stop the caller, which still gets
// whatever text holds.
std::string B64(const std::vector<uint8_t>& bytes) {
  std::string text;
  EXPECT_TRUE(Base64Encode(bytes.data(), bytes.size(), text));
  return text;
}

// Built once, before main runs. Base64 text has no quote, ampersand or angle bracket, so it can
// stand in an attribute without escaping.
const std::string kPicture = B64(Jpeg());

// `extra` is pasted in as it is, so it must begin with a space and bring its own quotes. Passing
// isright through it with `right` false gives values the flag cannot, such as isright="TRUE". The
// builders here write O, A and P in upper case, while the exam tests further down write them in
// lower case; the reports are expected to read the same for both.
std::string Opt(bool right = false, const std::string& extra = "") {
  return std::string("<O text=\"o\"") + (right ? " isright=\"1\"" : "") + extra + "/>";
}
// Passing `attrs` replaces the whole default instead of adding to it: Ask(x, "") has neither qid
// nor text, and a case that adds a picture must repeat the qid. Empty `options` gives an ask
// element without children, the "no options" case.
std::string Ask(const std::string& options, const std::string& attrs = " qid=\"q\" text=\"t\"") {
  return "<A" + attrs + ">" + options + "</A>";
}
// As with Ask, `attrs` replaces the default text, so a problem given other attributes has no text
// unless they include one.
std::string Prob(const std::string& asks, const std::string& attrs = " text=\"p\"") {
  return "<P" + attrs + ">" + asks + "</P>";
}
// One ask with one right option out of two draws no warning in the single-choice, shared-stem and
// choose-to-answer sections. In MulAsk it would, because one right option is too few there.
std::string Good() { return Prob(Ask(Opt(true) + Opt())); }
// Two right options of three: a multiple-choice answer needs at least two chosen, and the tool
// warns when fewer are marked right.
std::string GoodMul() { return Prob(Ask(Opt(true) + Opt(true) + Opt())); }
// `root` replaces both default attributes. Leaving time out, as in Paper(Full(), " major=\"M\""),
// is the simplest way here to get a paper with exactly one warning and no error.
std::string Paper(const std::string& sections, const std::string& root = " major=\"M\" time=\"60\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root" + root + ">\n" + sections +
         "\n</Root>\n";
}
// The name is used unchecked, so that a case can also write a misspelt section such as Singask.
std::string Section(const std::string& name, const std::string& problems) {
  return "<" + name + ">" + problems + "</" + name + ">";
}
// The sections stand in the order the exam takes them and draw no remark from the tool. They hold
// 2 + 1 + 1 + 2 = 6 problems, the counts the whole-paper case expects. Cases about the root, the
// file name or a folder use this body, so that whatever is reported comes from the part they vary;
// changing it affects most of the tests.
std::string Full() {
  return Section("SingAsk", Good() + Good()) + Section("MulAsk", GoodMul()) +
         Section("ShareSingAsk", Prob(Ask(Opt(true) + Opt()) + Ask(Opt(true) + Opt()))) +
         Section("SelectMulAsk", Good() + Good());
}

// The Chinese literals in this file must be GBK bytes at run time, because the GBK case writes one
// straight into a paper that declares that encoding. The tool prints UTF-8, so expected texts with
// such literals pass through here first.
std::string Utf8(const char* codePage) { return platform::CodePageToUtf8(codePage); }

// " a1=\"1\" a2=\"1\" ..." : `count` more attributes.
std::string Attributes(int count) {
  // The names differ because XML allows an attribute name once per element. The cases put this
  // next to major and time, which count towards the bound of 64 too: 62 more make 64 and are
  // accepted, 63 more make 65 and are refused.
  std::string out;
  for (int i = 1; i <= count; ++i) out += " a" + std::to_string(i) + "=\"1\"";
  return out;
}

// Ten levels of ten references each: 10^10 copies of a short text, if anything expanded it.
std::string Laughs() {
  // l0 is the three-letter text itself; each later entity is built from ten references to the one
  // before. Expanded, l1 would be 30 characters, l2 300 and l10 3 x 10^10.
  std::string dtd = "<!DOCTYPE Root [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    // Refers to the level below, which the previous round declared, so each declaration stays
    // about the same size while its expansion grows tenfold.
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  // The top entity is used in major, the attribute the login lists a paper by, so a reader that
  // expanded entities would meet it at once. The case expects a refusal because entities are
  // declared, not a complaint about well-formedness.
  return "<?xml version=\"1.0\"?>\n" + dtd + "]>\n<Root major=\"&l10;\">" + Full() + "</Root>\n";
}

// One row of the table: a paper, the name it is stored under, and what the tool must and must not
// say about it.
struct Case {
  const char* name;
  std::string file;     // file name within the case's folder
  std::string content;
  // 0 goes with a paper that runs, even with warnings, and 1 with one that has an error or is not
  // listed. Status 2, for wrong usage, is tested separately.
  int status;
  // Plain case-sensitive substrings, looked for independently: their order in the output is not
  // checked. A text that spans lines, as in the case with sections out of order, is the way to pin
  // an order.
  std::vector<std::string> present;  // texts the output must hold
  std::vector<std::string> absent;   // texts it must not hold
};

// Each row names its paper, then gives file, content, status, present and absent texts. Problems,
// asks and options are numbered from 1, and an option also has a letter, so option 2 is B. A stray
// node takes a number like an element: in an ask holding an option, the text "stray" and an
// option, the text is option 2. Markup inside a paper text is written with entities such as &lt;
// because it sits in an attribute.
std::vector<Case> Cases() {
  // The verdict for a paper with an error. Rows append the counts where these matter, and the tool
  // writes the singular for one: "(1 error, 0 warnings)".
  const std::string end = "result: will NOT run as written";
  // Warnings do not change this verdict, so it also appears with counts such as "(0 errors, 5
  // warnings)".
  const std::string ok = "result: will run as written";
  // The row with bytes its encoding cannot take gives std::string an explicit length, since the
  // literal holds zero bytes and would otherwise end at the first. The 56 is 36 for the XML
  // declaration, 13 up to the opening quote of major, 4 for the bad bytes and 3 for the closing
  // characters; editing the literal means counting again.
  return {
      {"whole paper", "p.xml", Paper(Full()), 0,
       {"listed by the login as \"M\"", "60 minutes, practice mode off",
        "SingAsk       2 problems", "MulAsk        1 problem", "ShareSingAsk  1 problem",
        "SelectMulAsk  2 problems to choose from", "6 problems in all",
        ok + " (0 errors, 0 warnings)"},
       {"warning:", "error:", "note:"}},
      {"GBK file with a Chinese major", "p.xml",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><Root major=\"会计实务\" time=\"60\">" + Full() +
           "</Root>",
       0, {"listed by the login as \"" + Utf8("会计实务") + "\"", ok}, {}},
      {"not well-formed", "p.xml", "<Root major=\"M\">\n<SingAsk>\n</Root>", 1,
       {"error: not listed: not well-formed XML, line 3: Opening and ending tag mismatch",
        end + " (1 error, 0 warnings)"},
       {"problems in all"}},
      {"bytes the declared encoding cannot take", "p.xml",
       std::string("<?xml version=\"1.0\" encoding=\"GBK\"?><Root major=\"\xFF\xFE\x00\x00\"/>",
                   56),
       1, {"error: not listed: not well-formed XML, input conversion failed"}, {"line 0"}},
      {"billion laughs", "p.xml", Laughs(), 1,
       {"not listed: the client refuses the XML: it declares entities"}, {"well-formed"}},
      {"an element with more attributes than the bound", "p.xml",
       Paper(Full(), " major=\"M\" time=\"60\"" + Attributes(63)), 1,
       {"not listed: the client refuses the XML: an element has more than 64 attributes"}, {}},
      {"200,000 attributes on the root", "p.xml", Paper(Full(), " major=\"M\"" + Attributes(200000)), 1,
       {"not listed: the client refuses the XML: an element has more than 64 attributes"}, {}},
      {"as many attributes as the bound", "p.xml", Paper(Full(), " major=\"M\" time=\"60\"" + Attributes(62)), 0,
       {ok + " (0 errors, 0 warnings)"}, {"refuses"}},
      {"active content in the texts", "p.xml",
       Paper(Section("SingAsk",
                     Prob(Ask(Opt(true, "") + "<O text=\"&lt;a href=&quot;http://x/&quot;&gt;o&lt;/a&gt;\"/>"),
                          " text=\"&lt;img src=x OnError=&apos;f()&apos;&gt;&lt;script&gt;f()&lt;/script&gt;\"")) +
             Section("MulAsk", GoodMul()) +
             Section("ShareSingAsk",
                     Prob(Ask(Opt(true) + Opt(), " qid=\"q\" text=\"&lt;meta http-equiv=refresh&gt;&lt;iframe&gt;\"") +
                          Ask(Opt(true) + Opt()))) +
             Section("SelectMulAsk",
                     Prob(Ask(Opt(true) + Opt()), " text=\"&lt;form&gt;&lt;b style=x&gt;ok&lt;/b&gt;\"") + Good())),
       0,
       {"SingAsk problem 1 holds active content (event handlers, scripts): a paper text needs formatting only",
        "SingAsk problem 1, option 2 (B) holds active content (links)",
        "holds active content (link, meta or base elements, frames)",
        "SelectMulAsk problem 1 holds active content (forms)", "(0 errors, 4 warnings)"},
       {}},
      {"formatting only", "p.xml",
       Paper(Section("SingAsk", Prob(Ask(Opt(true) + Opt()),
                                     " text=\"&lt;b&gt;on&lt;/b&gt; &lt;span style=&quot;color:red&quot;&gt;"
                                     "onerror=&lt;/span&gt;&lt;br&gt;&lt;sub&gt;2&lt;/sub&gt;\"") + Good()) +
             Section("MulAsk", GoodMul()) +
             Section("ShareSingAsk", Prob(Ask(Opt(true) + Opt()) + Ask(Opt(true) + Opt()))) +
             Section("SelectMulAsk", Good() + Good())),
       0, {ok + " (0 errors, 0 warnings)"}, {"active content"}},
      {"entity declaration", "p.xml",
       "<!DOCTYPE Root [<!ENTITY e \"x\">]><Root major=\"M\">" + Full() + "</Root>", 1,
       {"not listed: the client refuses the XML: it declares entities"}, {}},
      {"document element not Root", "p.xml", "<Paper major=\"M\"/>", 1,
       {"not listed: the document element is <Paper>, not <Root>"}, {}},
      {"empty major", "p.xml", Paper(Full(), " major=\"\" time=\"60\""), 1,
       {"error: not listed: Root has an empty major", "6 problems in all"}, {"listed by"}},
      {"name not ending in .xml", "p.xml.bak", Paper(Full()), 1,
       {"not listed: the login lists only files whose name ends in .xml"}, {"listed by"}},
      {"upper-case extension", "P.XML", Paper(Full()), 0, {"listed by the login", ok}, {}},
      {"no problems at all", "p.xml", Paper(""), 1,
       {"SingAsk       missing: passed over", "SelectMulAsk  missing: passed over (the choose "
        "page is still shown, empty",
        "error: no section has a problem"},
       {}},
      {"first problem without asks", "p.xml",
       Paper(Section("SingAsk", "<P text=\"p\"/>" + Good() + Good()) + Section("MulAsk", GoodMul())),
       1,
       {"error: SingAsk problem 1 has no asks: the section ends at once with the message box \"" +
            Utf8("找不到ask") + "\", then the multiple-choice notice; SingAsk problems 2 to 3 are "
                                 "never shown"},
       {"MulAsk problem"}},
      {"first ask without options", "p.xml",
       Paper(Section("MulAsk", Prob(Ask("")) + GoodMul())), 1,
       {"error: MulAsk problem 1 has no options: the section ends at once with the message box \"" +
        Utf8("找不到Option") + "\", then the shared-stem notice; MulAsk problem 2 is never shown"},
       {}},
      {"later ask without options", "p.xml",
       Paper(Section("SingAsk", Good() + Prob(Ask("")) + Prob("<A/>", ""))), 1,
       {"error: SingAsk problem 2 has no options: the candidate sees its text without options, "
        "and at once the multiple-choice notice; SingAsk problem 3 is never shown"},
       {"SingAsk problem 3 has"}},
      {"later problem without asks", "p.xml",
       Paper(Section("SingAsk", Good() + "<P text=\"p\"/>" + Good())), 1,
       {"error: SingAsk problem 2 has no asks: when the candidate reaches it, the page shows no "
        "question text and the options of the question before again"},
       {}},
      {"shared stem: second ask without options", "p.xml",
       Paper(Section("ShareSingAsk", Prob(Ask(Opt(true)) + Ask("") + Ask(Opt(true))) + Good())),
       1,
       {"error: ShareSingAsk problem 1, ask 2 has no options: the candidate sees its text "
        "without options, and at once the notice before the choose page; the later asks of "
        "problem 1 and ShareSingAsk problem 2 are never shown"},
       {}},
      {"comment among problems", "p.xml",
       Paper(Section("SingAsk", Good() + "<!-- spare -->" + Good())), 1,
       {"error: SingAsk problem 2 is a comment \" spare \", not an element: it is taken for a "
        "problem",
        "SingAsk       3 problems"},
       {}},
      {"text among options", "p.xml",
       Paper(Section("SingAsk", Prob(Ask(Opt(true) + "stray" + Opt())))), 1,
       {"error: SingAsk problem 1, option 2 is text \"stray\", not an element: it is shown as an "
        "empty option \"B.\""},
       {}},
      {"comment among choose-to-answer problems", "p.xml",
       Paper(Section("SelectMulAsk", Good() + "<!--x-->")), 1,
       {"error: SelectMulAsk problem 2 is a comment \"x\", not an element: it is taken for a "
        "problem, an empty line on the choose page that cannot be chosen"},
       {}},
      {"chosen problem without options", "p.xml",
       Paper(Section("SelectMulAsk", Good() + Prob(Ask(Opt(true)) + Ask("")))), 1,
       {"error: SelectMulAsk problem 2, ask 2 has no options: if the candidate chooses problem "
        "2, the section ends there (after its text is shown without options), then the hand-in "
        "confirmation"},
       {}},
      {"single choice with two asks", "p.xml",
       Paper(Section("SingAsk", Prob(Ask(Opt(true) + Opt()) + Ask("")))), 0,
       {"warning: SingAsk problem 1 has 2 asks: only the first is shown and scored",
        ok + " (0 errors, 1 warning)"},
       {"error:"}},
      {"forty options", "p.xml",
       [] {
         // One right option, 38 plain ones (i runs from 1 to 38) and another right one make 40,
         // four more than the 36 that are shown.
         std::string options = Opt(true);
         for (int i = 1; i < 39; ++i) options += Opt();
         // This right option is number 40, beyond the shown ones, and is the "1 right option among
         // the rest" in the warning. The first option is right as well, so the ask can still be
         // scored and gets no second warning.
         options += Opt(true);
         return Paper(Section("SingAsk", Prob(Ask(options))));
       }(),
       0,
       {"warning: SingAsk problem 1 has 40 options: only the first 36 are shown and saved (1 "
        "right option among the rest)"},
       {"error:"}},
      {"pictures", "p.xml",
       Paper(Section("SingAsk",
                     Prob(Ask(Opt(true) + Opt(), " qid=\"q\" image0=\"" + kPicture +
                                                     "\" image1=\"" + kPicture +
                                                     "\" image3=\"" + kPicture + "\"")) +
                         Prob(Ask(Opt(true) + Opt(),
                                  " qid=\"q\" image0=\"" +
                                      B64({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) +
                                      "\"")) +
                         Prob(Ask(Opt(true) + Opt(), " qid=\"q\" image0=\"!!!\"")) +
                         Prob(Ask(Opt(true) + Opt(), " qid=\"q\" image0=\"" +
                                                         B64({0xFF, 0xD8, 0xFF, 0xE0, 0x00,
                                                              0x04, 0x00, 0x00}) +
                                                         "\"")) +
                         Prob(Ask(Opt(true) + Opt(),
                                  " qid=\"q\" image0=\"" +
                                      B64([] {
                                        auto bytes = Jpeg();
                                        // Takes off the two-byte end marker FF D9 and leaves 45 of
                                        // the 47 bytes: the headers are whole, so the tool must
                                        // look at the end of the data to notice.
                                        bytes.resize(bytes.size() - 2);
                                        return bytes;
                                      }()) +
                                      "\"")))),
       0,
       {"warning: SingAsk problem 1 has image3 but no image2: only 2 pictures are shown",
        "warning: SingAsk problem 2, image0 (8 bytes) is no picture the viewer can show: not a "
        "JPEG: it starts with 89 50 4E 47 (a PNG image), not FF D8",
        "warning: SingAsk problem 3, image0 holds no Base64 data",
        "warning: SingAsk problem 4, image0 (8 bytes) is no picture the viewer can show: the JPEG "
        "is cut short in its header",
        "warning: SingAsk problem 5, image0 (45 bytes) is no picture the viewer can show: the "
        "JPEG does not end with its end marker FF D9",
        ok + " (0 errors, 5 warnings)"},
       {"problem 1, image"}},
      {"no qid and no right option", "p.xml",
       Paper(Section("SingAsk", Prob(Ask(Opt() + Opt(false, " isright=\"TRUE\""), ""))) +
             Section("SelectMulAsk", Prob(Ask(Opt(true), "")))),
       0,
       {"warning: SingAsk problem 1 has no qid: the result review offers no commentary for it",
        "warning: SingAsk problem 1, option 2 (B) has isright=\"TRUE\": only \"1\" marks a right "
        "option",
        "warning: SingAsk problem 1 has no shown option with isright=\"1\": nobody can score "
        "right on it",
        "warning: SelectMulAsk problem 1, ask 1 has no text"},
       {"SelectMulAsk problem 1, ask 1 has no qid"}},
      {"multiple choice with one option or one right", "p.xml",
       Paper(Section("MulAsk", Prob(Ask(Opt(true) + Opt())) + Prob(Ask(Opt(true))))), 1,
       {"warning: MulAsk problem 1 has one right option, but two or more must be chosen",
        "error: MulAsk problem 2 has one option, but a multiple-choice answer needs two"},
       {}},
      {"answers already in the file", "p.xml",
       Paper(Section("SingAsk", Prob(Ask(Opt(true, " sel=\"1\"") + Opt(),
                                         " qid=\"q\" do=\"1\" image0=\"" + kPicture +
                                             "\" ViewImged=\"1\""))) +
             Section("SelectMulAsk", Prob(Ask(Opt(true)), " text=\"p\" check=\"1\""))),
       0,
       {"SingAsk problem 1 is already answered in the file (do=\"1\")",
        "SingAsk problem 1, option 1 (A) starts chosen (sel=\"1\")",
        "SingAsk problem 1 is marked as viewed in the file (ViewImged=\"1\")",
        "SelectMulAsk problem 1 is already chosen in the file (check=\"1\")"},
       {}},
      {"time missing", "p.xml", Paper(Full(), " major=\"M\""), 0,
       {"warning: Root has no time: the exam runs 120 minutes", "120 minutes"}, {}},
      {"time zero", "p.xml", Paper(Full(), " major=\"M\" time=\"0\""), 0,
       {"warning: Root time=\"0\" reads as 0: the exam runs 120 minutes"}, {}},
      {"time without digits", "p.xml", Paper(Full(), " major=\"M\" time=\"abc\""), 0,
       {"warning: Root time=\"abc\" reads as 0: the exam runs 120 minutes"}, {}},
      {"time with a unit", "p.xml", Paper(Full(), " major=\"M\" time=\"90min\""), 0,
       {"warning: Root time=\"90min\" is read from its leading digits: 90 minutes",
        "90 minutes, practice mode off"},
       {}},
      {"practice flag", "p.xml", Paper(Full(), " major=\"M\" time=\"60\" continue=\"1\""), 0,
       {"60 minutes, practice mode on"}, {"warning:"}},
      {"practice flag not 1", "p.xml", Paper(Full(), " major=\"M\" time=\"60\" continue=\"true\""),
       0,
       {"warning: Root continue=\"true\" is not \"1\": practice mode is off", "practice mode off"},
       {}},
      {"sections out of order, unknown and repeated", "p.xml",
       Paper(Section("SelectMulAsk", Good()) + Section("Singask", Good()) +
             Section("SingAsk", Good()) + Section("SingAsk", Good() + Good())),
       0,
       {"warning: <Singask> under Root is not a section",
        "warning: Root has more than one <SingAsk>: only the first is used",
        "note: the sections stand in another order in the file",
        "SingAsk       1 problem\n  MulAsk        missing: passed over\n  ShareSingAsk  missing: "
        "passed over\n  SelectMulAsk  1 problem to choose from"},
       {}},
  };
}

}  // namespace

// The checks in the loop do not abort, so one failing row does not hide the rows after it; each
// message therefore carries the row's name.
TEST(PaperCheckTool, TellsWhatTheClientWillDoWithEachPaper) {
  for (const Case& c : Cases()) {
    // A new folder for each row, so no paper from an earlier row can be found by a later one.
    TempDir dir;
    const std::string path = dir / c.file;
    WriteFile(path, c.content);
    const RunResult r = RunTool(dir, {path});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
    // Findings about a paper belong on standard output, even for XML that cannot be parsed; a
    // parser message leaking to standard error would fail here.
    EXPECT_EQ(r.err, "") << c.name;
    // rfind with position 0 can match only at the very start, so this is a "begins with" test: the
    // report opens with the path exactly as given.
    EXPECT_EQ(r.out.rfind(path + "\n", 0), 0u) << c.name << "\n" << r.out;
    for (const std::string& text : c.present)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.name << ": missing\n  " << text
                                                     << "\nin\n" << r.out;
    // These catch follow-on reports, for example a second error about a problem that the candidate
    // does not reach because the section ended before it.
    for (const std::string& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << c.name << ": unexpected\n  " << text
                                                     << "\nin\n" << r.out;
    // "Listed" is the login catalogue's own answer for the same file.
    const bool listedByLogin =
        c.file.size() > 4 && (c.file.substr(c.file.size() - 4) == ".xml" ||
                              c.file.substr(c.file.size() - 4) == ".XML") &&
        !PaperMajor(ProbePaperFiles({path}).front()).empty();
    // Checked in both directions: the tool must say it when the login would list the file, and
    // must not when it would not. The name is tested first, so for p.xml.bak the major is not even
    // asked for, although the content is a whole paper.
    EXPECT_EQ(r.out.find("listed by the login") != std::string::npos, listedByLogin) << c.name;
  }
}

// Covers the meaning of the exit status: 0 when the papers run, 1 when one does not or, with
// --strict, has a warning, and 2 for wrong usage.
TEST(PaperCheckTool, UsageStrictModeAndSeveralPapers) {
  TempDir dir;
  // One paper for each outcome: nothing to report, one warning for the missing time, and an error
  // for a first problem without asks.
  const std::string good = dir / "good.xml", warned = dir / "warned.xml", bad = dir / "bad.xml";
  WriteFile(good, Paper(Full()));
  WriteFile(warned, Paper(Full(), " major=\"M\""));
  WriteFile(bad, Paper(Section("SingAsk", "<P/>")));

  RunResult r = RunTool(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no paper given"), std::string::npos) << r.err;
  // A valid paper follows the unknown option, and the empty output shows that it was not checked:
  // the usage error stops the run before any report.
  r = RunTool(dir, {"--bogus", good});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunTool(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Exit status: 0 every paper is listed and will run as written"),
            std::string::npos);

  // The same paper without --strict, so that the status 1 that follows can only come from the
  // option.
  EXPECT_EQ(RunTool(dir, {warned}).status, 0);
  // Strict mode changes the verdict and the status but not the counts: the warning is still
  // counted as a warning, with 0 errors.
  r = RunTool(dir, {"--strict", warned});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("result: will NOT run as written (0 errors, 1 warning)"),
            std::string::npos)
      << r.out;

  // Every paper is reported, in order; one that will not run fails the whole check.
  r = RunTool(dir, {good, bad, warned});
  EXPECT_EQ(r.status, 1);
  // Each report begins with its path on a line of its own, so these positions give the order of
  // the reports. The failing paper stands in the middle to show that the run goes on after it.
  const size_t a = r.out.find(good + "\n"), b = r.out.find(bad + "\n"), c = r.out.find(warned + "\n");
  // These must hold before the comparisons: npos is the largest size_t, so a missing second or
  // third report would otherwise pass as coming later.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The same call without the failing paper gives 0, so the 1 above came from that paper and not
  // from the warning.
  EXPECT_EQ(RunTool(dir, {good, warned}).status, 0);

  // Active content in a text is a warning: the paper runs, unless warnings fail.
  const std::string active = dir / "active.xml";
  // Apart from the script in the first problem's text this is the same shape as the full paper, so
  // active content is the sole reason for the strict failure below.
  WriteFile(active, Paper(Section("SingAsk", Prob(Ask(Opt(true) + Opt()), " text=\"&lt;script&gt;x&lt;/script&gt;\"") + Good()) +
                          Section("MulAsk", GoodMul()) +
                          Section("ShareSingAsk", Prob(Ask(Opt(true) + Opt()) + Ask(Opt(true) + Opt()))) +
                          Section("SelectMulAsk", Good() + Good())));
  EXPECT_EQ(RunTool(dir, {active}).status, 0);
  r = RunTool(dir, {"--strict", active});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("holds active content (scripts)"), std::string::npos) << r.out;

  // After "--" every argument is a paper, even one that looks like an option.
  r = RunTool(dir, {"--", "--strict"});
  // Status 1 and not 2: the argument was taken as a paper that cannot be read, not as an option
  // without papers.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("--strict\n  error: not listed: the file cannot be read", 0), 0u) << r.out;
}

// The ask's attributes replace the default ones, so it has a qid and a picture but no text. The
// paper holds one section, and the missing ones do not make it fail.
TEST(PaperCheckTool, VerboseListsPictureSizes) {
  TempDir dir;
  const std::string path = dir / "p.xml";
  WriteFile(path, Paper(Section("SingAsk", Prob(Ask(Opt(true) + Opt(),
                                                    " qid=\"q\" image0=\"" + kPicture + "\"")))));
  const RunResult r = RunTool(dir, {"-v", path});
  EXPECT_EQ(r.status, 0) << r.out;
  // The 47 is the decoded size. The attribute itself is longer: 47 bytes become 64 Base64
  // characters.
  EXPECT_NE(r.out.find("SingAsk problem 1, image0: JPEG 30x20, 47 bytes"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("SingAsk problem 1: 2 options, 1 right, 1 picture\n"), std::string::npos)
      << r.out;
}

// What the check says a malformed paper does is what the exam view does with it.
namespace {

namespace ts = testing_support;

// Each test builds one body, looks for the predicted sentence in the tool's report, then plays the
// same body through the exam and checks pages, message boxes and state. If the exam's behaviour
// changes, the second half fails and the tool's wording has to follow.
class PaperCheckAgainstTheExam : public ts::ExamFixture {
 protected:
  // The tool's report on the paper the exam runs.
  std::string Report(const std::string& xml) {
    // Writes over the same file on each call. Only the text is returned, so tests using this do
    // not check the tool's status or its standard error.
    const std::string path = dir / "checked.xml";
    WriteFile(path, xml);
    return RunTool(dir, {path}).out;
  }
  // Every call of `function` on `page`, in order, with its first text (UTF-8).
  std::vector<std::string> CallsOn(const std::string& page, const std::string& function) {
    // Collects from every recorded call, not just those since the page was last shown, so counts
    // cover the test so far. The result may be empty, and a caller that takes back() relies on at
    // least one match.
    std::vector<std::string> out;
    for (const auto& call : fake.scriptCalls)
      if (call.page == page && call.function == function) out.push_back(call.Arg(0));
    return out;
  }
  // Numbered texts let a test tell which question's options are on the page: option 0 of an ask
  // appears as "A.t0", option 1 as "B.t1".
  std::string Option(int i, bool right = false) {
    return ts::Printf("<o text=\"t%d\"%s/>", i, right ? " isright=\"1\"" : "");
  }
};

}  // namespace

TEST_F(PaperCheckAgainstTheExam, AFirstProblemWithoutAsksEndsTheSectionWithItsMessageBox) {
  // The second problem is well-formed on purpose: that it is not shown proves that the section
  // ends at the first, instead of passing over it.
  const std::string body = "<SingAsk><p text=\"q1\"/>" + ts::Problem("text=\"q2\"", {ts::Ask("qid=\"2\"", 2)}) +
                           "</SingAsk>" + ts::Section("MulAsk", 1);
  EXPECT_NE(Report(ts::Paper(body)).find("SingAsk problem 1 has no asks: the section ends at once "
                                         "with the message box \"" + ts::U8("找不到ask") +
                                         "\", then the multiple-choice notice"),
            std::string::npos);
  // Must come before the exam is started, because the message box appears on the way to the first
  // question and needs its answer ready.
  ts::ExamFixture::AnswerAllOK();
  ToFirstQuestion(ts::Paper(body));
  // Stops the test when there is no box, since the next line reads the first one.
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, ts::U8("找不到ask"));
  EXPECT_EQ(ModalCount("tishi_duoxuan.html"), 1u);
  EXPECT_EQ(State(), FS_HTML_MUL_ASK);
  // No radio option was drawn at all, so q2 was not shown although it has two options.
  EXPECT_TRUE(CallsOn("choose_danxuan.html", "DoClickradio").empty());
}

TEST_F(PaperCheckAgainstTheExam, ALaterAskWithoutOptionsShowsItsTextAndEndsTheSection) {
  // A good problem, one whose ask has no options, and a good one after it; the MulAsk section
  // gives the exam somewhere to go when SingAsk ends.
  const std::string body = "<SingAsk>" + ts::Problem("text=\"q1\"", {ts::Ask("qid=\"1\"", 2)}) +
                           "<p text=\"q2\"><a qid=\"2\"/></p>" +
                           ts::Problem("text=\"q3\"", {ts::Ask("qid=\"3\"", 2)}) + "</SingAsk>" +
                           ts::Section("MulAsk", 1);
  EXPECT_NE(Report(ts::Paper(body)).find("SingAsk problem 2 has no options: the candidate sees its "
                                         "text without options, and at once the multiple-choice "
                                         "notice; SingAsk problem 3 is never shown"),
            std::string::npos);
  ToSection(body);
  Check("radio0");
  Click("xiayiwen");
  // The text of the broken problem does reach the page before the section ends, which is the "sees
  // its text without options" part of the report.
  EXPECT_EQ(CallsOn("choose_danxuan.html", "SetProblem").back(), "q2");
  // One call is made per option: q1 accounts for 2, q2 adds none, and q3 would have brought the
  // total to 4.
  EXPECT_EQ(CallsOn("choose_danxuan.html", "DoClickradio").size(), 2u);  // problem 1's only
  EXPECT_EQ(ModalCount("tishi_duoxuan.html"), 1u);
  EXPECT_EQ(State(), FS_HTML_MUL_ASK);
  for (const std::string& text : CallsOn("choose_danxuan.html", "SetProblem"))
    EXPECT_EQ(text.find("q3"), std::string::npos);
}

TEST_F(PaperCheckAgainstTheExam, ALaterProblemWithoutAsksRepeatsTheQuestionBefore) {
  // The first problem's options have texts of their own, so the test can recognise them when they
  // come back under the second problem.
  const std::string body = "<SingAsk><p text=\"q1\"><a qid=\"1\">" + Option(0, true) + Option(1) +
                           "</a></p><p text=\"q2\"/>" +
                           ts::Problem("text=\"q3\"", {ts::Ask("qid=\"3\"", 2)}) + "</SingAsk>";
  EXPECT_NE(Report(ts::Paper(body)).find("SingAsk problem 2 has no asks: when the candidate reaches "
                                         "it, the page shows no question text and the options of "
                                         "the question before again (answers go to that one)"),
            std::string::npos);
  ToSection(body);
  Check("radio0");
  Click("xiayiwen");
  // Unlike an ask without options, a later problem without asks does not end the section.
  EXPECT_EQ(State(), FS_HTML_SING_ASK);
  EXPECT_TRUE(Texts("SetProblem").empty());
  EXPECT_EQ(Texts("DoClickradio"), (std::vector<std::string>{"A.t0", "B.t1"}));
  // Moves the choice from the first option to the second, so the answer given on the repeated page
  // can be told from the one given before.
  Check("radio0", false);
  Check("radio1");
  Click("xiayiwen");
  // The indexes count from 0: first problem, first ask, second option. The answer made while the
  // second problem was due is stored in the first.
  EXPECT_EQ(Attr("/Root/SingAsk", {0, 0, 1}, "sel"), "1");  // problem 1's ask took the answer
  // The next click moves on to the third problem, so the broken one costs the candidate a
  // confusing page but not the rest of the section.
  EXPECT_EQ(LastText("SetProblem"), "q3");
}

TEST_F(PaperCheckAgainstTheExam, AMultipleChoiceAskWithOneOptionCannotBeLeftWithNext) {
  // With one option, a candidate can choose at most one, while leaving the question with next
  // takes two.
  const std::string body = "<MulAsk><p text=\"m1\"><a qid=\"1\">" + Option(0, true) + "</a></p>" +
                           "</MulAsk>";
  EXPECT_NE(Report(ts::Paper(body)).find("MulAsk problem 1 has one option, but a multiple-choice "
                                         "answer needs two: next always refuses "
                                         "(JIAOJUAN_LESS_TWO_ASK.HTML)"),
            std::string::npos);
  ToSection(body);
  ASSERT_EQ(State(), FS_HTML_MUL_ASK);
  Check("checkbox0");
  // Clicked twice to show that the refusal repeats: two notices, and the exam still on the same
  // section.
  Click("xiayiwen");
  Click("xiayiwen");
  EXPECT_EQ(ModalCount("jiaojuan_less_two_ask.html"), 2u);
  EXPECT_EQ(State(), FS_HTML_MUL_ASK);
}

TEST_F(PaperCheckAgainstTheExam, ASharedStemAskWithoutOptionsEndsTheSectionAtIt) {
  // The ask without options stands between two good ones, so the test can tell ending the section
  // from skipping one ask.
  const std::string body = "<ShareSingAsk><p text=\"s\">" + ts::Ask("text=\"k1\" qid=\"1\"", 2) +
                           "<a text=\"k2\" qid=\"2\"/>" + ts::Ask("text=\"k3\" qid=\"3\"", 2) +
                           "</p></ShareSingAsk>";
  EXPECT_NE(Report(ts::Paper(body)).find("ShareSingAsk problem 1, ask 2 has no options: the "
                                         "candidate sees its text without options, and at once "
                                         "the notice before the choose page"),
            std::string::npos);
  ToSection(body);
  ASSERT_EQ(State(), FS_HTML_SHARE_SING_ASK);
  Check("radio0");
  Click("xiayiwen");
  // The second ask's text is the last one set: the third was not shown.
  EXPECT_EQ(CallsOn("gongyong_duoxuan.html", "SetAsk").back(), "k2");
  EXPECT_EQ(ModalCount("tishi_anli.html"), 1u);
  // The exam goes to the choose page although the paper has no SelectMulAsk section.
  EXPECT_EQ(State(), FS_HTML_SELECTING);
}

TEST(PaperCheckTool, AFolderIsWalkedAsTheLoginWalksIt) {
  testing_support::LogCapture log;  // the walk logs each folder and extension
  TempDir dir;
  const std::string folder = dir / "paper";
  // one.xml and TWO.XML share the major "M" so that the duplicate warning has something to find,
  // while other.xml has its own name. The subfolders and upper-case extension check that the walk
  // takes them in, and notes.txt that it leaves other files out.
  WriteFile(folder + "/one.xml", Paper(Full()));
  WriteFile(folder + "/deep/er/TWO.XML", Paper(Full()));
  WriteFile(folder + "/notes.txt", "not a paper");
  WriteFile(folder + "/other.xml", Paper(Full(), " major=\"N\" time=\"60\""));

  // Given with a trailing slash, while the empty folder below is given without; the folder's
  // summary line ends in one slash in both cases.
  RunResult r = RunTool(dir, {folder + "/"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The papers in the order of the login's own walk, then the folder's lines.
  VisitedFolders visited;
  std::vector<std::string> files;
  // The expected order comes from the login's own walk instead of a list written here, so this
  // test follows any change the login makes to it.
  CollectPaperFiles(folder, visited, files);
  ASSERT_EQ(files.size(), 3u);
  size_t at = 0;
  for (const std::string& file : files) {
    const size_t found = r.out.find(file + "\n", at);
    ASSERT_NE(found, std::string::npos) << file << "\n" << r.out;
    // The next search starts from this report, so a paper reported out of order is not found.
    at = found;
  }
  EXPECT_EQ(r.out.find("notes.txt"), std::string::npos);
  // Searched from the last paper's report onwards: the folder's summary must follow the papers.
  const size_t tail = r.out.find(folder + "/\n  3 of 3 paper files listed by the login\n", at);
  ASSERT_NE(tail, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  warning: listed twice or more under one name, \"M\":", tail),
            std::string::npos)
      << r.out;
  // A name listed once must not appear among the duplicates.
  EXPECT_EQ(r.out.find("\"N\":", tail), std::string::npos);
  // Two papers under one name are a warning, which leaves the status at 0 above and fails here
  // under --strict.
  EXPECT_EQ(RunTool(dir, {"--strict", folder}).status, 1);

  const std::string empty = dir / "empty";
  // Writing a text file is how the folder comes to exist; it holds nothing the login would list,
  // so the total is 0 of 0, and that is an error, not a warning.
  WriteFile(empty + "/readme.txt", "");
  r = RunTool(dir, {empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(empty + "/\n  0 of 0 paper files listed by the login\n  error: the login "
                               "lists no paper from this folder\n"),
            std::string::npos)
      << r.out;
}

// The order is written out by hand here, so a change in the login's walk shows up, which the test
// above, comparing with that walk, would let pass.
TEST(PaperCheckTool, AFolderIsReportedInTheLoginsOrder) {
  TempDir dir;
  const std::string folder = dir / "papers";
  // Written in neither the listed order nor byte order.
  const std::vector<std::string> order = {folder + "/P3.xml", folder + "/p1/a.xml",
                                          folder + "/p2.xml", folder + "/p10.xml"};
  // Creates p2, p10, P3 and then p1/a, so the order of creation cannot produce the expected one.
  // Byte order would not either: it puts p10 before p2.
  for (const size_t i : {2u, 3u, 0u, 1u}) WriteFile(order[i], Paper(Full()));
  const RunResult r = RunTool(dir, {folder});
  size_t at = 0;
  for (const std::string& path : order) {
    const size_t found = r.out.find(path + "\n", at);
    ASSERT_NE(found, std::string::npos) << path << "\n" << r.out;
    // Continues after the path just found, so every path has to come later in the output than the
    // one before.
    at = found + path.size();
  }
}

// The fingerprint of a seat's papers: what makes two seats' sets differ, and what does not.
TEST(PaperCheckTool, TheFingerprintChangesWithTheListedPapersOnly) {
  TempDir dir;
  const std::string one = Paper(Full());
  const std::string two = Paper(Full(), " major=\"N\" time=\"60\"");
  struct File {
    std::string name, content;
  };
  // Two papers the login lists and two files it does not: one without the .xml extension, one with
  // an empty major. The fingerprint may depend on the first two alone.
  const std::vector<File> base = {{"one.xml", one},
                                  {"deep/er/TWO.XML", two},
                                  {"notes.txt", "not a paper"},
                                  {"draft.xml", Paper(Full(), " major=\"\" time=\"60\"")}};
  // Returns what stands before the first space of the output. It also expects exactly two papers
  // to be counted, so it suits folders laid out like the base set; others call the tool directly.
  auto fingerprint = [&](const std::string& folder) {
    const RunResult r = RunTool(dir, {"--fingerprint", folder});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  2 papers\n"), std::string::npos) << r.out;
    return r.out.substr(0, r.out.find(' '));
  };
  auto lay = [&](const std::string& folder, std::vector<File> files) {
    for (const File& f : files) WriteFile(folder + "/" + f.name, f.content);
    return fingerprint(folder);
  };
  const std::string reference = lay(dir / "seat", base);
  // Four groups of four lower-case hex digits joined by hyphens, 19 characters. This also rules
  // out an empty or garbled result, which would make the comparisons below meaningless.
  EXPECT_TRUE(std::regex_match(reference, std::regex("[0-9a-f]{4}(-[0-9a-f]{4}){3}"))) << reference;

  std::string changed = one;
  // Adding 6 skips the searched text itself and lands on the first character of the first
  // problem's text. Flipping its lowest bit turns "p" into "q": the length stays the same and the
  // paper is still listed, so nothing but the content differs.
  changed[changed.find("text=\"") + 6] ^= 1;  // one byte of one paper
  struct Case {
    const char* what;
    std::vector<File> files;
    bool same;
  };
  // The last row swaps the contents of the two listed files: the names are the same and so is the
  // set of contents, yet the fingerprint must differ, so it has to tie each content to its name.
  const std::vector<Case> cases = {
      {"the same papers in another folder", base, true},
      {"written in another order", {base[3], base[2], base[1], base[0]}, true},
      {"a file the login does not list changed",
       {base[0], base[1], base[2], {"draft.xml", Paper(Full(), " time=\"90\"")}}, true},
      {"one byte of one paper", {{"one.xml", changed}, base[1], base[2], base[3]}, false},
      {"a paper under another name", {{"uno.xml", one}, base[1], base[2], base[3]}, false},
      {"another paper under the same name", {{"one.xml", two}, {"deep/er/TWO.XML", one}}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each set gets a fresh folder, so that no file from an earlier one is counted; other0 is used
    // again further down.
    const std::string folder = dir / ("other" + std::to_string(n++));
    EXPECT_EQ(lay(folder, c.files) == reference, c.same) << c.what;
  }
  EXPECT_EQ(fingerprint(dir / "seat" + "/"), reference) << "a trailing slash";

  // The path leads back up to seat/deep, which holds one listed paper. The helper above would fail
  // here because it expects two.
  const RunResult none = RunTool(dir, {"--fingerprint", dir / "seat/deep/er/.."});
  EXPECT_EQ(none.status, 0) << "a folder with one listed paper";
  // Fingerprinting takes one folder: a plain file, or two folders as in the next check, counts as
  // wrong usage and gives 2.
  EXPECT_EQ(RunTool(dir, {"--fingerprint", dir / "seat/notes.txt"}).status, 2);
  EXPECT_EQ(RunTool(dir, {"--fingerprint", dir / "seat", dir / "other0"}).status, 2);
  WriteFile(dir / "empty/readme.txt", "");
  // A folder without any listed paper is a proper argument but has nothing to fingerprint, hence 1
  // and not 2.
  EXPECT_EQ(RunTool(dir, {"--fingerprint", dir / "empty"}).status, 1);
}
