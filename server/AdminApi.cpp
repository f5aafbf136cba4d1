/*
 * Answers requests for the moderation page: static assets by path, and JSON calls that list
 * questions, comments and audit entries or hide and show one comment. Handle splits the two by
 * path prefix and turns store exceptions into 503 or 500 replies. Api checks the failure brake,
 * the token and then the origin before it looks at the call's name, so a request refused there
 * never reaches the store. Reads go straight to CommentStore; a change also makes CommentService
 * drop its list for that question.
 */
#include "AdminApi.h"

#include <cstring>

#include "Json.h"
#include "Protocol.h"

namespace commentary {

namespace {

using json::Object;
using json::Quote;

// Texts for the moderator (UTF-8), sent as "message" beside a short "error" code.
namespace text {
constexpr const char* kUnauthorized = "需要正确的管理口令";
constexpr const char* kTooMany = "口令错误次数过多，请稍后再试";
constexpr const char* kForeignOrigin = "不接受来自其他网站的请求";
constexpr const char* kJsonOnly = "修改请求必须以application/json发送";
constexpr const char* kBadJson = "请求正文不是正确的JSON对象";
constexpr const char* kTooLarge = "请求正文超过4KB";
// The limits spelled out in these texts are enforced elsewhere and must change together with them:
// 99999 follows from the five digits PageNumber accepts, and the 4KB of kTooLarge from
// kMaxBodyBytes.
constexpr const char* kBadPage = "页码(page)必须是1到99999之间的整数";
constexpr const char* kBadQid = "缺少题目编号(qid)，或题目编号超过200字节";
constexpr const char* kBadSearch = "搜索的题目编号超过200字节";
constexpr const char* kBadId = "评论编号必须是正整数";
constexpr const char* kNoSuchComment = "没有这个编号的评论";
constexpr const char* kNoSuchCall = "没有这个接口";
constexpr const char* kMethod = "此接口不接受该请求方法";
constexpr const char* kUnavailable = "数据库暂时不可用，请稍后再试";
constexpr const char* kStoreError = "服务器读写数据库失败";
constexpr const char* kNotFound = "页面不存在";
}  // namespace text

// The summary goes to the log line only; code and message are what the client sees. The content
// type stays at AdminReply's JSON default, so even a missing static page is answered with JSON.
AdminReply Error(int status, const char* code, const char* message, std::string summary) {
  AdminReply reply;
  reply.status = status;
  reply.body = Object().Add("error", code).Add("message", message).Done();
  reply.summary = "admin " + std::move(summary);
  return reply;
}

// Status 200 and the JSON content type come from AdminReply's defaults; body must already be
// complete JSON.
AdminReply Json(std::string body, std::string summary) {
  AdminReply reply;
  reply.body = std::move(body);
  reply.summary = "admin " + std::move(summary);
  return reply;
}

// substr stops at the end of a shorter text, so "/adm" against "/admin/api/" compares unequal
// instead of reading past the end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Folds ASCII letters only, whatever the locale; enough for host names and media types, the two
// things compared here.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A positive decimal number of at most `digits` digits; 0 when it is anything else.
std::int64_t PositiveNumber(std::string_view text, std::size_t digits) {
  // The length limit is also the overflow guard: callers pass at most 18 digits, and
  // 999999999999999999 still fits in 64 bits. Signs and spaces are refused, leading zeros are
  // accepted, and "0" gives 0 like any malformed text.
  if (text.empty() || text.size() > digits) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The request's page number: 1 when absent, 0 when malformed.
std::int64_t PageNumber(const AdminRequest& request) {
  const auto page = request.query("page");
  if (!page) return 1;
  return PositiveNumber(*page, 5);
}

// Rounds up: with 20 to a page, 41 rows give (41 + 19) / 20 = 3 pages. An empty list still counts
// as one page, so page 1 of 1 is valid.
std::int64_t PageCount(std::int64_t total) {
  const auto size = static_cast<std::int64_t>(AdminService::kPageSize);
  return total == 0 ? 1 : (total + size - 1) / size;
}

std::string Date(std::int64_t unix) { return FormatLocalTime(static_cast<std::time_t>(unix)); }

std::string CommentJson(const ModeratedComment& c) {
  return Object()
      .Add("id", c.id)
      .Add("qid", c.qid)
      .Add("username", c.username)
      .Add("text", c.text)
      .Add("date", Date(c.createdUnix))
      .Add("hidden", c.hidden)
      .Done();
}

// Each result is inserted as it is, so each must return finished, non-empty JSON. An empty vector
// gives "[]".
template <typename T, typename Each>
std::string Array(const std::vector<T>& items, Each each) {
  std::string out = "[";
  for (const T& item : items) {
    // A size above 1 means something already follows the opening bracket, so the comma goes before
    // every item but the first.
    if (out.size() > 1) out += ',';
    out += each(item);
  }
  return out + "]";
}

// The same origin as the page: the Origin header names the host the request was sent to.
bool SameOrigin(const char* origin, const char* host) {
  // Without a Host there is nothing to compare with, so the origin counts as foreign.
  if (!host || !*host) return false;
  const std::string_view o(origin);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (StartsWith(o, scheme) && EqualsIgnoringCase(o.substr(scheme.size()), host)) return true;
  }
  return false;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" the last index is 2, which is below the size
    // 3, and the result is "A". In "%4" the test fails and the "%" is copied unchanged. A "+" is
    // not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The store and the comment service are held by reference and must outlive this object.
AdminService::AdminService(CommentStore& store, CommentService& comments, AdminToken token,
                           Clock clock)
    : m_store(store), m_comments(comments), m_token(std::move(token)), m_clock(std::move(clock)) {}

// The slash in the seven compared characters keeps out paths such as "/administrator".
bool AdminService::Owns(const char* path) {
  return path && (std::strcmp(path, "/admin") == 0 || std::strncmp(path, "/admin/", 7) == 0);
}

// Handle does not put these into its replies; the caller has to add them. The list is built once,
// on the first call, and the returned reference stays valid afterwards.
const std::vector<std::pair<std::string, std::string>>& AdminService::CommonHeaders() {
  static const std::vector<std::pair<std::string, std::string>> kHeaders = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
       "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  return kHeaders;
}

AdminReply AdminService::Handle(const AdminRequest& request) {
  if (StartsWith(request.path, "/admin/api/")) {
    try {
      return Api(request);
    } catch (const StoreUnavailable& e) {
      // The exception's text goes into the log summary only; the client gets the fixed message.
      return Error(503, "unavailable", text::kUnavailable, std::string("unavailable: ") + e.what());
    } catch (const StoreError& e) {
      return Error(500, "store", text::kStoreError, std::string("store error: ") + e.what());
    }
  }
  return Static(request);
}

AdminReply AdminService::Static(const AdminRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    AdminReply reply = Error(405, "method", text::kMethod, "refused: page not GET");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  const AdminAsset* asset = FindAdminAsset(request.path);
  if (!asset) return Error(404, "not_found", text::kNotFound, "refused: no such page");
  AdminReply reply;
  reply.contentType = asset->contentType;
  reply.body = asset->body;
  reply.summary = "admin page";
  return reply;
}

AdminReply AdminService::Api(const AdminRequest& request) {
  // A wrong token is answered the same whatever else the request holds; an address that
  // keeps failing is stopped before its token is even looked at.
  const auto now = FailureBrake::Clock::now();
  // Uses the brake's own clock, not m_clock, which only supplies the time passed along with a
  // change. The same now serves the check and the recording of a failure.
  if (const long wait = m_brake.WaitSeconds(request.client, now); wait > 0) {
    AdminReply reply = Error(429, "too_many_failures", text::kTooMany, "refused: too many failures");
    reply.headers.emplace_back("Retry-After", std::to_string(wait));
    return reply;
  }
  // The header function may be empty, and then the request counts as having no token. A missing
  // token is recorded as a failure just like a wrong one.
  const char* authorization = request.header ? request.header("Authorization") : nullptr;
  if (!authorization || !m_token.Matches(AdminToken::FromHeader(authorization))) {
    m_brake.Failed(request.client, now);
    AdminReply reply = Error(401, "unauthorized", text::kUnauthorized,
                             authorization ? "refused: wrong token" : "refused: no token");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    return reply;
  }
  m_brake.Succeeded(request.client);

  // Only the page itself may call: a request sent by another site's page carries that
  // site's Origin (and the browser's Sec-Fetch-Site) and is refused.
  const char* origin = request.header("Origin");
  const char* host = request.header("Host");
  if (origin && !SameOrigin(origin, host)) {
    return Error(403, "foreign_origin", text::kForeignOrigin, "refused: foreign Origin");
  }
  // Absent, "same-origin" and "none" pass; other values, including "same-site", are refused.
  if (const char* site = request.header("Sec-Fetch-Site");
      site && std::strcmp(site, "same-origin") != 0 && std::strcmp(site, "none") != 0) {
    return Error(403, "foreign_origin", text::kForeignOrigin, "refused: cross-site fetch");
  }

  // Handle has already matched the prefix, so substr cannot start past the end. A bare
  // "/admin/api/" leaves an empty call and ends at the 404 below.
  const std::string call = request.path.substr(std::strlen("/admin/api/"));
  // Yields a finished 405 reply to return, or nothing when the call may go on. HEAD is refused
  // here, unlike for static pages.
  auto onlyGet = [&]() -> std::optional<AdminReply> {
    if (request.method == "GET") return std::nullopt;
    AdminReply reply = Error(405, "method", text::kMethod, "refused: not GET");
    reply.headers.emplace_back("Allow", "GET");
    return reply;
  };

  if (call == "questions") {
    if (auto refused = onlyGet()) return *refused;
    const std::int64_t page = PageNumber(request);
    if (page == 0) return Error(400, "bad_page", text::kBadPage, "refused: bad page");
    const std::string q = request.query("q").value_or("");
    if (q.size() > kMaxQidBytes) return Error(400, "bad_search", text::kBadSearch, "refused: search too long");
    // Pages count from 1 and the store takes an offset: page 3 skips 2 * 20 = 40 rows. The check
    // for page 0 must come first, or the subtraction would wrap to a huge unsigned offset.
    const auto found = m_store.ListQuestions(q, static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
    const std::string list = Array(found.items, [](const QuestionSummary& s) {
      return Object()
          .Add("qid", s.qid)
          .Add("count", s.comments)
          .Add("hidden", s.hidden)
          .Add("newest", Date(s.newestUnix))
          .Done();
    });
    // The page number is echoed even when it lies beyond "pages". The summary leaves out the
    // search text, because log lines are meant to be ASCII.
    return Json(Object()
                    .Add("page", page)
                    .Add("pages", PageCount(found.total))
                    .Add("total", found.total)
                    .Add("q", q)
                    .AddRaw("questions", list)
                    .Done(),
                "questions page=" + std::to_string(page) + " count=" + std::to_string(found.items.size()));
  }

  if (call == "comments") {
    if (auto refused = onlyGet()) return *refused;
    const std::string qid = request.query("qid").value_or("");
    // An absent qid becomes an empty string above and is refused here; the limit counts bytes, not
    // characters.
    if (qid.empty() || qid.size() > kMaxQidBytes) return Error(400, "bad_qid", text::kBadQid, "refused: bad qid");
    const std::int64_t page = PageNumber(request);
    if (page == 0) return Error(400, "bad_page", text::kBadPage, "refused: bad page");
    const auto found = m_store.ListForModeration(qid, static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
    return Json(Object()
                    .Add("qid", qid)
                    .Add("page", page)
                    .Add("pages", PageCount(found.total))
                    .Add("total", found.total)
                    .AddRaw("comments", Array(found.items, CommentJson))
                    .Done(),
                "comments page=" + std::to_string(page) + " count=" + std::to_string(found.items.size()));
  }

  if (call == "recent") {
    if (auto refused = onlyGet()) return *refused;
    const auto recent = m_store.ListRecent(kRecent);
    return Json(Object().AddRaw("comments", Array(recent, CommentJson)).Done(),
                "recent count=" + std::to_string(recent.size()));
  }

  if (call == "audit") {
    if (auto refused = onlyGet()) return *refused;
    const std::int64_t page = PageNumber(request);
    if (page == 0) return Error(400, "bad_page", text::kBadPage, "refused: bad page");
    const auto found = m_store.ListAudit(static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
    const std::string list = Array(found.items, [](const AuditEntry& a) {
      return Object()
          .Add("id", a.id)
          .Add("commentId", a.commentId)
          .Add("qid", a.qid)
          .Add("action", a.hidden ? "hide" : "show")
          .Add("address", a.address)
          .Add("date", Date(a.whenUnix))
          .Done();
    });
    return Json(Object()
                    .Add("page", page)
                    .Add("pages", PageCount(found.total))
                    .Add("total", found.total)
                    .AddRaw("entries", list)
                    .Done(),
                "audit page=" + std::to_string(page));
  }

  // comments/ID/hide and comments/ID/show
  if (StartsWith(call, "comments/")) {
    const std::string rest = call.substr(std::strlen("comments/"));
    const std::size_t slash = rest.find('/');
    // For "comments/42/hide", rest is "42/hide", slash is 2 and action is "hide". Further
    // segments, as in "42/hide/x", make the action "hide/x", which falls through to the 404.
    const std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (action == "hide" || action == "show") {
      if (request.method != "POST") {
        AdminReply reply = Error(405, "method", text::kMethod, "refused: change not POST");
        reply.headers.emplace_back("Allow", "POST");
        return reply;
      }
      // A form can post across sites, but not as JSON: a change must say it is JSON.
      const char* type = request.header("Content-Type");
      std::string_view base = type ? std::string_view(type) : std::string_view();
      // Drops parameters and the spaces before them: "application/json ; charset=utf-8" becomes
      // "application/json". A missing header leaves base empty and is refused.
      base = base.substr(0, base.find(';'));
      while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
      if (!EqualsIgnoringCase(base, "application/json")) {
        return Error(415, "json_only", text::kJsonOnly, "refused: change not JSON");
      }
      if (request.bodyTooLarge) return Error(413, "body_too_large", text::kTooLarge, "refused: body too large");
      // The body is only checked for form, and an empty one is accepted; the id and the action
      // come from the path alone.
      if (!request.body.empty() && !json::IsObject(request.body)) {
        return Error(400, "bad_json", text::kBadJson, "refused: malformed JSON");
      }
      const std::int64_t id = PositiveNumber(rest.substr(0, slash), 18);
      if (id == 0) return Error(400, "bad_id", text::kBadId, "refused: bad id");
      const bool hide = action == "hide";
      // Gives back the comment's question, or nothing when the id is unknown. If it throws, Forget
      // below is skipped and Handle builds the error reply.
      const auto qid = m_store.SetHidden(id, hide, request.client, static_cast<std::int64_t>(m_clock()));
      if (!qid) return Error(404, "no_such_comment", text::kNoSuchComment, "refused: no such comment");
      // The committed change drops this process's list of the question, so that the very
      // next "down" reads the database again.
      m_comments.Forget(*qid);
      return Json(Object().Add("id", id).Add("qid", *qid).Add("hidden", hide).Done(),
                  action + " id=" + std::to_string(id));
    }
  }
  return Error(404, "not_found", text::kNoSuchCall, "refused: no such call");
}

}  // namespace commentary
