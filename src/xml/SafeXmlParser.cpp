#include "xml/SafeXmlParser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>

#include "platform/Os.h"
#include "xml/AttributeBound.h"

namespace {

struct ParseGuard {
  bool refused = false;
  std::string refusal;
  bool errorSeen = false;
  std::string firstError;
};

xmlParserInputPtr DenyExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// The parse under way on this thread (the context's user fields are reset by the reader).
thread_local ParseGuard* tCurrentGuard = nullptr;

void Refuse(xmlParserCtxtPtr ctxt, const std::string& why) {
  if (tCurrentGuard && !tCurrentGuard->refused) {
    tCurrentGuard->refused = true;
    tCurrentGuard->refusal = why;
  }
  xmlStopParser(ctxt);
}

// The parser's first error, kept as the reason for a text that is not well-formed.
void KeepFirstError(void*, xmlErrorPtr error) {
  ParseGuard* guard = tCurrentGuard;
  if (!guard || guard->errorSeen || !error || error->level < XML_ERR_ERROR) return;
  guard->errorSeen = true;
  std::string message = error->message ? error->message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char& c : message)
    if (c == '\n') c = ' ';
  guard->firstError = error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
}

// With large values allowed, the library's own expansion limits are off: refuse every
// entity declaration before anything can be expanded.
void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(static_cast<xmlParserCtxtPtr>(ctx), EntityRefusal());
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->nameNr > kMaxXmlDepth) {
    Refuse(ctxt, DepthRefusal());
    return;
  }
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                        nbDefaulted, attributes);
}

bool IsBlank(const xmlChar* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

XmlParseResult Parse(int options, const std::function<xmlDocPtr(xmlParserCtxtPtr, int)>& read) {
  InitSafeXmlLibrary();
  XmlParseResult result;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    // The context is the parser's only allocation that can fail before it reads.
    result.parserFailed = true;
    result.failure = platform::E_OUTOFMEMORY;
    return result;
  }
  ParseGuard guard;
  tCurrentGuard = &guard;
  ctxt->sax->entityDecl = OnEntityDecl;
  ctxt->sax->startElementNs = OnStartElementNs;
  ctxt->sax->serror = KeepFirstError;
  // Errors raised outside the context (an input conversion) come through the global handler.
  xmlStructuredErrorFunc savedHandler = xmlStructuredError;
  void* savedContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(nullptr, KeepFirstError);
  xmlDocPtr doc = read(ctxt, options);
  xmlSetStructuredErrorFunc(savedContext, savedHandler);
  tCurrentGuard = nullptr;
  bool ok = doc && ctxt->wellFormed && !guard.refused;
  xmlFreeParserCtxt(ctxt);
  if (!ok) {
    if (doc) xmlFreeDoc(doc);
    result.refusal = guard.refused ? guard.refusal
                     : guard.errorSeen ? guard.firstError
                                       : std::string("not well-formed");
    return result;
  }
  DropBlankTextNodes(reinterpret_cast<xmlNode*>(doc));
  result.doc = XmlDocumentPtr(doc, xmlFreeDoc);
  return result;
}

constexpr int kBaseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                             XML_PARSE_NOBLANKS;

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
  return "it nests deeper than " + std::to_string(kMaxXmlDepth) + " levels";
}

void InitSafeXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(DenyExternalEntity);
  });
}

void DropBlankTextNodes(xmlNode* root) {
  // Iterative: a large paper must not cost a deep recursion.
  xmlNode* node = root->children;
  while (node) {
    if (node->type == XML_TEXT_NODE && IsBlank(node->content)) {
      xmlNode* next = NextInWalk(node, root, false);
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = next;
    } else {
      node = NextInWalk(node, root, true);
    }
  }
}

XmlParseResult ParseXmlFile(const std::string& path) {
  // XML_PARSE_HUGE lets a picture attribute of tens of megabytes through.
  // Read through a descriptor: the external entity loader, which refuses everything, is
  // not asked for the document itself.
  // Only a regular file (links followed): a pipe or a device could hold start-up for ever.
  int fd = platform::OpenRegularFile(path);
  if (fd < 0) return {};
  // Counted before the library sees a start tag: its own check would take minutes.
  if (!FileWithinAttributeBound(fd)) {
    close(fd);
    XmlParseResult refused;
    refused.refusal = TooManyAttributesRefusal();
    return refused;
  }
  XmlParseResult result =
      Parse(kBaseOptions | XML_PARSE_HUGE, [&](xmlParserCtxtPtr ctxt, int options) {
        return xmlCtxtReadFd(ctxt, fd, path.c_str(), nullptr, options);
      });
  close(fd);
  return result;
}

XmlParseResult ParseXmlText(const std::string& utf8) {
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return {};
  if (!WithinAttributeBound(utf8)) {
    XmlParseResult refused;
    refused.refusal = TooManyAttributesRefusal();
    return refused;
  }
  return Parse(kBaseOptions | XML_PARSE_IGNORE_ENC, [&](xmlParserCtxtPtr ctxt, int options) {
    return xmlCtxtReadMemory(ctxt, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                             options);
  });
}
