#include "xml/XmlProbe.h"

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Os.h"
#include "xml/AttributeBound.h"
#include "xml/SafeXmlParser.h"

namespace {

// The same rules as the cursor's parser: no network, nothing outside the file ever read,
// any entity declaration refused, nesting bounded, large attribute values allowed.
constexpr int kOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_HUGE;

// Files up to this size are read whole and parsed in memory, where the parser scans a long
// attribute value in one fast pass; it reads larger ones piece by piece, which keeps the
// memory bounded but walks long values character by character.
constexpr size_t kInMemoryLimit = 16u << 20;
// A thread keeps its read buffer between files up to this size.
constexpr size_t kKeptBuffer = 8u << 20;

struct ProbeState {
  bool refused = false;
  const char* why = nullptr;  // the refusal's reason
  bool rootSeen = false;
};

// The probe under way on this thread (the parser resets the context's user fields).
thread_local ProbeState* tProbe = nullptr;

void Refuse(xmlParserCtxtPtr ctxt, const char* why) {
  if (tProbe) {
    tProbe->refused = true;
    if (!tProbe->why) tProbe->why = why;
  }
  xmlStopParser(ctxt);
}

void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(static_cast<xmlParserCtxtPtr>(ctx), "declares entities");
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->nameNr > kMaxXmlDepth) {
    Refuse(ctxt, "nests elements too deeply");
    return;
  }
  if (!tProbe || tProbe->rootSeen) return;
  tProbe->rootSeen = true;
  // The document element is built as the tree builder builds it, so its attributes read
  // exactly as from a loaded document.
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                        nbDefaulted, attributes);
}

// Everything below and after the document element is parsed and checked, then dropped.
void OnEndElementNs(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void OnText(void*, const xmlChar*, int) {}
void OnComment(void*, const xmlChar*) {}
void OnProcessingInstruction(void*, const xmlChar*, const xmlChar*) {}
void OnReference(void*, const xmlChar*) {}

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

struct ParserContext {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ~ParserContext() {
    if (ctxt) xmlFreeParserCtxt(ctxt);
  }
};

// Runs one parse with the probe's handlers; `start` gives the context its input and parses.
template <class Start>
XmlDocumentPtr Probe(Start start, std::string* refusal) {
  ParserContext parser;
  xmlParserCtxtPtr ctxt = parser.ctxt;
  if (!ctxt) {
    if (refusal) *refusal = "cannot be checked (out of memory)";
    return nullptr;
  }
  xmlSAXHandlerPtr sax = ctxt->sax;
  sax->entityDecl = OnEntityDecl;
  sax->startElementNs = OnStartElementNs;
  sax->endElementNs = OnEndElementNs;
  sax->characters = OnText;
  sax->cdataBlock = OnText;
  sax->ignorableWhitespace = OnText;
  sax->comment = OnComment;
  sax->processingInstruction = OnProcessingInstruction;
  sax->reference = OnReference;

  ProbeState state;
  tProbe = &state;
  xmlDocPtr doc = start(ctxt);
  tProbe = nullptr;
  XmlDocumentPtr owned(doc, xmlFreeDoc);
  if (doc && ctxt->wellFormed && !state.refused) return owned;
  if (refusal) *refusal = state.why ? state.why : "is not well-formed XML";
  return nullptr;
}

XmlDocumentPtr ProbeMemory(const char* data, size_t size, const std::string& path,
                           std::string* refusal) {
  return Probe(
      [&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), path.c_str(), nullptr,
                                 kOptions);
      },
      refusal);
}

XmlDocumentPtr ProbeStream(int fd, const std::string& path, std::string* refusal) {
  return Probe(
      [&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadFd(ctxt, fd, path.c_str(), nullptr, kOptions);
      },
      refusal);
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
  InitSafeXmlLibrary();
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
  bool bounded = true;
  if (whole && length < static_cast<size_t>(INT_MAX)) {
    bounded = WithinAttributeBound(std::string_view(buffer.data(), length));
    if (bounded) doc = ProbeMemory(buffer.data(), length, path, refusal);
  } else if (tooLarge && lseek(file.fd, 0, SEEK_SET) == 0) {
    bounded = FileWithinAttributeBound(file.fd);
    if (bounded) doc = ProbeStream(file.fd, path, refusal);
  } else if (refusal) {
    *refusal = std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  if (!bounded && refusal) *refusal = TooManyAttributesRefusal();
  if (buffer.size() > kKeptBuffer) std::vector<char>().swap(buffer);
  return doc;
}
