/*
 * Reads an XML list of accounts into a libxml2 tree, looks up and edits entries in that tree, and
 * writes it back to disk. Load comes first: on success it leaves a document whose root is
 * Accounts, on failure none, and the other methods work on that document. Set and Remove change
 * only the tree in memory; nothing reaches the disk until Save. Save builds a complete new file
 * beside the old one and renames it into place, so a failure before the rename leaves the old file
 * as it was.
 */
#include "login/AccountsFile.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "xml/SafeXmlParser.h"
#include "xml/XmlPtr.h"

namespace {

// Far more than any room's accounts; a larger file is not one of ours.
constexpr size_t kMaxFileSize = 16u << 20;

// libxml2 takes its strings as unsigned UTF-8 bytes; the cast changes only the pointer type, so
// callers must pass UTF-8.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Null is accepted and gives false, so a document without a root fails the root check in Load too.
bool IsElement(const xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X(name));
}

std::string Attr(xmlNode* node, const char* name) {
  return TakeXmlString(xmlGetProp(node, X(name)));
}

// "/srv/a.xml" gives "/srv", "a.xml" gives "." and "/a.xml" gives "/", so the result can always be
// opened as a folder.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrnoText(int err) { return std::strerror(err); }

// write may take fewer bytes than asked: if 4096 of 10000 are taken, the loop goes on with the
// remaining 5904. On false, errno still holds the reason for the caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AccountsFile::NewList() {
  m_doc = ShareXmlDocument(xmlNewDoc(X("1.0")));
  xmlNode* root = m_doc ? xmlNewDocNode(m_doc.get(), nullptr, X("Accounts"), nullptr) : nullptr;
  if (!root) {
    m_doc.reset();
    return false;
  }
  xmlDocSetRootElement(m_doc.get(), root);
  return true;
}

bool AccountsFile::Load(const std::string& path, std::string& error) {
  // State from an earlier Load is dropped first, so a failed call cannot leave the previous list
  // or refusal behind.
  m_doc.reset();
  m_existed = false;
  m_refusal.clear();
  // Without blocking: a pipe in the file's place would hold the reader until a writer came;
  // it is refused below as not a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    // Only a missing file counts as an empty list; any other error fails, so an unreadable file is
    // not mistaken for one without accounts.
    if (err == ENOENT) {
      if (!NewList()) {
        error = "out of memory";
        return false;
      }
      return true;
    }
    error = "cannot read " + path + ": " + ErrnoText(err);
    return false;
  }
  // This text serves only the size limit and the blank check; the document itself comes from
  // ParseXmlFile.
  std::string text;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = path + " is not a file";
    return false;
  }
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + ErrnoText(errno);
      ::close(fd);
      return false;
    }
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > kMaxFileSize) {
      error = path + " is too large for an accounts file";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An empty file (made with touch, say) is an empty list.
    if (!NewList()) {
      error = "out of memory";
      return false;
    }
    m_existed = true;
    return true;
  }
  // The client's own parse of untrusted files: no network, no entity declared, nothing
  // outside the file loaded, nesting and attributes bounded.
  XmlParseResult parsed = ParseXmlFile(path);
  m_refusal = parsed.refusal;
  if (!parsed.doc) {
    // A stated refusal is named first; with neither a refusal nor a parser failure the file could
    // not be read, and whatever remains is malformed XML.
    if (parsed.refusal == EntityRefusal())
      error = path + " declares a document type; an accounts file has none";
    else if (parsed.refusal == TooManyAttributesRefusal() || parsed.refusal == DepthRefusal())
      error = path + " is not an accounts file: " + parsed.refusal;
    else if (parsed.refusal.empty() && !parsed.parserFailed)
      error = "cannot read " + path;
    else
      error = path + " is not well-formed XML; repair or remove it first";
    return false;
  }
  m_doc = std::move(parsed.doc);
  // A document type can come through the parse without an entity being refused, so its presence is
  // checked on the tree as well.
  if (m_doc->intSubset || m_doc->extSubset) {
    m_doc.reset();
    error = path + " declares a document type; an accounts file has none";
    return false;
  }
  if (!IsElement(xmlDocGetRootElement(m_doc.get()), "Accounts")) {
    m_doc.reset();
    error = path + " is not an accounts file (its root element is not <Accounts>)";
    return false;
  }
  m_existed = true;
  return true;
}

// Collects the root's direct Account children in file order. The pointers belong to m_doc and end
// with it or with the node's removal.
std::vector<xmlNode*> AccountsFile::Accounts() const {
  std::vector<xmlNode*> accounts;
  if (!m_doc) return accounts;
  for (xmlNode* node = xmlDocGetRootElement(m_doc.get())->children; node; node = node->next)
    if (IsElement(node, "Account")) accounts.push_back(node);
  return accounts;
}

// The first match in file order wins, so with a name held twice Set changes the first entry only.
xmlNode* AccountsFile::Find(const std::string& name) const {
  for (xmlNode* node : Accounts())
    if (Attr(node, "name") == name) return node;
  return nullptr;
}

std::vector<AccountsFile::Entry> AccountsFile::Entries() const {
  std::vector<Entry> entries;
  for (xmlNode* node : Accounts()) {
    Entry entry{Attr(node, "name"), Attr(node, "hash")};
    if (!entry.name.empty() && !entry.hash.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// Accounts without a hash are listed too, so this can return more names than Entries().
std::vector<std::string> AccountsFile::Names() const {
  std::vector<std::string> names;
  for (xmlNode* node : Accounts()) {
    std::string name = Attr(node, "name");
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool AccountsFile::Set(const std::string& name, const std::string& hash) {
  if (xmlNode* node = Find(name)) {
    xmlSetProp(node, X("hash"), X(hash.c_str()));
    return false;
  }
  xmlNode* node = xmlNewChild(xmlDocGetRootElement(m_doc.get()), nullptr, X("Account"), nullptr);
  if (!node) throw std::bad_alloc();
  xmlSetProp(node, X("name"), X(name.c_str()));
  xmlSetProp(node, X("hash"), X(hash.c_str()));
  return true;
}

bool AccountsFile::Remove(const std::string& name) {
  bool removed = false;
  // Every entry of the name goes, should a hand-edited file hold it twice.
  for (xmlNode* node : Accounts()) {
    if (Attr(node, "name") != name) continue;
    // Accounts() returned a separate list, so unlinking does not disturb the loop. An unlinked
    // node is no longer freed with the document, so it gets its own owner.
    xmlUnlinkNode(node);
    XmlNodePtr gone(node);
    removed = true;
  }
  return removed;
}

bool AccountsFile::Save(const std::string& named, std::string& error) const {
  // A packaged installation links res/accounts.xml to its settings folder: the new file
  // replaces the link's target, and the link stays.
  std::string path = named;
  if (struct stat link{}; ::lstat(named.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // realpath needs the target to exist, so a dangling link ends the save here.
    char* target = ::realpath(named.c_str(), nullptr);
    if (!target) {
      error = "cannot follow the link " + named + ": " + ErrnoText(errno);
      return false;
    }
    path = target;
    std::free(target);
  }
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(m_doc.get(), &dumped, &size, "UTF-8", 1);
  XmlCharPtr buffer(dumped);
  if (!buffer) {
    error = "cannot build the accounts file";
    return false;
  }
  const std::string text(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(size));

  const std::string folder = Folder(path);
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // mkstemp writes the chosen name into temp.
  std::string temp = folder + "/.accounts.xml.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a file in " + folder + ": " + ErrnoText(errno);
    return false;
  }
  // The message is built before close and unlink, which may change errno. Use this only while fd
  // is open.
  auto fail = [&](const std::string& what) {
    error = what + ": " + ErrnoText(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  struct stat old{};
  mode_t mode = 0640;
  if (::stat(path.c_str(), &old) == 0) {
    // The mask drops the file type and keeps the permission and special bits: 0100640 becomes
    // 0640.
    mode = old.st_mode & 07777;
    // Keep the group through which the client's user reads the file; only an owner in
    // that group or root may, and the mode is kept either way.
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
      return fail("cannot set the group of " + temp);
  }
  // The mode follows the group change because changing ownership can clear the set-id bits; unlike
  // a mode given at creation, it is not cut by the umask.
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of " + temp);
  if (!WriteAll(fd, text.data(), text.size())) return fail("cannot write " + temp);
  // The contents must be on disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("cannot flush " + temp);
  // close can still report a delayed write error. The descriptor is given up either way, so fail,
  // which closes it again, is not used from here on.
  if (::close(fd) != 0) {
    error = "cannot write " + temp + ": " + ErrnoText(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + ErrnoText(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // Flushing the folder makes the rename itself last through a power loss. The new file is already
  // in place, so a failure here does not fail the save.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
