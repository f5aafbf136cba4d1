// The shared hardened parse itself, under each user's rules: the refusal it names, the
// first error it keeps, the tree it builds, a context reused across refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <string>

#include "support/TestFiles.h"
#include "xml/HardenedXml.h"
#include "xml/XmlPtr.h"

using namespace testing_support;
using hardened_xml::Refusal;

namespace {

// The innermost element is empty, so Nested(2) gives <a><a></a></a>: two elements, one level below
// the root.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// The names are numbered because a repeated attribute name is a well-formedness error, which would
// hide the count under test. WithAttributes(2) gives <r a0="v" a1="v"/>.
std::string WithAttributes(int count) {
  std::string s = "<r";
  for (int i = 0; i < count; ++i) s += " a" + std::to_string(i) + "=\"v\"";
  return s + "/>";
}

// The rules each user of the parse gives it.
hardened_xml::Rules Client() {
  hardened_xml::Rules rules;
  // XML_PARSE_HUGE lifts libxml2's own nesting limit, so with these rules it is kMaxDepth that
  // refuses a deep document, as kDepth.
  rules.options = XML_PARSE_NOBLANKS | XML_PARSE_HUGE;
  rules.keepFirstError = true;
  return rules;
}
// The same parser options as Client, but only the document element is built and keepFirstError is
// left unset. The depth and attribute bounds still hold for this smaller tree, as the rows below
// check.
hardened_xml::Rules Probe() {
  hardened_xml::Rules rules;
  rules.options = XML_PARSE_NOBLANKS | XML_PARSE_HUGE;
  rules.tree = hardened_xml::Tree::kDocumentElementOnly;
  return rules;
}
hardened_xml::Rules Server() {
  hardened_xml::Rules rules;
  // Without XML_PARSE_HUGE the library's own nesting limit applies, and a document too deep for it
  // comes back as kNotWellFormed instead of kDepth.
  rules.options = XML_PARSE_NODICT;
  rules.refuseDoctype = true;
  rules.boundAttributes = false;
  return rules;
}

}  // namespace

// The rows sit on both sides of each bound. Nested(kMaxDepth + 1) passes and one more is refused,
// so the root may have kMaxDepth levels below it; 64 attributes pass and 65 are refused unless
// boundAttributes is false. Where a DOCTYPE is refused, kDoctype takes precedence over the
// entities declared inside it.
TEST(HardenedXml, EachRefusalIsNamedWithTheFirstErrorKeptWhereAsked) {
  TempDir dir;
  // The target of the external entities really exists, so a refusal cannot be put down to a
  // missing file.
  WriteFile(dir / "secret.txt", "secret");
  const std::string secret = "file://" + dir.Path() + "/secret.txt";
  struct Row {
    const char* name;
    std::string xml;
    hardened_xml::Rules rules;
    Refusal refusal;
    const char* firstError;  // the start of the kept error; null: none kept
  } rows[] = {
      {"plain", "<r a=\"1\"><b/></r>", Client(), Refusal::kNone, nullptr},
      {"internal entity", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", Client(),
       Refusal::kEntities, nullptr},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + "\">]><r>&x;</r>",
       Client(), Refusal::kEntities, nullptr},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><r/>",
       Probe(), Refusal::kEntities, nullptr},
      {"DOCTYPE alone, allowed", "<!DOCTYPE r><r/>", Client(), Refusal::kNone, nullptr},
      {"DOCTYPE alone, refused", "<!DOCTYPE r><r/>", Server(), Refusal::kDoctype, nullptr},
      {"DOCTYPE with entities, refused before them",
       "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", Server(), Refusal::kDoctype, nullptr},
      {"external DTD, refused", "<!DOCTYPE r SYSTEM \"" + secret + "\"><r/>", Server(),
       Refusal::kDoctype, nullptr},
      {"nesting at the bound", Nested(hardened_xml::kMaxDepth + 1), Client(), Refusal::kNone,
       nullptr},
      {"nesting past the bound", Nested(hardened_xml::kMaxDepth + 2), Client(), Refusal::kDepth,
       nullptr},
      {"nesting past the bound, document element only", Nested(hardened_xml::kMaxDepth + 2),
       Probe(), Refusal::kDepth, nullptr},
      {"nesting past the library's own limit without large values",
       Nested(hardened_xml::kMaxDepth + 2), Server(), Refusal::kNotWellFormed, nullptr},
      {"64 attributes", WithAttributes(64), Client(), Refusal::kNone, nullptr},
      {"65 attributes", WithAttributes(65), Client(), Refusal::kAttributes, nullptr},
      {"65 attributes, document element only", WithAttributes(65), Probe(),
       Refusal::kAttributes, nullptr},
      {"65 attributes, left to the library", WithAttributes(65), Server(), Refusal::kNone,
       nullptr},
      {"mismatched tag", "<r>\n<a>\n</r>", Client(), Refusal::kNotWellFormed, "line 3: "},
      {"mismatched tag, no error kept", "<r>\n<a>\n</r>", Probe(), Refusal::kNotWellFormed,
       nullptr},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><r/>", Client(),
       Refusal::kNotWellFormed, "line 1: "},
      {"empty", "", Client(), Refusal::kNotWellFormed, nullptr},
  };
  for (const Row& row : rows) {
    // Both ways in must give the same outcome for the same text, so every row runs once from
    // memory and once through a descriptor.
    for (bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (fromFile ? ", from a file" : ", from memory"));
      hardened_xml::Outcome parsed;
      if (fromFile) {
        WriteFile(dir / "t.xml", row.xml);
        const int fd = open((dir / "t.xml").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        parsed = hardened_xml::ParseDescriptor(fd, (dir / "t.xml").c_str(), row.rules);
        // The descriptor is closed before the outcome is examined; the checks below need only what
        // the parse returned.
        close(fd);
      } else {
        parsed = hardened_xml::ParseMemory(row.xml, nullptr, nullptr, row.rules);
      }
      EXPECT_EQ(parsed.refusal, row.refusal);
      // A document is handed out exactly when nothing was refused, so a caller may test either
      // one.
      EXPECT_EQ(parsed.doc != nullptr, row.refusal == Refusal::kNone);
      // Three cases: a given prefix must match, rules that keep no error must leave it unset, and
      // a null under rules that do keep one, as in the "empty" row, leaves the text unchecked.
      if (row.firstError) {
        ASSERT_TRUE(parsed.firstError.has_value());
        EXPECT_EQ(parsed.firstError->rfind(row.firstError, 0), 0u) << *parsed.firstError;
        // libxml2 ends its messages with a newline; the kept error must be a single line without
        // it.
        EXPECT_EQ(parsed.firstError->find('\n'), std::string::npos) << *parsed.firstError;
      } else if (!row.rules.keepFirstError) {
        EXPECT_FALSE(parsed.firstError.has_value());
      }
    }
  }
}

TEST(HardenedXml, NothingOutsideTheTextIsEverLoaded) {
  TempDir dir;
  WriteFile(dir / "secret.dtd", "<!ENTITY x \"secret\">");
  // Must come before the loads below, which go straight to libxml2's process-wide entity loader
  // with no Rules involved.
  hardened_xml::InitLibrary();
  const XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  ASSERT_NE(ctxt, nullptr);
  for (const std::string& url :
       {std::string(dir / "secret.dtd"), "file://" + dir / "secret.dtd", std::string("http://127.0.0.1:9/x")}) {
    // The DTD exists on disk, so null for its plain path and its file URL means the loader
    // declined it, not that it was absent.
    EXPECT_EQ(xmlLoadExternalEntity(url.c_str(), nullptr, ctxt.get()), nullptr) << url;
  }
}

// The input has a comment before the root and an element with text and a processing instruction
// inside it, so each kind of node that should be dropped is present.
TEST(HardenedXml, DocumentElementOnlyKeepsItsAttributesAndNothingBelow) {
  const hardened_xml::Outcome parsed = hardened_xml::ParseMemory(
      "<?xml version=\"1.0\"?><!-- c --><Root major=\"M\" time=\"9\"><P text=\"t\">x</P><?pi?></Root>",
      "paper.xml", nullptr, Probe());
  ASSERT_EQ(parsed.refusal, Refusal::kNone);
  xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "Root");
  EXPECT_EQ(TakeXmlString(xmlGetProp(root, reinterpret_cast<const xmlChar*>("major"))), "M");
  // Null children covers both <P> and the processing instruction; the null prev below covers the
  // leading comment.
  EXPECT_EQ(root->children, nullptr);
  EXPECT_EQ(root->next, nullptr);
  EXPECT_EQ(root->prev, nullptr);
}

TEST(HardenedXml, AContextKeptForManyParsesRecoversFromEveryRefusal) {
  // As the server keeps one per thread: each refusal stops the parser part way.
  const XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  ASSERT_NE(ctxt, nullptr);
  // One set of rules and one context serve all the steps, so anything a refusal leaves behind
  // would show in the step after it.
  const hardened_xml::Rules rules = Server();
  const struct {
    const char* xml;
    Refusal refusal;
    const char* qid;  // of the parsed request
  } sequence[] = {
      {"<Result method=\"down\" qid=\"1\"/>", Refusal::kNone, "1"},
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", Refusal::kDoctype, nullptr},
      {"<Result method=\"down\" qid=\"2\"/>", Refusal::kNone, "2"},
      {"<Result", Refusal::kNotWellFormed, nullptr},
      {"<Result method=\"up\" qid=\"3\"/>", Refusal::kNone, "3"},
  };
  // Each refusal is followed by a good request. The qid differs every time, so a tree left over
  // from an earlier step could not pass: after the DOCTYPE refusal "2" must be read, and after the
  // cut-off "<Result" it must be "3".
  for (const auto& step : sequence) {
    const hardened_xml::Outcome parsed =
        hardened_xml::ParseMemory(step.xml, nullptr, nullptr, rules, ctxt.get());
    EXPECT_EQ(parsed.refusal, step.refusal) << step.xml;
    // An assertion, not an expectation, because the root is read from the document just below.
    ASSERT_EQ(parsed.doc != nullptr, step.qid != nullptr) << step.xml;
    if (step.qid) {
      EXPECT_EQ(TakeXmlString(xmlGetProp(xmlDocGetRootElement(parsed.doc.get()),
                                         reinterpret_cast<const xmlChar*>("qid"))),
                step.qid);
    }
  }
}
