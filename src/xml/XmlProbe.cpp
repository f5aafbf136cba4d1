#include "xml/XmlProbe.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Os.h"
#include "xml/HardenedXml.h"
#include "xml/SafeXmlParser.h"

namespace {

// The same rules as the cursor's parser: no network, nothing outside the file ever read,
// any entity declaration refused, nesting and attributes bounded, large attribute values
// allowed; only the document element is built.
hardened_xml::Rules ProbeRules() {
  hardened_xml::Rules rules;
  rules.options = XML_PARSE_NOBLANKS | XML_PARSE_HUGE;
  rules.tree = hardened_xml::Tree::kDocumentElementOnly;
  return rules;
}

// Files up to this size are read whole and parsed in memory, where the parser scans a long
// attribute value in one fast pass; it reads larger ones piece by piece, which keeps the
// memory bounded but walks long values character by character.
constexpr size_t kInMemoryLimit = 16u << 20;
// A thread keeps its read buffer between files up to this size.
constexpr size_t kKeptBuffer = 8u << 20;

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// The document, or null with `refusal`, when given, saying why in a few plain words.
XmlDocumentPtr Probed(hardened_xml::Outcome parsed, std::string* refusal) {
  if (parsed.refusal == hardened_xml::Refusal::kNone)
    return std::move(parsed.doc);
  if (!refusal) return nullptr;
  switch (parsed.refusal) {
    case hardened_xml::Refusal::kNoParser:
      *refusal = "cannot be checked (out of memory)";
      break;
    case hardened_xml::Refusal::kEntities:
      *refusal = "declares entities";
      break;
    case hardened_xml::Refusal::kDepth:
      *refusal = "nests elements too deeply";
      break;
    case hardened_xml::Refusal::kAttributes:
      *refusal = TooManyAttributesRefusal();
      break;
    default:
      *refusal = "is not well-formed XML";
      break;
  }
  return nullptr;
}

// Reads the whole file into `buffer`; false when it is larger than the limit or a read
// fails (`tooLarge` tells which).
bool ReadWhole(int fd, size_t sizeHint, std::vector<char>& buffer, size_t& length,
               bool& tooLarge) {
  length = 0;
  tooLarge = false;
  // One byte more than the file's size: a file that grows meanwhile is noticed.
  size_t want = std::min(sizeHint + 1, kInMemoryLimit + 1);
  if (buffer.size() < want) buffer.resize(want);
  for (;;) {
    if (length == buffer.size()) {
      if (buffer.size() > kInMemoryLimit) {
        tooLarge = true;
        return false;
      }
      buffer.resize(std::min(buffer.size() * 2, kInMemoryLimit + 1));
    }
    ssize_t n = read(fd, buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    length += static_cast<size_t>(n);
  }
}

}  // namespace

XmlDocumentPtr ProbeXmlFile(const std::string& path, std::string* refusal) {
  // Only plain files, opened without blocking: a pipe or a device could block or never end.
  FileDescriptor file{platform::OpenRegularFile(path)};
  if (file.fd < 0) {
    if (refusal)
      *refusal = errno == EINVAL ? "is not a regular file"
                                 : std::string("cannot be read (") + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    if (refusal) *refusal = std::string("cannot be read (") + std::strerror(errno) + ")";
    return nullptr;
  }

  thread_local std::vector<char> buffer;
  size_t length = 0;
  bool tooLarge = false;
  const bool whole = ReadWhole(file.fd, static_cast<size_t>(st.st_size), buffer, length, tooLarge);
  XmlDocumentPtr doc;
  // The attribute bound is counted before the library sees a start tag, as for a load.
  if (whole && length < static_cast<size_t>(INT_MAX)) {
    doc = Probed(hardened_xml::ParseMemory(std::string_view(buffer.data(), length), path.c_str(),
                                           nullptr, ProbeRules()),
                 refusal);
  } else if (tooLarge && lseek(file.fd, 0, SEEK_SET) == 0) {
    doc = Probed(hardened_xml::ParseDescriptor(file.fd, path.c_str(), ProbeRules()), refusal);
  } else if (refusal) {
    *refusal = std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  if (buffer.size() > kKeptBuffer) std::vector<char>().swap(buffer);
  return doc;
}
