#include "xml/SafeXmlParser.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/Os.h"
#include "xml/AttributeBound.h"
#include "xml/HardenedXml.h"
#include "xml/XmlPtr.h"

namespace {

bool IsBlank(const xmlChar* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// The client's rules: entity declarations refused, nesting and attributes bounded, the
// parser's first error kept for the log and the operator.
hardened_xml::Rules ClientRules(int options) {
  hardened_xml::Rules rules;
  rules.options = XML_PARSE_NOBLANKS | options;
  rules.keepFirstError = true;
  return rules;
}

XmlParseResult ClientResult(hardened_xml::Outcome parsed) {
  XmlParseResult result;
  switch (parsed.refusal) {
    case hardened_xml::Refusal::kNone:
      DropBlankTextNodes(reinterpret_cast<xmlNode*>(parsed.doc.get()));
      result.doc = std::move(parsed.doc);
      break;
    case hardened_xml::Refusal::kNoParser:
      // The context is the parser's only allocation that can fail before it reads.
      result.parserFailed = true;
      result.failure = platform::E_OUTOFMEMORY;
      break;
    case hardened_xml::Refusal::kAttributes:
      result.refusal = TooManyAttributesRefusal();
      break;
    case hardened_xml::Refusal::kEntities:
      result.refusal = EntityRefusal();
      break;
    case hardened_xml::Refusal::kDepth:
      result.refusal = DepthRefusal();
      break;
    case hardened_xml::Refusal::kDoctype:
    case hardened_xml::Refusal::kNotWellFormed:
      result.refusal = parsed.firstError ? *parsed.firstError : std::string("not well-formed");
      break;
  }
  return result;
}

// The node after `node` in document order, below `root`; its children first when `descend`.
xmlNode* NextInWalk(xmlNode* node, xmlNode* root, bool descend) {
  if (descend && node->type == XML_ELEMENT_NODE && node->children) return node->children;
  while (node && node != root) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace

std::string FailureDescription(platform::HRESULT code) {
  std::string text = platform::SystemMessageText(code);
  if (!text.empty()) return text;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX",
                static_cast<unsigned long>(static_cast<uint32_t>(code)));
  return buffer;
}

std::string TooManyAttributesRefusal() {
  return "an element has more than " + std::to_string(kMaxXmlAttributes) + " attributes";
}
std::string EntityRefusal() { return "it declares entities"; }
std::string DepthRefusal() {
  return "it nests deeper than " + std::to_string(hardened_xml::kMaxDepth) + " levels";
}

void InitSafeXmlLibrary() { hardened_xml::InitLibrary(); }

void DropBlankTextNodes(xmlNode* root) {
  // Iterative: a large paper must not cost a deep recursion.
  xmlNode* node = root->children;
  while (node) {
    if (node->type == XML_TEXT_NODE && IsBlank(node->content)) {
      xmlNode* next = NextInWalk(node, root, false);
      xmlUnlinkNode(node);
      XmlNodePtr unlinked(node);
      node = next;
    } else {
      node = NextInWalk(node, root, true);
    }
  }
}

XmlParseResult ParseXmlFile(const std::string& path) {
  // XML_PARSE_HUGE lets a picture attribute of tens of megabytes through.
  // Only a regular file (links followed): a pipe or a device could hold start-up for ever.
  int fd = platform::OpenRegularFile(path);
  if (fd < 0) return {};
  XmlParseResult result =
      ClientResult(hardened_xml::ParseDescriptor(fd, path.c_str(), ClientRules(XML_PARSE_HUGE)));
  close(fd);
  return result;
}

XmlParseResult ParseXmlText(const std::string& utf8) {
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return {};
  return ClientResult(hardened_xml::ParseMemory(utf8, nullptr, "UTF-8",
                                                ClientRules(XML_PARSE_IGNORE_ENC)));
}
