// The accounts file of an installation, res/accounts.xml:
//   <Accounts><Account name="..." hash="..."/>...</Accounts>
// UTF-8 XML; names are UTF-8, hashes are crypt(3) strings. Other content of the file
// (comments, other elements) is kept as it is when the file is rewritten.
// The login reads it and the operators' accounts tool reads and writes it through this one
// class, so both take the same file for an accounts file and refuse the same files.
#pragma once
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "xml/XmlCursor.h"

class AccountsFile {
 public:
  struct Entry {
    std::string name;  // UTF-8
    std::string hash;
  };

  // Reads the file with the client's hardened XML parse: a regular file only (links
  // followed), no entities, nesting and attributes bounded. A file that does not exist is
  // an empty list (Exists() is false then). False, with a message, when it cannot be read
  // or is not an accounts file; Refusal() then holds the parse's own reason, if it gave one.
  bool Load(const std::string& path, std::string& error);

  bool Exists() const { return m_existed; }
  const std::string& Refusal() const { return m_refusal; }
  std::vector<std::string> Names() const;
  // Every account with both a name and a hash, in file order.
  std::vector<Entry> Entries() const;
  // Sets the account's hash, adding the account when the name is new. True when added.
  bool Set(const std::string& name, const std::string& hash);
  // False when there is no such account.
  bool Remove(const std::string& name);

  // Replaces the file atomically: a temporary file beside it, flushed to disk, renamed
  // over it, and the folder flushed. A new file gets mode 0640; an existing file keeps its
  // mode and, where allowed, its group.
  bool Save(const std::string& path, std::string& error) const;

 private:
  std::vector<xmlNode*> Accounts() const;
  xmlNode* Find(const std::string& name) const;

  bool NewList();

  XmlDocumentPtr m_doc;
  bool m_existed = false;
  std::string m_refusal;
};
