// The one parse of untrusted XML, linked by the client, the paper check and the commentary
// server: no network, nothing outside the text ever read (no DTD, no external entity), no
// entity declaration accepted, nesting bounded, the attributes of one element bounded before
// the library sees its start tag, and the parser's first error kept for the operator.
// It uses libxml2 alone and its texts are ASCII, so every program may link it.
#pragma once
#include <libxml/parser.h>

#include <optional>
#include <string>
#include <string_view>

#include "xml/XmlPtr.h"

namespace hardened_xml {

// Nesting deeper than this is refused.
constexpr int kMaxDepth = 256;

// Starts the library once for the process with its deny-all external entity loader: nothing
// outside a document is ever read, not a DTD, not an entity, not over the net.
void InitLibrary();

enum class Refusal {
  kNone,           // parsed
  kNoParser,       // no parser could be made (out of memory)
  kNotWellFormed,  // the parser's own error
  kDoctype,        // a document type declaration, where the rules refuse any
  kEntities,       // an entity declaration
  kDepth,          // nesting deeper than kMaxDepth
  kAttributes,     // an element with more than kMaxXmlAttributes attributes
};

// What a document is parsed into.
enum class Tree {
  kWhole,
  // Only the document element and its attributes; the rest is parsed, checked and dropped.
  kDocumentElementOnly,
};

struct Rules {
  // libxml2 options on top of XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING.
  int options = 0;
  // Stop at a document type declaration, before anything in it is read.
  bool refuseDoctype = false;
  // Count the attributes of each element before parsing.
  bool boundAttributes = true;
  // Keep the parser's first error, also one raised outside the parser (a failed conversion).
  bool keepFirstError = false;
  Tree tree = Tree::kWhole;
};

struct Outcome {
  XmlDocPtr doc;  // null unless refusal is kNone
  Refusal refusal = Refusal::kNone;
  // With keepFirstError, the first error, "line N: message" (the message alone where the
  // parser gives no line); unset when the parser reported none.
  std::optional<std::string> firstError;
};

// Text in memory (at most INT_MAX bytes), `url` naming it, `encoding` overriding its
// declaration when given. `reuse`, when given, is a parser context kept by the caller for
// many parses (a fresh one each time otherwise).
Outcome ParseMemory(std::string_view text, const char* url, const char* encoding,
                    const Rules& rules, xmlParserCtxtPtr reuse = nullptr);
// An open file from its start, read through its descriptor (the external entity loader, which
// refuses everything, is not asked for the document itself); the caller closes it.
Outcome ParseDescriptor(int fd, const char* url, const Rules& rules);

}  // namespace hardened_xml
