/*
 * Wraps a libxml2 tree in a cursor for callers that work in the code page: names and values become
 * UTF-8 on the way into the tree and are converted back on the way out. The cursor keeps a
 * document, a current node that the relative moves start from, and a context node that counting,
 * attribute access and GetNodeXml work on. A successful move sets both nodes to the same place, so
 * the usual order is to load, attach or create a document, move, and then read or write. Calls out
 * of that order throw XmlException where a document or current node is required.
 */
#include "xml/XmlCursor.h"

#include <libxml/xmlsave.h>

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "platform/CodePage.h"
#include "xml/SafeXmlParser.h"

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

namespace {

const char kModule[] = "XmlCursor";

// The result points into `s`. Given a temporary, it is valid only to the end of the full
// expression, so it is used directly as a call argument and not stored.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string FromXml(const xmlChar* text) {
  return text ? Utf8ToCodePage(reinterpret_cast<const char*>(text)) : std::string();
}

XmlDocumentPtr NewDocument() {
  return ShareXmlDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
}

// The cast holds because xmlDoc begins with the same fields as xmlNode (type, children, parent,
// siblings), and the tree code here touches only those on a document node.
xmlNode* DocNode(const XmlDocumentPtr& doc) { return reinterpret_cast<xmlNode*>(doc.get()); }

// Serialises a node (the document node: every child in order) as UTF-8, then code page.
// libxml2 writes no declaration of its own: a document built here carries the one added
// with AddDeclaration as its first child, and a second one would not be well-formed.
std::string Serialize(xmlNode* node) {
  if (!node) return {};
  // Without a document encoding the library writes every non-ASCII character as a character
  // reference; the text is UTF-8 here, so say so.
  if (node->doc && !node->doc->encoding)
    node->doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  XmlBufferPtr owner(xmlBufferCreate());
  xmlBuffer* buffer = owner.get();
  if (!buffer) return {};
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  if (!save) return {};
  if (node->type == XML_DOCUMENT_NODE) {
    for (xmlNode* child = node->children; child; child = child->next) {
      xmlSaveTree(save, child);
      // The save context buffers its own output while the newline goes straight into the buffer;
      // without the flush the newline would land ahead of the node it should follow.
      xmlSaveFlush(save);
      xmlBufferAdd(buffer, reinterpret_cast<const xmlChar*>("\n"), 1);
    }
  } else {
    xmlSaveTree(save, node);
  }
  // Closing writes out what is still buffered, so it has to come before the content is read.
  xmlSaveClose(save);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  return Utf8ToCodePage(text);
}

bool HasAttributeCollection(xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

// The first element below `parent` in document order matching path steps [step, end).
xmlNode* SelectSteps(xmlNode* parent, const std::vector<std::string>& steps, size_t step) {
  // `steps` must hold at least one name; Select sees to that. The recursion is as deep as the
  // path, not as the tree.
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (std::strcmp(reinterpret_cast<const char*>(child->name), steps[step].c_str()) != 0)
      continue;
    if (step + 1 == steps.size()) return child;
    // A matching child with nothing suitable below it does not end the search. For /r/a/b in
    // <r><a/><a><b/></a></r>, the first a yields null and the loop goes on to the second.
    if (xmlNode* found = SelectSteps(child, steps, step + 1)) return found;
  }
  return nullptr;
}

}  // namespace

void XmlCursor::Clear() {
  m_pDoc.reset();
  m_pCurNode = {};
  m_pContextNode = {};
}

// Leaves a document without a current node, so relative moves throw until MoveTo or MoveToRoot has
// found one.
bool XmlCursor::Create() {
  if (m_pDoc) Clear();
  m_pDoc = NewDocument();
  return true;
}

// A null document leaves the cursor empty; otherwise it starts on the document node, with no
// context node until the first move.
void XmlCursor::Attach(XmlDocumentPtr document) {
  Clear();
  if (!document) return;
  m_pDoc = std::move(document);
  m_pCurNode = Node(DocNode(m_pDoc));
}

bool XmlCursor::LoadFromFile(const std::string& path) {
  // The former document is replaced before the parse, so after a failed load the cursor stands on
  // an empty document and not on the old content.
  m_pDoc = NewDocument();
  m_pCurNode = Select("/");
  if (!m_pCurNode) return false;
  XmlParseResult parsed = ParseXmlFile(path);
  if (parsed.refusal == TooManyAttributesRefusal())
    WriteLog("%s(%d):XML refused: %s\n", kModule, __LINE__, parsed.refusal.c_str());
  if (!parsed.doc) return false;
  m_pDoc = std::move(parsed.doc);
  m_pCurNode = Node(DocNode(m_pDoc));
  return true;
}

bool XmlCursor::LoadFromXML(const std::string& text) {
  m_pDoc = NewDocument();
  m_pCurNode = Select("/");
  if (!m_pCurNode) return false;
  // ParseXmlText ignores the declared encoding, so a text that names another one in its
  // declaration is not decoded a second time after this conversion.
  XmlParseResult parsed = ParseXmlText(CodePageToUtf8(text));
  if (parsed.parserFailed) {
    WriteLog("%s(%d):%s\n", kModule, __LINE__, platform::Utf8ToCodePage(FailureDescription(parsed.failure)).c_str());
    WriteLog("%s(%d):%s", kModule, __LINE__, "XML 模块没有安装");
    return false;
  }
  if (!parsed.doc) {
    if (parsed.refusal == TooManyAttributesRefusal())
      WriteLog("%s(%d):XML refused: %s\n", kModule, __LINE__, parsed.refusal.c_str());
    WriteLog("%s(%d):LoadFromXML Return FALSE; \n", kModule, __LINE__);
    return false;
  }
  m_pDoc = std::move(parsed.doc);
  m_pCurNode = Node(DocNode(m_pDoc));
  return true;
}

// Takes absolute paths of plain element names; a step such as "*" is compared literally. An
// unusable path and an absent element both give an empty node, while having no document throws.
XmlNode XmlCursor::Select(const std::string& path) const {
  RequireDocument();
  if (path == "/") return Node(DocNode(m_pDoc));
  if (path.empty() || path[0] != '/') return {};
  std::vector<std::string> steps;
  size_t pos = 1;
  // The `<=` lets a trailing slash produce one more, empty step. "/a/b" gives a and b; "/a/" and
  // "/a//b" meet an empty step and select nothing.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string step = path.substr(pos, slash - pos);
    if (step.empty()) return {};
    steps.push_back(CodePageToUtf8(step));
    pos = slash + 1;
  }
  return Node(SelectSteps(DocNode(m_pDoc), steps, 0));
}

void XmlCursor::RequireDocument() const {
  if (!m_pDoc) throw XmlException(platform::E_POINTER, "XmlCursor: no document");
}

void XmlCursor::RequireCurrent() const {
  if (!m_pCurNode) throw XmlException(platform::E_POINTER, "XmlCursor: no current node");
}

// On failure both nodes stay where they were, so the caller can go on from the old position.
bool XmlCursor::MoveTo(const std::string& path) {
  XmlNode target = Select(path);
  if (!target) {
    // The path is a name from a file or a caller: it is logged as text, never as a format.
    WriteLog("%s(%d):没有找到节点%s", kModule, __LINE__, path.c_str());
    return false;
  }
  m_pCurNode = m_pContextNode = target;
  return true;
}

bool XmlCursor::MoveToRoot() {
  RequireDocument();
  xmlNode* root = xmlDocGetRootElement(m_pDoc.get());
  // Unlike MoveTo, a failure here clears both nodes: in a document without an element, the next
  // relative move throws.
  m_pCurNode = m_pContextNode = root ? Node(root) : XmlNode{};
  return root != nullptr;
}

bool XmlCursor::MoveToFirstChild() {
  RequireCurrent();
  // Children of every kind count, text and comments included, so the cursor may land on a node
  // that has no attributes.
  xmlNode* child = m_pCurNode.node->children;
  if (!child) return false;
  m_pCurNode = m_pContextNode = XmlNode{m_pCurNode.doc, child};
  return true;
}

bool XmlCursor::MoveToFirst() {
  RequireCurrent();
  // Goes through the parent to reach the first sibling. The document node has no parent, so the
  // move fails there.
  xmlNode* parent = m_pCurNode.node->parent;
  if (!parent || !parent->children) return false;
  m_pCurNode = m_pContextNode = XmlNode{m_pCurNode.doc, parent->children};
  return true;
}

bool XmlCursor::MoveToLast() {
  RequireCurrent();
  xmlNode* parent = m_pCurNode.node->parent;
  if (!parent || !parent->last) return false;
  m_pCurNode = m_pContextNode = XmlNode{m_pCurNode.doc, parent->last};
  return true;
}

bool XmlCursor::MoveToNext() {
  RequireCurrent();
  xmlNode* next = m_pCurNode.node->next;
  if (!next) return false;
  m_pCurNode = m_pContextNode = XmlNode{m_pCurNode.doc, next};
  return true;
}

bool XmlCursor::MoveToPrev() {
  RequireCurrent();
  xmlNode* prev = m_pCurNode.node->prev;
  if (!prev) return false;
  m_pCurNode = m_pContextNode = XmlNode{m_pCurNode.doc, prev};
  return true;
}

bool XmlCursor::HasNext() {
  RequireCurrent();
  return m_pCurNode.node->next != nullptr;
}

bool XmlCursor::HasPrev() {
  RequireCurrent();
  return m_pCurNode.node->prev != nullptr;
}

int XmlCursor::GetCount() {
  // Having no context node counts as no children and does not throw. Text nodes are counted too:
  // <a>x<b/></a> gives 2.
  if (!m_pContextNode) return 0;
  int count = 0;
  for (xmlNode* child = m_pContextNode.node->children; child; child = child->next) ++count;
  return count;
}

// An absent attribute and an empty one both come back as an empty string; HasAttr tells them
// apart.
std::string XmlCursor::GetAttr(const std::string& name) {
  if (!HasAttributeCollection(m_pContextNode.node)) return {};
  xmlAttr* attr = xmlHasProp(m_pContextNode.node, X(CodePageToUtf8(name)));
  if (!attr) return {};
  // The library returns a new string that the caller has to free, hence the owner.
  XmlCharPtr value(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr)));
  return FromXml(value.get());
}

bool XmlCursor::GetAttrBool(const std::string& name, bool& value) {
  std::string text = GetAttr(name);
  // `value` is left untouched when the attribute is absent or empty, so a caller's default
  // survives. "1" reads as true and any other text, "TRUE" included, as false.
  if (text.empty()) return false;
  value = text == "1";
  return true;
}

bool XmlCursor::HasAttr(const std::string& name) {
  if (!HasAttributeCollection(m_pContextNode.node)) return false;
  return xmlHasProp(m_pContextNode.node, X(CodePageToUtf8(name))) != nullptr;
}

std::string XmlCursor::GetNodeXml() { return Serialize(m_pContextNode.node); }

std::string XmlCursor::GetXml() { return m_pDoc ? Serialize(DocNode(m_pDoc)) : std::string(); }

bool XmlCursor::SetAttr(const std::string& name, const std::string& value) {
  RequireDocument();
  if (!m_pContextNode) throw XmlException(platform::E_POINTER, "XmlCursor: no context node");
  // The document node can be the context only through MoveTo("/"); it and text nodes end up here.
  if (!HasAttributeCollection(m_pContextNode.node))
    throw XmlException(platform::E_NOINTERFACE, "XmlCursor: node has no attributes");
  return xmlSetProp(m_pContextNode.node, X(CodePageToUtf8(name)), X(CodePageToUtf8(value))) !=
         nullptr;
}

bool XmlCursor::SetAttrBool(const std::string& name, int value, bool numeric) {
  // Only 1 means set: 2 or -1 is written as "0" or "FALSE".
  const bool set = value == 1;
  return SetAttr(name, numeric ? (set ? "1" : "0") : (set ? "TRUE" : "FALSE"));
}

bool XmlCursor::AppendElement(const std::string& parentPath, const std::string& name,
                              const std::optional<std::string>& text) {
  XmlNode parent = Select(parentPath);
  if (!parent) return false;
  // Owned here until the tree takes it, so an early return or a throw frees the element.
  XmlNodePtr element(xmlNewDocNode(m_pDoc.get(), nullptr, X(CodePageToUtf8(name)), nullptr));
  if (!element) throw XmlException(platform::E_OUTOFMEMORY, "XmlCursor: createElement failed");
  if (text) {
    // Text content, not markup: the library escapes it.
    std::string utf8 = CodePageToUtf8(*text);
    xmlNodeAddContentLen(element.get(), X(utf8), static_cast<int>(utf8.size()));
  }
  // The tree owns the element once it is added.
  if (!xmlAddChild(parent.node, element.get())) return false;
  (void)element.release();
  return true;
}

bool XmlCursor::CreateRoot(const std::string& name, const std::optional<std::string>& text) {
  AppendElement("/", name, text);
  // Puts the cursor on the root element, so that SetAttr can follow at once.
  MoveToRoot();
  return true;
}

bool XmlCursor::AddProcessingInstruction(const std::string& target, const std::string& data) {
  RequireDocument();
  XmlNodePtr pi(xmlNewDocPI(m_pDoc.get(), X(CodePageToUtf8(target)), X(CodePageToUtf8(data))));
  if (!pi) throw XmlException(platform::E_OUTOFMEMORY, "XmlCursor: createProcessingInstruction");
  // Appended after the existing children, so the order of calls is the order in the output. If
  // adding fails, the owner still frees the node.
  if (xmlAddChild(DocNode(m_pDoc), pi.get())) (void)pi.release();
  return true;
}

bool XmlCursor::AddDeclaration() {
  // The declaration is kept as an ordinary node named xml. Call this before CreateRoot, because
  // XML allows a declaration only at the very start.
  return AddProcessingInstruction("xml", " version=\"1.0\" encoding=\"UTF-8\" ");
}

// Expects UTF-8, unlike LoadFromXML, and returns null for a refused text without passing on the
// reason.
XmlDocumentPtr XmlCursor::ParseDocument(const std::string& utf8) {
  return ParseXmlText(utf8).doc;
}

std::string NodeXml(const XmlNode& node) { return Serialize(node.node); }

bool XmlNodeRef::IsFlagSet(const char* name) const {
  if (!m_node || m_node->type != XML_ELEMENT_NODE) return false;
  // The paper's attribute names are ASCII, the same text in both encodings.
  bool ascii = true;
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80) ascii = false;
  // Converted only for a name outside ASCII; the usual call looks the attribute up without
  // building a string.
  const std::string converted = ascii ? std::string() : CodePageToUtf8(name);
  xmlAttr* attr = xmlHasProp(m_node, ascii ? reinterpret_cast<const xmlChar*>(name) : X(converted));
  if (!attr) return false;
  // Only "1" converts to "1" between the encodings: the UTF-8 text is compared as it stands.
  const xmlNode* text = attr->children;
  // The short way needs a real attribute with a single text child. xmlHasProp may also return a
  // default from a DTD, and a value may be empty or split over several nodes; those take the
  // general way below.
  if (attr->type == XML_ATTRIBUTE_NODE && text && !text->next && text->type == XML_TEXT_NODE)
    return text->content && std::strcmp(reinterpret_cast<const char*>(text->content), "1") == 0;
  XmlCharPtr value(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr)));
  return value && std::strcmp(reinterpret_cast<const char*>(value.get()), "1") == 0;
}

void LogXmlRefusal(const std::string& refusal) {
  // The refusal is an argument and not the format, so a '%' in it is printed as it stands.
  WriteLog("%s(%d):XML refused: %s\n", kModule, __LINE__, refusal.c_str());
}
