// The commentary exchange: a request document in, a reply document out. Requests and
// replies are XML documents with the root element "Result"; the client reads "result",
// "messeage" (sic, the name the client knows) and one child element per comment.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "CommentStore.h"
#include "ReplyWriter.h"

namespace commentary {

// Bounds of a request.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr std::size_t kMaxQidBytes = 200;
constexpr std::size_t kMaxUserBytes = 100;
constexpr std::size_t kMaxNoteChars = 4000;
// A "down" reply lists at most this many comments (the newest), so a reply stays well
// under what the client accepts.
constexpr std::size_t kMaxListed = 1000;

// Texts for the user (UTF-8), sent as "messeage" with result="0".
namespace msg {
inline constexpr const char* kNotXml = "请求不是格式正确的XML文档";
inline constexpr const char* kDoctype = "请求中不允许出现文档类型声明或实体声明";
inline constexpr const char* kNoResultRoot = "请求的根元素必须是Result";
inline constexpr const char* kUnknownMethod = "未知的请求方法(method)，只接受down或up";
inline constexpr const char* kQidMissing = "请求缺少题目编号(qid)";
inline constexpr const char* kQidTooLong = "题目编号(qid)超过200字节";
inline constexpr const char* kUserMissing = "请求缺少用户名(un)";
inline constexpr const char* kUserTooLong = "用户名(un)超过100字节";
inline constexpr const char* kNoteMissing = "请求缺少评论内容(note)";
inline constexpr const char* kNoteEmpty = "评论内容不能为空";
inline constexpr const char* kNoteTooLong = "评论内容超过4000个字符";
inline constexpr const char* kBodyTooLarge = "请求超过64KB";
inline constexpr const char* kStoreWrite = "服务器未能保存评论，请稍后再试";
inline constexpr const char* kStoreRead = "服务器未能读取评论，请稍后再试";
inline constexpr const char* kUnavailable = "评论服务暂时不可用，请稍后再试";
inline constexpr const char* kForbidden = "不允许从此地址访问评论服务器";
inline constexpr const char* kNotFound = "请求的地址不存在";
inline constexpr const char* kPostOnly = "只接受POST请求";
inline constexpr const char* kBadFraming = "请求的长度信息不明确";
inline constexpr const char* kTooManyConnections = "来自此地址的请求过多，请稍后再试";
}  // namespace msg

struct Reply {
  int httpStatus = 200;
  std::string xml;      // the reply document, UTF-8 with its declaration
  std::string summary;  // one short line for the request log (plain ASCII)
};

// Builds a failure reply: result="0" with the message.
Reply ErrorReply(int httpStatus, const char* message, std::string summary);


// Number of characters (code points) in valid UTF-8.
std::size_t CountUtf8Chars(std::string_view text);

// Finished "down" replies by question, so that reading a list costs neither the database
// lock nor building the document again. A stored comment drops its question's entry.
class ListCache {
 public:
  struct Entry {
    std::string xml;
    std::size_t count = 0;
  };
  static constexpr std::size_t kMaxEntries = 4096;

  std::shared_ptr<const Entry> Find(const std::string& qid, std::uint64_t& generation) const;
  // Keeps `entry` only if nothing was stored since `generation` was read: a list read
  // from the database before a comment's commit must not outlive that commit.
  void Offer(const std::string& qid, std::shared_ptr<const Entry> entry, std::uint64_t generation);
  void Drop(const std::string& qid);

 private:
  // Shards, so that request threads filling different questions' entries do not queue
  // for one lock; each has its own generation (a comment only affects its own shard).
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries;
    std::uint64_t generation = 0;
  };
  Shard& ShardOf(const std::string& qid) const {
    return m_shards[std::hash<std::string>{}(qid) % kShards];
  }
  mutable std::array<Shard, kShards> m_shards;
};

class CommentService {
 public:
  using Clock = std::function<std::time_t()>;
  explicit CommentService(CommentStore& store, Clock clock = [] { return std::time(nullptr); });

  // Answers one request body (already known to be within kMaxBodyBytes), waiting for the
  // commit of a comment.
  Reply Handle(std::string_view body);

  // Forgets this process's finished list of the question: called after a change to its
  // comments committed, so the next "down" reads them again.
  void Forget(const std::string& qid) { m_cache.Drop(qid); }
  // The same without waiting for a commit: the reply when it is known at once; otherwise
  // nothing, and `done` receives the reply after the commit has returned (on the store's
  // writer thread, possibly before this returns).
  std::optional<Reply> HandleThen(std::string_view body, std::function<void(Reply)> done);

 private:
  struct PendingUp {
    std::string qid;
    std::string logQid;
    StoredComment comment;
  };
  // Everything but the commit: a reply, or nothing with `pending` filled for an "up".
  std::optional<Reply> Answer(std::string_view body, PendingUp& pending);
  Reply Stored(const PendingUp& up, std::exception_ptr error);

  CommentStore& m_store;
  Clock m_clock;
  // Only a store no other instance writes to may be answered from this process's lists.
  bool m_useCache;
  ListCache m_cache;
};

// Call once at start-up, before any thread parses: libxml2's global set-up, and an
// external-entity loader that loads nothing.
void InitXml();

}  // namespace commentary
