// RAII owners of libxml2's values: documents, strings the library allocates, parser
// contexts, buffers and nodes not (or no longer) in a tree.
#pragma once
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCharDeleter {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
struct XmlParserCtxtDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct XmlBufferDeleter {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
// A node outside any tree (never added, or unlinked), with everything below it.
struct XmlNodeDeleter {
  void operator()(xmlNode* node) const { xmlFreeNode(node); }
};

// A document several owners share (cursors, nodes, a catalogue's probes).
using XmlDocumentPtr = std::shared_ptr<xmlDoc>;
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharDeleter>;
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlParserCtxtDeleter>;
using XmlBufferPtr = std::unique_ptr<xmlBuffer, XmlBufferDeleter>;
using XmlNodePtr = std::unique_ptr<xmlNode, XmlNodeDeleter>;

// A shared owner of `doc` (null stays null).
inline XmlDocumentPtr ShareXmlDocument(xmlDoc* doc) {
  return doc ? XmlDocumentPtr(doc, XmlDocDeleter()) : XmlDocumentPtr();
}

// The text of a string the library allocated, freed here; "" for null. UTF-8, as stored.
inline std::string TakeXmlString(xmlChar* text) {
  XmlCharPtr owner(text);
  return owner ? std::string(reinterpret_cast<const char*>(owner.get())) : std::string();
}
