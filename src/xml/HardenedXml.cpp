#include "xml/HardenedXml.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

#include "xml/AttributeBound.h"

namespace hardened_xml {

namespace {

struct Guard {
  const Rules* rules = nullptr;
  Refusal refusal = Refusal::kNone;
  std::optional<std::string> firstError;
  bool rootSeen = false;
};

// The parse under way on this thread (the reader resets the context's user fields).
thread_local Guard* tGuard = nullptr;

xmlParserInputPtr DenyExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void Refuse(xmlParserCtxtPtr ctxt, Refusal why) {
  if (tGuard && tGuard->refusal == Refusal::kNone) tGuard->refusal = why;
  xmlStopParser(ctxt);
}

// Called by the library: nothing may unwind through it. Without memory for the text the
// error is only not kept.
void KeepFirstError(void*, xmlErrorPtr error) {
  Guard* guard = tGuard;
  if (!guard || guard->firstError || !error || error->level < XML_ERR_ERROR) return;
  try {
    std::string message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    for (char& c : message)
      if (c == '\n') c = ' ';
    guard->firstError =
        error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
  } catch (...) {
  }
}

// With large values allowed, the library's own expansion limits are off: every entity
// declaration is refused before anything can be expanded.
void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(static_cast<xmlParserCtxtPtr>(ctx), Refusal::kEntities);
}

void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(static_cast<xmlParserCtxtPtr>(ctx), Refusal::kDoctype);
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->nameNr > kMaxDepth) {
    Refuse(ctxt, Refusal::kDepth);
    return;
  }
  if (tGuard && tGuard->rules->tree == Tree::kDocumentElementOnly) {
    if (tGuard->rootSeen) return;
    tGuard->rootSeen = true;
  }
  // Built as the tree builder builds it, so its attributes read exactly as from a whole tree.
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                        nbDefaulted, attributes);
}

// Below and after the document element, when only that is kept.
void DropEndElement(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void DropText(void*, const xmlChar*, int) {}
void DropComment(void*, const xmlChar*) {}
void DropProcessingInstruction(void*, const xmlChar*, const xmlChar*) {}
void DropReference(void*, const xmlChar*) {}

void SetHandlers(xmlSAXHandler* sax, const Rules& rules) {
  // A context kept for many parses starts each one from the tree builder's handlers.
  xmlSAXVersion(sax, 2);
  sax->entityDecl = OnEntityDecl;
  sax->startElementNs = OnStartElementNs;
  if (rules.refuseDoctype) {
    sax->internalSubset = OnDoctype;
    sax->externalSubset = OnDoctype;
  }
  if (rules.keepFirstError) sax->serror = KeepFirstError;
  if (rules.tree == Tree::kDocumentElementOnly) {
    sax->endElementNs = DropEndElement;
    sax->characters = DropText;
    sax->cdataBlock = DropText;
    sax->ignorableWhitespace = DropText;
    sax->comment = DropComment;
    sax->processingInstruction = DropProcessingInstruction;
    sax->reference = DropReference;
  }
}

constexpr int kAlwaysOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Runs one parse under the guard; `read` gives the context its input and parses.
template <class Read>
Outcome Parse(const Rules& rules, xmlParserCtxtPtr reuse, Read read) {
  InitLibrary();
  Outcome outcome;
  const XmlParserCtxtPtr fresh(reuse ? nullptr : xmlNewParserCtxt());
  xmlParserCtxtPtr ctxt = reuse ? reuse : fresh.get();
  if (!ctxt) {
    outcome.refusal = Refusal::kNoParser;
    return outcome;
  }
  SetHandlers(ctxt->sax, rules);
  Guard guard;
  guard.rules = &rules;
  Guard* const outer = tGuard;
  tGuard = &guard;
  XmlDocPtr doc;
  if (rules.keepFirstError) {
    // Errors raised outside the context (an input conversion) come through the global
    // handler, which is this thread's own.
    xmlStructuredErrorFunc savedHandler = xmlStructuredError;
    void* savedContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(nullptr, KeepFirstError);
    doc.reset(read(ctxt, kAlwaysOptions | rules.options));
    xmlSetStructuredErrorFunc(savedContext, savedHandler);
  } else {
    doc.reset(read(ctxt, kAlwaysOptions | rules.options));
  }
  tGuard = outer;
  outcome.firstError = std::move(guard.firstError);
  if (guard.refusal != Refusal::kNone) {
    outcome.refusal = guard.refusal;
  } else if (!doc || !ctxt->wellFormed) {
    outcome.refusal = Refusal::kNotWellFormed;
  } else {
    outcome.doc = std::move(doc);
  }
  return outcome;
}

Outcome Refused(Refusal why) {
  Outcome outcome;
  outcome.refusal = why;
  return outcome;
}

}  // namespace

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(DenyExternalEntity);
  });
}

Outcome ParseMemory(std::string_view text, const char* url, const char* encoding,
                    const Rules& rules, xmlParserCtxtPtr reuse) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return Refused(Refusal::kNotWellFormed);
  // Counted before the library sees a start tag: its own check would take minutes.
  if (rules.boundAttributes && !WithinAttributeBound(text)) return Refused(Refusal::kAttributes);
  return Parse(rules, reuse, [&](xmlParserCtxtPtr ctxt, int options) {
    return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), url, encoding,
                             options);
  });
}

Outcome ParseDescriptor(int fd, const char* url, const Rules& rules) {
  if (rules.boundAttributes && !FileWithinAttributeBound(fd)) return Refused(Refusal::kAttributes);
  return Parse(rules, nullptr, [&](xmlParserCtxtPtr ctxt, int options) {
    return xmlCtxtReadFd(ctxt, fd, url, nullptr, options);
  });
}

}  // namespace hardened_xml
