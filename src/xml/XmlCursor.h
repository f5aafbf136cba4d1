// The system's one way of handling XML: a document with a current node and a context node.
// Callers position it with absolute paths and child/sibling steps, then read or write
// attributes of the node it stands on. Copies share the document. Every text that crosses
// this interface is in the system code page; the document itself holds UTF-8.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Types.h"
#include "xml/XmlPtr.h"

// A DOM failure, or an operation that needs a document or node the cursor does not have.
class XmlException : public std::runtime_error {
 public:
  XmlException(platform::HRESULT code, const std::string& what)
      : std::runtime_error(what), m_code(code) {}
  platform::HRESULT Code() const { return m_code; }

 private:
  platform::HRESULT m_code;
};

// A shared node reference: keeps its document alive; compares by node identity.
struct XmlNode {
  XmlDocumentPtr doc;
  xmlNode* node = nullptr;
  explicit operator bool() const { return node != nullptr; }
  bool operator==(const XmlNode& other) const { return node == other.node; }
};

// A read-only position in a cursor's document for walks over many nodes (the progress count
// runs over the whole paper once a second): a bare node, so that a step copies no cursor and
// takes no share of the document, and a flag read copies no text. Valid only while a cursor
// holds the document.
class XmlNodeRef {
 public:
  XmlNodeRef() = default;
  explicit XmlNodeRef(const xmlNode* node) : m_node(node) {}
  explicit operator bool() const { return m_node != nullptr; }
  // The first child and the next sibling, of any kind, as MoveToFirstChild and MoveToNext.
  XmlNodeRef FirstChild() const { return XmlNodeRef(m_node ? m_node->children : nullptr); }
  XmlNodeRef Next() const { return XmlNodeRef(m_node ? m_node->next : nullptr); }
  // What GetAttrBool(name, value) && value gives on a cursor standing here: the attribute's
  // text is "1". `name` is code-page text.
  bool IsFlagSet(const char* name) const;

 private:
  const xmlNode* m_node = nullptr;
};

class XmlCursor {
 public:
  XmlCursor() = default;
  explicit XmlCursor(XmlDocumentPtr document) { Attach(std::move(document)); }
  XmlCursor(const XmlCursor&) = default;
  XmlCursor& operator=(const XmlCursor&) = default;
  virtual ~XmlCursor() = default;

  void Clear();
  bool Create();
  void Attach(XmlDocumentPtr document);
  bool LoadFromFile(const std::string& path);
  bool LoadFromXML(const std::string& text);

  bool MoveTo(const std::string& path);
  bool MoveToRoot();
  bool MoveToFirstChild();
  bool MoveToFirst();
  bool MoveToLast();
  bool MoveToNext();
  bool MoveToPrev();

  bool HasNext();
  bool HasPrev();
  int GetCount();

  std::string GetAttr(const std::string& name);
  bool GetAttrBool(const std::string& name, bool& value);
  bool HasAttr(const std::string& name);
  std::string GetNodeXml();
  XmlNode GetNode() const { return m_pContextNode; }
  XmlNodeRef Ref() const { return XmlNodeRef(m_pContextNode.node); }
  std::string GetXml();

  bool SetAttr(const std::string& name, const std::string& value);
  bool SetAttrBool(const std::string& name, int value, bool numeric);
  bool AppendElement(const std::string& parentPath, const std::string& name,
                     const std::optional<std::string>& text = std::nullopt);
  bool CreateRoot(const std::string& name, const std::optional<std::string>& text = std::nullopt);
  bool AddProcessingInstruction(const std::string& target, const std::string& data);
  bool AddDeclaration();

  // Parses untrusted UTF-8 XML (a server reply body) into a document, null when it is not
  // well-formed or declares entities.
  static XmlDocumentPtr ParseDocument(const std::string& utf8);

 private:
  XmlNode Select(const std::string& path) const;
  void RequireDocument() const;
  void RequireCurrent() const;
  XmlNode Node(xmlNode* node) const { return XmlNode{m_pDoc, node}; }

  XmlDocumentPtr m_pDoc;
  XmlNode m_pCurNode;
  XmlNode m_pContextNode;
};

// Serialisation of a node with its subtree; "" for an empty reference.
std::string NodeXml(const XmlNode& node);

// Logs a parse refused by one of the limits, as the cursor logs its own, for a reader that
// parses a file without a cursor.
void LogXmlRefusal(const std::string& refusal);
