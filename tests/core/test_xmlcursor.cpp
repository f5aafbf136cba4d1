/*
 * Drives XmlCursor from outside: loading from files and text, moving by path or sibling by
 * sibling, reading and writing attributes, building messages, and the limits a document must meet
 * to be accepted. A load leaves the context node as it was, empty on a new cursor, so a test moves
 * before it reads. Copies share one document but hold their own positions, which lets a test write
 * through one cursor and read through another. Files go into a TempDir, and LogCapture gives back
 * what a refused load or failed move logged.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <iterator>

#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "xml/XmlCursor.h"

using namespace testing_support;

namespace {

// The line breaks and indentation between elements are blank text that the load drops, so Root has
// one child and SingAsk three: p1, the comment and p2. The counts and sibling steps in the tests
// rest on this.
const char kPaper[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Root major=\"M\">\n"
    "  <SingAsk>\n"
    "    <P text=\"p1\"><A><O text=\"a\"/><O text=\"b\"/></A></P>\n"
    "    <!-- a comment counts -->\n"
    "    <P text=\"p2\"/>\n"
    "  </SingAsk>\n"
    "</Root>\n";

// Uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failed load the caller still gets a cursor, and its context node is empty either
// way.
XmlCursor Loaded(const std::string& xml) {
  XmlCursor c;
  EXPECT_TRUE(c.LoadFromXML(xml));
  return c;
}

}  // namespace

// Reads on a cursor without document or node give 0, false or empty text. Moves and writes in that
// state raise instead, as OperationsWithoutDocumentOrNodeRaise checks.
TEST(XmlCursor, NewCursorReadsEmpty) {
  XmlCursor c;
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.GetAttr("x"), "");
  EXPECT_FALSE(c.HasAttr("x"));
  EXPECT_EQ(c.GetNodeXml(), "");
  EXPECT_EQ(c.GetXml(), "");
  EXPECT_FALSE(c.GetNode());
}

TEST(XmlCursor, LoadThenMoveAndCountChildrenOfEveryKind) {
  TempDir dir;
  WriteFile(dir / "p.xml", kPaper);
  XmlCursor c;
  ASSERT_TRUE(c.LoadFromFile(dir / "p.xml"));
  EXPECT_EQ(c.GetCount(), 0);  // no move yet: the context node is still empty
  ASSERT_TRUE(c.MoveTo("/Root"));
  EXPECT_EQ(c.GetCount(), 1);  // blank text dropped
  EXPECT_EQ(c.GetAttr("major"), "M");
  ASSERT_TRUE(c.MoveTo("/Root/SingAsk"));
  EXPECT_EQ(c.GetCount(), 3);  // two problems and the comment
  ASSERT_TRUE(c.MoveToFirstChild());
  EXPECT_EQ(c.GetAttr("text"), "p1");
  EXPECT_FALSE(c.HasPrev());
  ASSERT_TRUE(c.MoveToNext());  // the comment
  // A comment node has no attributes; reading one there gives empty text and does not raise.
  EXPECT_EQ(c.GetAttr("text"), "");
  ASSERT_TRUE(c.MoveToNext());
  EXPECT_EQ(c.GetAttr("text"), "p2");
  EXPECT_FALSE(c.MoveToNext());
  EXPECT_EQ(c.GetAttr("text"), "p2");  // nothing moved
  // p2 has no children, so this fails and the cursor stays on p2. The MoveToFirst that follows
  // depends on that, going back from p2 to its first sibling, p1.
  EXPECT_FALSE(c.MoveToFirstChild());
  ASSERT_TRUE(c.MoveToFirst());
  EXPECT_EQ(c.GetAttr("text"), "p1");
  EXPECT_FALSE(c.MoveToPrev());
  ASSERT_TRUE(c.MoveToLast());
  EXPECT_EQ(c.GetAttr("text"), "p2");
}

TEST(XmlCursor, FailedMoveLogsThePathAndMovesNothing) {
  LogCapture log;
  XmlCursor c = Loaded(kPaper);
  ASSERT_TRUE(c.MoveTo("/Root/SingAsk"));
  EXPECT_FALSE(c.MoveTo("/Root/MulAsk"));
  // Three children means the cursor still stands on SingAsk after the failed move.
  EXPECT_EQ(c.GetCount(), 3);
  EXPECT_TRUE(c.HasNext() == false);
  std::string text = log.Text();
  // Only the start and the end of the message are compared; what stands between the parentheses is
  // left open.
  EXPECT_EQ(text.substr(0, 10), "XmlCursor(");
  EXPECT_EQ(text.substr(text.size() - std::string("):没有找到节点/Root/MulAsk").size()),
            "):没有找到节点/Root/MulAsk");
}

TEST(XmlCursor, PathsSelectTheFirstMatchInDocumentOrder) {
  // The first S is empty, so the match for /Root/S/P lies in the second one: a path is tried
  // through every S, not just the first. /Root/P fails because P is no direct child of Root.
  XmlCursor c = Loaded("<Root><S/><S><P id=\"2\"/></S><S><P id=\"3\"/></S></Root>");
  ASSERT_TRUE(c.MoveTo("/Root/S/P"));
  EXPECT_EQ(c.GetAttr("id"), "2");
  EXPECT_FALSE(c.MoveTo("/Other"));
  EXPECT_FALSE(c.MoveTo("/Root/P"));
  ASSERT_TRUE(c.MoveTo("/"));
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_FALSE(c.MoveToFirst());  // the document node has no parent
}

TEST(XmlCursor, AttrBoolReadsOnlyOneAsSet) {
  XmlCursor c = Loaded("<R a=\"1\" b=\"TRUE\" c=\"\" d=\"0\"/>");
  ASSERT_TRUE(c.MoveToRoot());
  struct Row {
    const char* name;
    bool result, value;
  } rows[] = {{"a", true, true}, {"b", true, false}, {"c", false, true}, {"x", false, true},
              {"d", true, false}};
  // value starts as true so that the rows expecting false and true show the output left untouched
  // when the attribute is empty or absent. "TRUE" counts as present but not set, since only "1"
  // sets the flag.
  for (const Row& row : rows) {
    bool value = true;
    EXPECT_EQ(c.GetAttrBool(row.name, value), row.result) << row.name;
    EXPECT_EQ(value, row.value) << row.name;
  }
}

TEST(XmlCursor, NodeRefsStepAndReadFlagsAsTheCursorDoes) {
  // Every kind of value a flag may hold, nodes without attributes, and a non-ASCII name.
  XmlCursor c = Loaded(
      "<R><E do=\"1\"/><E do=\"0\"/><E do=\"\"/><E do=\"TRUE\"/><E do=\" 1\"/><E do=\"1 \"/>"
      "<E do=\"&#49;\"/><E do=\"&#49;&#49;\"/><E/><!-- c -->text<E 标记=\"1\" do=\"1\"><E/></E></R>");
  ASSERT_TRUE(c.MoveToRoot());
  // One row per child of R, in order; the first column is for do, the second for 标记. The seventh
  // child is true because &#49; is the character 1, while the eighth holds "11" and is false.
  const bool expected[][2] = {{true, false},  {false, false}, {false, false}, {false, false},
                              {false, false}, {false, false}, {true, false},  {false, false},
                              {false, false}, {false, false}, {false, false}, {true, true}};
  XmlCursor walker = c;
  ASSERT_TRUE(walker.MoveToFirstChild());
  XmlNodeRef ref = c.Ref().FirstChild();
  size_t steps = 0;
  // Both walks step in the same expression. At the last child MoveToNext fails and leaves walker
  // there, while ref becomes empty, so the loop ends with steps at 12 and ref false.
  for (bool more = true; more; more = walker.MoveToNext(), ref = ref.Next(), ++steps) {
    ASSERT_TRUE(ref) << steps;
    ASSERT_LT(steps, std::size(expected));
    const char* names[] = {"do", "标记"};
    for (int n = 0; n < 2; ++n) {
      bool value = false;
      const bool cursor = walker.GetAttrBool(names[n], value) && value;
      EXPECT_EQ(cursor, expected[steps][n]) << steps << " " << n;
      EXPECT_EQ(ref.IsFlagSet(names[n]), cursor) << steps << " " << n;
    }
    // The last E alone has both a child and the attribute 标记, so HasAttr serves as the expected
    // answer for FirstChild.
    EXPECT_EQ(static_cast<bool>(ref.FirstChild()), walker.HasAttr("标记")) << steps;
  }
  EXPECT_EQ(steps, std::size(expected));
  EXPECT_FALSE(ref);
  EXPECT_FALSE(ref.Next());
  EXPECT_FALSE(ref.FirstChild().IsFlagSet("do"));
  EXPECT_FALSE(XmlCursor().Ref());
}

TEST(XmlCursor, SetAttrReplacesOrAddsAndCopiesShareTheDocument) {
  XmlCursor a = Loaded("<R><E check=\"x\"/><F/></R>");
  ASSERT_TRUE(a.MoveTo("/R/E"));
  XmlCursor b = a;
  // Only 1 counts as set: 2 and -1 are written as not set. The last argument picks the spelling,
  // "1" and "0" when true, "TRUE" and "FALSE" when false.
  ASSERT_TRUE(b.SetAttrBool("check", 1, true));
  EXPECT_EQ(a.GetAttr("check"), "1");
  b.SetAttrBool("check", 2, true);
  EXPECT_EQ(a.GetAttr("check"), "0");
  b.SetAttrBool("flag", 1, false);
  EXPECT_EQ(a.GetAttr("flag"), "TRUE");
  b.SetAttrBool("flag", -1, false);
  EXPECT_EQ(a.GetAttr("flag"), "FALSE");
  EXPECT_EQ(a.GetNodeXml(), "<E check=\"0\" flag=\"FALSE\"/>");
  ASSERT_TRUE(b.MoveToNext());  // the copy moves on its own
  EXPECT_EQ(a.GetNodeXml(), "<E check=\"0\" flag=\"FALSE\"/>");
  EXPECT_FALSE(a.GetNode() == b.GetNode());
  b.MoveToPrev();
  EXPECT_TRUE(a.GetNode() == b.GetNode());
  // The cursor must not lose its document or node when source and target are the same object.
  a = a;  // self-assignment changes nothing
  EXPECT_EQ(a.GetAttr("check"), "0");
}

TEST(XmlCursor, BuiltMessageHasDeclarationThenOneElement) {
  XmlCursor c;
  c.Create();
  c.AddDeclaration();
  // CreateRoot leaves the cursor on the new element, so the SetAttr calls after it need no move.
  c.CreateRoot("Result");
  c.SetAttr("method", "down");
  c.SetAttr("un", "张三");
  std::string xml = c.GetXml();
  // With position 0, rfind can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(xml.rfind("<?xml ", 0), 0u) << xml;
  EXPECT_NE(xml.find("<Result method=\"down\" un=\"张三\"/>"), std::string::npos) << xml;
  // It parses back as what it is, its UTF-8 declaration notwithstanding.
  XmlCursor back;
  ASSERT_TRUE(back.LoadFromXML(xml));
  ASSERT_TRUE(back.MoveTo("/Result"));
  EXPECT_EQ(back.GetAttr("un"), "张三");
}

TEST(XmlCursor, AppendElementWithTextIsEscapedContent) {
  XmlCursor c;
  c.Create();
  c.CreateRoot("R");
  EXPECT_TRUE(c.AppendElement("/R", "T", std::string("<b>&")));
  // A parent path that matches nothing gives false; a cursor without a document raises.
  EXPECT_FALSE(c.AppendElement("/None", "T"));
  EXPECT_NE(c.GetXml().find("<T>&lt;b&gt;&amp;</T>"), std::string::npos);
}

TEST(XmlCursor, OperationsWithoutDocumentOrNodeRaise) {
  XmlCursor empty;
  EXPECT_THROW(empty.MoveTo("/R"), XmlException);
  EXPECT_THROW(empty.MoveToRoot(), XmlException);
  EXPECT_THROW(empty.MoveToNext(), XmlException);
  EXPECT_THROW(empty.HasNext(), XmlException);
  EXPECT_THROW(empty.SetAttr("a", "b"), XmlException);
  EXPECT_THROW(empty.AddDeclaration(), XmlException);
  EXPECT_THROW(empty.AppendElement("/", "R"), XmlException);
  XmlCursor doc = Loaded("<R/>");
  ASSERT_TRUE(doc.MoveTo("/"));
  // Written as try and catch, not EXPECT_THROW, so that the exception's code can be checked too.
  try {
    doc.SetAttr("a", "b");  // the document node has no attribute collection
    FAIL();
  } catch (const XmlException& e) {
    EXPECT_LT(e.Code(), 0);
  }
  EXPECT_NO_THROW(doc.GetAttr("a"));
  EXPECT_FALSE(doc.MoveToRoot() == false);
}

TEST(XmlCursor, LoadKeepsContextOfOldDocumentAndCopiesKeepTheirs) {
  XmlCursor a = Loaded("<R v=\"old\"/>");
  ASSERT_TRUE(a.MoveToRoot());
  XmlCursor copy = a;
  // The new document replaces the old one for later moves, but the context node still belongs to
  // the old one, which must therefore stay alive until MoveToRoot leaves it.
  ASSERT_TRUE(a.LoadFromXML("<R v=\"new\"/>"));
  EXPECT_EQ(a.GetAttr("v"), "old");  // context node as it was
  EXPECT_EQ(copy.GetAttr("v"), "old");
  ASSERT_TRUE(a.MoveToRoot());
  EXPECT_EQ(a.GetAttr("v"), "new");
}

TEST(XmlCursor, AttachTakesADocument) {
  XmlCursor c(XmlCursor::ParseDocument("<Result result=\"1\"><c/></Result>"));
  EXPECT_EQ(c.GetCount(), 0);  // context empty after attach
  ASSERT_TRUE(c.MoveTo("/Result"));
  EXPECT_EQ(c.GetCount(), 1);
  XmlCursor none(XmlCursor::ParseDocument("not xml"));
  EXPECT_EQ(none.GetXml(), "");
}

TEST(XmlCursor, FilesAreDecodedByTheirDeclaration) {
  TempDir dir;
  // "考试" in GBK, GB2312 and GB18030 is the same bytes; UTF-8 differs.
  struct Row {
    const char* encoding;
    std::string bytes;
  } rows[] = {{"GBK", "\xBF\xBC\xCA\xD4"}, {"GB2312", "\xBF\xBC\xCA\xD4"},
              {"GB18030", "\xBF\xBC\xCA\xD4"}, {"UTF-8", "\xE8\x80\x83\xE8\xAF\x95"}};
  for (const Row& row : rows) {
    WriteFile(dir / "f.xml", std::string("<?xml version=\"1.0\" encoding=\"") + row.encoding +
                                 "\"?><R t=\"" + row.bytes + "\"/>");
    XmlCursor c;
    ASSERT_TRUE(c.LoadFromFile(dir / "f.xml")) << row.encoding;
    ASSERT_TRUE(c.MoveToRoot());
    // Whatever the file's encoding, the value comes out as the same UTF-8 text.
    EXPECT_EQ(c.GetAttr("t"), "考试") << row.encoding;
  }
}

TEST(XmlCursor, BadFilesGiveFalseAndLoadFromXmlLogs) {
  TempDir dir;
  const std::string cases[] = {"", "not xml", "<R>", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><R/>",
                               std::string("<R t=\"\xFF\xFE\"/>"), "<R><A></R>"};
  for (const std::string& content : cases) {
    WriteFile(dir / "bad.xml", content);
    XmlCursor c;
    EXPECT_FALSE(c.LoadFromFile(dir / "bad.xml")) << content;
    EXPECT_EQ(c.GetCount(), 0);
    LogCapture log;
    // The first three characters are never a whole document, so each case is malformed as text
    // too, even those whose fault as a file lies in the encoding name or in later bytes.
    EXPECT_FALSE(c.LoadFromXML(content == "" ? std::string(" ") : content.substr(0, 3))) << content;
    EXPECT_TRUE(log.Contains("):LoadFromXML Return FALSE; \n")) << content;
  }
  XmlCursor c;
  EXPECT_FALSE(c.LoadFromFile(dir / "missing.xml"));
}

namespace {

std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// Each level names the one below ten times, so l9 stands for 10^9 copies of the 15 characters of
// l0, about 15 billion characters from a very short document.
std::string Laughs(bool inAttribute) {
  std::string s = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lollollollollol\">";
  for (int i = 1; i <= 9; ++i)
    s += "<!ENTITY l" + std::to_string(i) + " \"" +
         [&] {
           std::string refs;
           for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
           return refs;
         }() +
         "\">";
  s += "]>";
  s += inAttribute ? "<r a=\"&l9;\"/>" : "<r>&l9;</r>";
  return s;
}

// No nesting here: 20,000 references to one entity of 100,000 characters make 2 billion characters
// from about 160 KB, so a bound on entity depth alone would not stop it.
std::string Quadratic() {
  std::string big(100000, 'x');
  std::string s = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"" + big + "\">]><r>";
  for (int i = 0; i < 20000; ++i) s += "&e;";
  return s + "</r>";
}

// On Linux this is the peak in kilobytes. It never falls, so a difference of two readings shows
// how far the peak rose in between.
long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(XmlCursor, HostileDocumentsAreRefusedQuicklyThroughBothLoads) {
  TempDir dir;
  WriteFile(dir / "secret.txt", "secret");
  struct Row {
    const char* name;
    std::string xml;
  } rows[] = {
      {"billion laughs in an element", Laughs(false)},
      {"billion laughs in an attribute", Laughs(true)},
      {"quadratic blow-up", Quadratic()},
      {"external entity over file", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                                        dir.Path() + "/secret.txt\">]><r>&x;</r>"},
      {"external entity over http",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>"},
      {"parameter entity", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" +
                               dir.Path() + "/secret.txt\"> %p;]><r/>"},
      {"nesting deeper than 256", Nested(300)},
      {"invalid bytes", std::string("<r>\xC0\xAF\x80</r>")},
  };
  // Taken after the rows are built, so their own strings are already counted.
  long rssBefore = MaxRssKb();
  for (const Row& row : rows) {
    WriteFile(dir / "hostile.xml", row.xml);
    // The clock starts after the file is written and covers both loads of the row.
    auto start = std::chrono::steady_clock::now();
    XmlCursor c;
    EXPECT_FALSE(c.LoadFromFile(dir / "hostile.xml")) << row.name;
    // LoadFromXML takes code-page text; invalid bytes become U+FFFD there, so that row is
    // only a file case.
    if (std::string(row.name) != "invalid bytes") {
      LogCapture log;
      EXPECT_FALSE(c.LoadFromXML(row.xml)) << row.name;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0) << row.name;
    // The word stands only in secret.txt, so finding it here would mean that an external entity
    // had been read.
    EXPECT_EQ(c.GetXml().find("secret"), std::string::npos) << row.name;
  }
  EXPECT_LT(MaxRssKb() - rssBefore, 200 * 1024) << "hostile documents used large memory";
}

// One element with `count` attributes, in UTF-8.
std::string WithAttributes(int count) {
  std::string root = "<Root";
  for (int i = 0; i < count; ++i) root += " a" + std::to_string(i) + "=\"v>\"";
  // The comment, the CDATA section and the ">" inside each value look like markup to a simple
  // scan. Counting must skip them, or the 64 and 65 cases would come out wrong.
  return "<?xml version=\"1.0\"?>\n<!-- <x a b c> --><Root2><![CDATA[<y a b>]]>" + root + "/></Root2>";
}

// The same text in UTF-16, little-endian with its byte order mark.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  // Puts a zero byte after each character, low byte first; this is right for ASCII input only.
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(XmlCursor, AnElementWithMoreAttributesThanTheBoundIsRefusedBeforeParsing) {
  TempDir dir;
  // In the UTF-16 rows, substr(22) cuts off the first declaration, 21 characters and a line break,
  // so that the one naming UTF-16 takes its place.
  struct Row {
    const char* name;
    std::string file;
    bool loads;
  } rows[] = {
      {"64 attributes", WithAttributes(64), true},
      {"65 attributes", WithAttributes(65), false},
      {"200,000 attributes", WithAttributes(200000), false},
      {"UTF-16 with 64 attributes",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + WithAttributes(64).substr(22)), true},
      {"UTF-16 with 65 attributes",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + WithAttributes(65).substr(22)), false},
  };
  for (const Row& row : rows) {
    WriteFile(dir / "p.xml", row.file);
    LogCapture log;
    XmlCursor c;
    EXPECT_EQ(c.LoadFromFile(dir / "p.xml"), row.loads) << row.name;
    // The message must be in the log exactly when the row is refused, so a refusal for another
    // reason fails the test.
    EXPECT_EQ(log.Text().find("XML refused: an element has more than 64 attributes") != std::string::npos,
              !row.loads)
        << row.name << ": " << log.Text();
    if (row.loads) {
      EXPECT_TRUE(c.MoveTo("/Root2/Root")) << row.name;
      EXPECT_EQ(c.GetAttr("a63"), "v>") << row.name;
    }
  }
  // Text given to the cursor is bounded the same way.
  XmlCursor c;
  LogCapture log;
  EXPECT_TRUE(c.LoadFromXML(WithAttributes(64)));
  EXPECT_FALSE(c.LoadFromXML(WithAttributes(65)));
  EXPECT_NE(log.Text().find("XML refused: an element has more than 64 attributes"), std::string::npos);
}

TEST(XmlCursor, NestingUpToTheLimitStillLoads) {
  XmlCursor c;
  // 200 levels load here, while the 300 of the refusal test do not.
  EXPECT_TRUE(c.LoadFromXML(Nested(200)));
}

TEST(XmlCursor, LargePictureAttributeLoadsFromFile) {
  TempDir dir;
  // 30 MiB is above libxml2's default limit of ten million bytes for one value, so the load has to
  // accept more than the parser does by default.
  std::string picture(30 * 1024 * 1024, 'A');
  WriteFile(dir / "big.xml", "<Root><SingAsk><P><A image0=\"" + picture + "\"><O/></A></P></SingAsk></Root>");
  XmlCursor c;
  ASSERT_TRUE(c.LoadFromFile(dir / "big.xml"));
  ASSERT_TRUE(c.MoveTo("/Root/SingAsk/P/A"));
  // Comparing sizes keeps a failure from printing the whole picture.
  EXPECT_EQ(c.GetAttr("image0").size(), picture.size());
}
