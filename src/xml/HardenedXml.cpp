#include "xml/HardenedXml.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>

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

// Every handler the rules choose is set at each parse, so a context kept for many parses
// never keeps one from another; the rest are the tree builder's own, and the options that
// change handlers (quiet errors and warnings, blanks dropped) set theirs again at each read.
void SetHandlers(xmlSAXHandler* sax, const Rules& rules) {
  const bool whole = rules.tree == Tree::kWhole;
  sax->entityDecl = OnEntityDecl;
  sax->startElementNs = OnStartElementNs;
  sax->internalSubset = rules.refuseDoctype ? OnDoctype : xmlSAX2InternalSubset;
  sax->externalSubset = rules.refuseDoctype ? OnDoctype : xmlSAX2ExternalSubset;
  sax->serror = rules.keepFirstError ? KeepFirstError : nullptr;
  sax->endElementNs = whole ? xmlSAX2EndElementNs : DropEndElement;
  sax->characters = whole ? xmlSAX2Characters : DropText;
  sax->cdataBlock = whole ? xmlSAX2CDataBlock : DropText;
  sax->ignorableWhitespace = whole ? xmlSAX2Characters : DropText;
  sax->comment = whole ? xmlSAX2Comment : DropComment;
  sax->processingInstruction = whole ? xmlSAX2ProcessingInstruction : DropProcessingInstruction;
  sax->reference = whole ? xmlSAX2Reference : DropReference;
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
  // Once per process, thread-safe; after the first call only a flag is read (every parse
  // calls this).
  static const bool started = [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(DenyExternalEntity);
    return true;
  }();
  (void)started;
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
