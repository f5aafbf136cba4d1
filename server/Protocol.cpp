#include "Protocol.h"

#include "ReplyWriter.h"
#include "xml/HardenedXml.h"
#include "xml/XmlPtr.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace commentary {

namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// A request is one element with attributes: a DOCTYPE can only be there to declare
// entities, so the parse stops the moment one begins, before any declaration is read.
// Without XML_PARSE_HUGE the library's own limits on sizes and depth stand.
hardened_xml::Rules RequestRules() {
  hardened_xml::Rules rules;
  // No dictionary shared with the document (that sharing is locked process-wide).
  rules.options = XML_PARSE_NODICT;
  rules.refuseDoctype = true;
  // The body is at most kMaxBodyBytes; its attributes are left to the library.
  rules.boundAttributes = false;
  return rules;
}

enum class ParseOutcome { kOk, kNotXml, kDoctype };

// One parser context per HTTP thread, reused: a fresh context per request would create
// and free a dictionary each time, and those take a process-wide lock in libxml2.
xmlParserCtxtPtr ThreadParser() {
  thread_local XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  return ctxt.get();
}

ParseOutcome ParseRequest(std::string_view body, XmlDocPtr& doc) {
  xmlParserCtxtPtr ctxt = ThreadParser();
  if (!ctxt) return ParseOutcome::kNotXml;
  static const hardened_xml::Rules kRules = RequestRules();
  hardened_xml::Outcome parsed = hardened_xml::ParseMemory(body, nullptr, nullptr, kRules, ctxt);
  switch (parsed.refusal) {
    case hardened_xml::Refusal::kNone:
      doc = std::move(parsed.doc);
      return ParseOutcome::kOk;
    case hardened_xml::Refusal::kDoctype:
    case hardened_xml::Refusal::kEntities:
      return ParseOutcome::kDoctype;
    default:
      return ParseOutcome::kNotXml;
  }
}

std::optional<std::string> Attribute(xmlNode* node, const char* name) {
  const XmlCharPtr value(xmlGetNoNsProp(node, X(name)));
  if (!value) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.get()));
}

// True for empty text too. The ideographic space takes three bytes, so a tab followed by one moves
// `i` from 0 to 1 to 4.
bool IsBlank(std::string_view text) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (text.substr(i, kIdeographicSpace.size()) == kIdeographicSpace) {
      i += kIdeographicSpace.size();
    } else {
      return false;
    }
  }
  return true;
}

// Outside text in a log line: printable ASCII kept, everything else escaped, cut short.
std::string ForLog(std::string_view text) {
  // Counts input bytes, not output: 64 escaped bytes become 256 characters, plus the dots.
  static constexpr std::size_t kMax = 64;
  std::string out;
  for (unsigned char c : text.substr(0, kMax)) {
    // Quote and backslash are escaped as well, so a value cannot end the quoted field in the log
    // line early or imitate an escape.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // High half first: byte 0xE3 gives 'e' then '3'. The unsigned loop variable keeps both
      // indexes within 0 to 15.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > kMax) out += "...";
  return out;
}

// Room for a list of about twenty comments without growing the buffer.
constexpr std::size_t kListReplyReserve = 4096;

Reply Ok(std::string xml, std::string summary) {
  return Reply{200, std::move(xml), std::move(summary)};
}

}  // namespace

void InitXml() { hardened_xml::InitLibrary(); }

std::size_t CountUtf8Chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped: C3 A9 is two bytes but
    // counts as one.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

Reply ErrorReply(int httpStatus, const char* message, std::string summary) {
  ReplyWriter reply;
  reply.RootAttribute("result", "0");
  reply.RootAttribute("messeage", message);
  return Reply{httpStatus, reply.Finish(), std::move(summary)};
}

std::shared_ptr<const ListCache::Entry> ListCache::Find(const std::string& qid,
                                                        std::uint64_t& generation) const {
  const Shard& shard = ShardOf(qid);
  std::shared_lock lock(shard.mutex);
  generation = shard.generation;
  const auto it = shard.entries.find(qid);
  return it == shard.entries.end() ? nullptr : it->second;
}

void ListCache::Offer(const std::string& qid, std::shared_ptr<const Entry> entry,
                      std::uint64_t generation) {
  Shard& shard = ShardOf(qid);
  std::shared_ptr<const Entry> dropped;
  std::unique_lock lock(shard.mutex);
  if (generation != shard.generation) return;
  // Bounded by putting one entry out for each new one once full (the lists are rebuilt
  // from the database on demand): freeing a whole shard at once held up the other threads
  // on the allocator's locks. The old entry is freed after the lock is let go.
  if (shard.entries.size() >= kMaxEntries / kShards && shard.entries.count(qid) == 0) {
    const auto victim = shard.entries.begin();
    dropped = std::move(victim->second);
    shard.entries.erase(victim);
  }
  shard.entries[qid] = std::move(entry);
  lock.unlock();
}

void ListCache::Drop(const std::string& qid) {
  Shard& shard = ShardOf(qid);
  std::unique_lock lock(shard.mutex);
  ++shard.generation;
  shard.entries.erase(qid);
}

CommentService::CommentService(CommentStore& store, Clock clock)
    : m_store(store), m_clock(std::move(clock)), m_useCache(!store.SharedWithOtherInstances()) {}

std::optional<Reply> CommentService::Answer(std::string_view body, PendingUp& pending) {
  XmlDocPtr doc;
  switch (ParseRequest(body, doc)) {
    case ParseOutcome::kNotXml:
      return ErrorReply(400, msg::kNotXml, "refused: not XML");
    case ParseOutcome::kDoctype:
      return ErrorReply(400, msg::kDoctype, "refused: DTD or entity declaration");
    case ParseOutcome::kOk:
      break;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || root->ns || xmlStrcmp(root->name, X("Result")) != 0) {
    return ErrorReply(400, msg::kNoResultRoot, "refused: root is not Result");
  }
  const auto method = Attribute(root, "method");
  const bool down = method && *method == "down";
  const bool up = method && *method == "up";
  if (!down && !up) return ErrorReply(400, msg::kUnknownMethod, "refused: unknown method");

  const auto qid = Attribute(root, "qid");
  if (!qid || qid->empty()) return ErrorReply(400, msg::kQidMissing, "refused: no qid");
  if (qid->size() > kMaxQidBytes) return ErrorReply(400, msg::kQidTooLong, "refused: qid too long");
  const auto user = Attribute(root, "un");
  if (!user || user->empty()) return ErrorReply(400, msg::kUserMissing, "refused: no un");
  if (user->size() > kMaxUserBytes) {
    return ErrorReply(400, msg::kUserTooLong, "refused: un too long");
  }
  const std::string logQid = "qid=\"" + ForLog(*qid) + "\"";

  if (down) {
    std::uint64_t generation = 0;
    std::shared_ptr<const ListCache::Entry> list =
        m_useCache ? m_cache.Find(*qid, generation) : nullptr;
    if (!list) {
      // The rows go from the database's buffers straight into the reply; a failure part
      // way drops the writer with what it holds.
      ReplyWriter reply(kListReplyReserve);
      reply.RootAttribute("result", "1");
      std::size_t count = 0;
      try {
        count = m_store.VisitNewestFirst(*qid, kMaxListed, [&reply](const CommentView& c) {
          reply.Comment(c.username, c.text, static_cast<std::time_t>(c.createdUnix));
        });
      } catch (const StoreUnavailable& e) {
        return ErrorReply(503, msg::kUnavailable, "down " + logQid + " unavailable: " + e.what());
      } catch (const StoreError& e) {
        return ErrorReply(500, msg::kStoreRead, "down " + logQid + " store error: " + e.what());
      }
      auto entry = std::make_shared<ListCache::Entry>();
      entry->xml = reply.Finish();
      entry->count = count;
      list = entry;
      if (m_useCache) m_cache.Offer(*qid, std::move(entry), generation);
    }
    return Ok(list->xml, "down " + logQid + " comments=" + std::to_string(list->count));
  }

  const auto note = Attribute(root, "note");
  if (!note) return ErrorReply(400, msg::kNoteMissing, "refused: no note");
  if (IsBlank(*note)) return ErrorReply(400, msg::kNoteEmpty, "refused: empty note");
  if (CountUtf8Chars(*note) > kMaxNoteChars) {
    return ErrorReply(400, msg::kNoteTooLong, "refused: note too long");
  }
  pending.qid = *qid;
  pending.logQid = logQid;
  pending.comment = StoredComment{*user, *note, static_cast<std::int64_t>(m_clock()), 0};
  return std::nullopt;
}

Reply CommentService::Stored(const PendingUp& up, std::exception_ptr error) {
  // Even a failed commit may have happened (an error after it): never keep a list that
  // might miss the comment.
  m_cache.Drop(up.qid);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const StoreUnavailable& e) {
      return ErrorReply(503, msg::kUnavailable, "up " + up.logQid + " unavailable: " + e.what());
    } catch (const StoreError& e) {
      return ErrorReply(500, msg::kStoreWrite, "up " + up.logQid + " store error: " + e.what());
    } catch (const std::exception& e) {
      return ErrorReply(500, msg::kStoreWrite, "up " + up.logQid + " failed: " + e.what());
    } catch (...) {
      return ErrorReply(500, msg::kStoreWrite, "up " + up.logQid + " failed");
    }
  }
  // Only now, with the commit returned, is the comment acknowledged.
  ReplyWriter reply;
  reply.RootAttribute("result", "1");
  return Ok(reply.Finish(), "up " + up.logQid + " stored");
}

Reply CommentService::Handle(std::string_view body) {
  PendingUp up;
  if (std::optional<Reply> now = Answer(body, up)) return std::move(*now);
  std::exception_ptr error;
  try {
    m_store.Add(up.qid, up.comment);
  } catch (...) {
    error = std::current_exception();
  }
  return Stored(up, error);
}

std::optional<Reply> CommentService::HandleThen(std::string_view body,
                                                std::function<void(Reply)> done) {
  auto up = std::make_shared<PendingUp>();
  if (std::optional<Reply> now = Answer(body, *up)) return now;
  try {
    m_store.AddThen(up->qid, up->comment, [this, up, done = std::move(done)](std::exception_ptr error) {
      done(Stored(*up, error));
    });
  } catch (...) {
    return Stored(*up, std::current_exception());
  }
  return std::nullopt;
}

}  // namespace commentary
