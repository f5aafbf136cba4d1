// The client's parse of untrusted XML, through the shared hardened parse (xml/HardenedXml.h):
// no network, no external entity or DTD ever loaded, no entity declarations accepted
// (papers, replies and settings never need them), nesting and the attributes of one element
// bounded. Text nodes of white space only are dropped, as the cursor's callers expect.
#pragma once
#include <string>

#include "platform/Types.h"
#include "xml/XmlCursor.h"

struct XmlParseResult {
  XmlDocumentPtr doc;       // null when the text was refused
  bool parserFailed = false;  // the parser itself could not run
  platform::HRESULT failure = platform::S_OK;  // why it could not, when parserFailed
  // Why the text was refused, in plain words: a limit, or the parser's first error
  // ("line N: ...").
  std::string refusal;
};

// The refusals for the limits, as they are logged and reported.
std::string TooManyAttributesRefusal();
std::string EntityRefusal();
std::string DepthRefusal();

// The description of a failure code for the log: the system's text, or "Unknown error
// 0x%0lX" where the system has none.
std::string FailureDescription(platform::HRESULT code);

// A file, decoded by its own declaration. Large attribute values (pictures) are allowed.
XmlParseResult ParseXmlFile(const std::string& path);
// UTF-8 text, parsed as what it is whatever its declaration names; the library's size
// limits stand.
XmlParseResult ParseXmlText(const std::string& utf8);

// Removes the text children made of white space only, in the whole tree below `node`.
void DropBlankTextNodes(xmlNode* node);
