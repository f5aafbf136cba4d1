// The accounts file of an installation, res/accounts.xml:
//   <Accounts><Account name="..." hash="..."/>...</Accounts>
// UTF-8 XML; names are UTF-8, hashes are crypt(3) strings. Other content of the file
// (comments, other elements) is kept as it is when the file is rewritten.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

class AccountsFile {
 public:
  // Reads the file. A file that does not exist is an empty list (Exists() is false then).
  // False, with a message, when it cannot be read or is not an accounts file.
  bool Load(const std::string& path, std::string& error);

  bool Exists() const { return m_existed; }
  std::vector<std::string> Names() const;
  // Sets the account's hash, adding the account when the name is new. True when added.
  bool Set(const std::string& name, const std::string& hash);
  // False when there is no such account.
  bool Remove(const std::string& name);

  // Replaces the file atomically: a temporary file beside it, flushed to disk, renamed
  // over it, and the folder flushed. A new file gets mode 0640; an existing file keeps its
  // mode and, where allowed, its group.
  bool Save(const std::string& path, std::string& error) const;

 private:
  struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };
  std::vector<xmlNode*> Accounts() const;
  xmlNode* Find(const std::string& name) const;

  std::unique_ptr<xmlDoc, DocFree> m_doc;
  bool m_existed = false;
};
