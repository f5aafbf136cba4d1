// The moderation page and its JSON API on the real server binary, on both stores: who may
// call, what a hide does to the clients' lists, the audit, and the page's own files.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "PgCluster.h"
#include "platform/CurlPtr.h"
#include "ServerHarness.h"

using namespace testing_server;

namespace {

// One line of visible ASCII, longer than the 16 characters the server asks for at its start. The
// text is distinctive enough to be searched for in the log.
constexpr const char* kToken = "s3cret-Token-for-the-moderation-tests-0123";

// A JSON value, parsed strictly enough for the tests: objects, arrays, strings (with
// escapes), numbers, true/false/null.
struct JsonValue {
  // The first alternative is what a default JsonValue holds, so it has to stay nullptr_t for kNull
  // below to be a null. Numbers are doubles, which keep whole numbers exact up to 2^53; comment
  // ids are read through them.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<JsonValue>,
               std::map<std::string, JsonValue>>
      v;
  bool IsObject() const { return std::holds_alternative<std::map<std::string, JsonValue>>(v); }
  // A missing name, or a value that is no object, gives a null instead of an error, so lookups can
  // be chained and the mismatch shows up in the comparison at the end. The reference points into
  // this value, which must outlive it.
  const JsonValue& operator[](const std::string& name) const {
    // Static, because a reference to it is returned.
    static const JsonValue kNull;
    if (!IsObject()) return kNull;
    const auto& m = std::get<std::map<std::string, JsonValue>>(v);
    const auto it = m.find(name);
    return it == m.end() ? kNull : it->second;
  }
  // Anything but an array reads as an empty list. Indexing it with [] is then out of range, which
  // is why the tests assert the size first or use at(), which throws.
  const std::vector<JsonValue>& Items() const {
    static const std::vector<JsonValue> kNone;
    return std::holds_alternative<std::vector<JsonValue>>(v) ? std::get<std::vector<JsonValue>>(v) : kNone;
  }
  // A missing string and an empty one look the same here. The check that a success carries no
  // "error" relies on that.
  std::string Str() const { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : ""; }
  // Gives -1 for anything that is not a number, so a missing count or id cannot pass for 0.
  long long Int() const { return std::holds_alternative<double>(v) ? static_cast<long long>(std::get<double>(v)) : -1; }
  // Optional, so that a missing flag differs from false: comparing with false fails when the field
  // is not there.
  std::optional<bool> Bool() const {
    if (std::holds_alternative<bool>(v)) return std::get<bool>(v);
    return std::nullopt;
  }
};

// A recursive descent reader: m_i is the next unread byte, and each step either moves past what it
// recognised or returns nothing, which the callers pass up without going back. It refers to the
// text and does not copy it, so the string must outlive the reader; the values it returns are
// copies.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : m_s(s) {}
  std::optional<JsonValue> Document() {
    auto value = Value();
    Space();
    // Anything but white space after the value makes the whole document invalid, so "{} {}" is
    // refused.
    if (!value || m_i != m_s.size()) return std::nullopt;
    return value;
  }

 private:
  // The cast matters: isspace is undefined for negative values, and the bytes of UTF-8 text are
  // negative where char is signed.
  void Space() {
    while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
  }
  // Skips white space first and keeps it skipped even when the character does not match; on a
  // mismatch the next step starts at the character that was found.
  bool Eat(char c) {
    Space();
    if (m_i < m_s.size() && m_s[m_i] == c) {
      ++m_i;
      return true;
    }
    return false;
  }
  static void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Reads from the opening quote to the closing one. Bytes outside escapes are copied unchanged,
  // so UTF-8 passes through without being checked. Text that ends before the closing quote gives
  // nothing.
  std::optional<std::string> String() {
    if (!Eat('"')) return std::nullopt;
    std::string out;
    while (m_i < m_s.size()) {
      const char c = m_s[m_i++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte has nothing to escape.
      if (m_i >= m_s.size()) return std::nullopt;
      const char e = m_s[m_i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // Four characters must be left, or substr would return a shorter piece and the number
          // would be read from fewer digits.
          if (m_i + 4 > m_s.size()) return std::nullopt;
          PutUtf8(out, static_cast<unsigned>(std::stoul(m_s.substr(m_i, 4), nullptr, 16)));
          m_i += 4;
          break;
        }
        // The quote, the backslash and the slash stand for themselves. Other letters are taken the
        // same way, so this reader does not prove that the server's escapes are legal.
        default: out += e;
      }
    }
    return std::nullopt;
  }
  // The first character that is not white space decides the kind. Objects and arrays call this
  // method again for their contents, so the depth of the text is the depth of the recursion.
  std::optional<JsonValue> Value() {
    Space();
    if (m_i >= m_s.size()) return std::nullopt;
    const char c = m_s[m_i];
    if (c == '{') {
      ++m_i;
      std::map<std::string, JsonValue> m;
      // The empty object is settled before the loop, because the loop demands a name each time
      // round. That also refuses {"a":1,}: after the comma no string follows.
      if (Eat('}')) return JsonValue{m};
      do {
        auto name = String();
        if (!name || !Eat(':')) return std::nullopt;
        auto value = Value();
        if (!value) return std::nullopt;
        // A name that occurs twice keeps its last value.
        m[*name] = *value;
      } while (Eat(','));
      if (!Eat('}')) return std::nullopt;
      return JsonValue{m};
    }
    if (c == '[') {
      ++m_i;
      std::vector<JsonValue> a;
      // As with objects, the empty array needs its own exit: the loop expects a value first and
      // after each comma.
      if (Eat(']')) return JsonValue{a};
      do {
        auto value = Value();
        if (!value) return std::nullopt;
        a.push_back(*value);
      } while (Eat(','));
      if (!Eat(']')) return std::nullopt;
      return JsonValue{a};
    }
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return JsonValue{*s};
    }
    for (const auto& [word, value] : {std::pair<const char*, JsonValue>{"true", JsonValue{true}},
                                      {"false", JsonValue{false}}, {"null", JsonValue{nullptr}}}) {
      // Only the word's own length is compared, so "truex" reads as true and leaves the x, which
      // the caller or Document then refuses.
      if (m_s.compare(m_i, std::strlen(word), word) == 0) {
        m_i += std::strlen(word);
        return value;
      }
    }
    std::size_t used = 0;
    try {
      // stod stops at the first character that cannot belong to the number and reports in `used`
      // how many it took, so "12,3" moves on by two to the comma. It throws when no number starts
      // here or the number is out of range, and the catch turns both into nothing.
      const double d = std::stod(m_s.substr(m_i), &used);
      m_i += used;
      return JsonValue{d};
    } catch (...) {
      return std::nullopt;
    }
  }
  const std::string& m_s;
  std::size_t m_i = 0;
};

// `ok` tells that the transfer worked, whatever the status. `json` stays empty when the body is
// not one JSON document, as with the HTML page, so tests look at it before they dereference it.
struct Answer {
  bool ok = false;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<JsonValue> json;
  // Ask with a lower-case name, as the names are stored that way. A missing header gives "".
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// The tests fill this by position, as in {"GET", path, kToken, origin}, so the order of the fields
// is part of its use: a new field belongs at the end.
struct Call {
  std::string method = "GET";
  std::string path;
  // The good token is the default, so a call that names only a method and a path is an authorised
  // one.
  std::optional<std::string> token = kToken;  // nothing: no Authorization header
  std::string origin;                           // empty: no Origin header
  std::string contentType = "application/json";
  std::string body;
  std::string from;  // local source address
  std::vector<std::string> extraHeaders = {};
};

// libcurl may deliver a body in several pieces, so each is appended. Returning anything but the
// full size would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, with the line end and without a closing zero, hence the
// explicit length. The status line has no colon and is skipped. When a name comes twice the later
// value replaces the earlier one.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string line(data, size * count);
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

// Makes one request with a handle of its own, so no option or connection carries over from the
// call before. It reports and does not judge: a failed transfer comes back with ok false, and the
// checks are left to the test.
Answer Send(const ServerProcess& server, const Call& call) {
  Answer answer;
  const platform::CurlEasyPtr curl(curl_easy_init());
  CURL* c = curl.get();
  curl_slist* headers = nullptr;
  // curl_slist_append copies the text, so the temporary string may go at the end of the statement.
  if (call.token) headers = curl_slist_append(headers, ("Authorization: Bearer " + *call.token).c_str());
  if (!call.origin.empty()) headers = curl_slist_append(headers, ("Origin: " + call.origin).c_str());
  headers = curl_slist_append(headers, ("Content-Type: " + call.contentType).c_str());
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
  // server's go-ahead before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  for (const std::string& h : call.extraHeaders) headers = curl_slist_append(headers, h.c_str());
  // libcurl keeps only the pointer to the list, so the list has to live until the transfer is
  // over; this owner holds it to the end of the function.
  const platform::CurlSlistPtr owner(headers);
  const std::string url = server.Url(call.path);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (call.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes; they stay in `call`, which outlives the transfer. The
    // size is given on its own, so an empty body is sent as zero bytes and a NUL would not cut it
    // short.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  } else if (call.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.headers);
  // Keeps libcurl from using signals for its timeouts, which would act on the whole test process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // The "host!" prefix tells libcurl that the text is an address and not the name of a network
  // interface. The server then sees the request come from that address, which is how tests play
  // several clients on one machine.
  if (!call.from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + call.from).c_str());
  answer.ok = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  // Tried on each answer, whatever its content type; a page or a script just leaves `json` empty.
  answer.json = JsonReader(answer.body).Document();
  return answer;
}

// The texts a client would be shown for a question, in the order of the reply. It uses EXPECT
// because gtest's ASSERT macros return without a value and so do not fit a function that returns
// one. A child without a "text" attribute makes at() throw, which fails the test.
std::vector<std::string> DownTexts(const ServerProcess& server, const std::string& qid) {
  const HttpResult http = Post(server.Url(), DownRequest(qid, "reader"));
  EXPECT_TRUE(http.ok) << http.error;
  const ParsedReply reply = ParseReply(http.body);
  EXPECT_EQ(reply.Attr("result"), "1") << http.body;
  std::vector<std::string> texts;
  for (const auto& child : reply.children) texts.push_back(child.at("text"));
  return texts;
}

// Posts one comment as a client does. A fatal failure leaves only this function, so callers wrap
// it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void Up(const ServerProcess& server, const std::string& qid, const std::string& user,
        const std::string& note) {
  const HttpResult http = Post(server.Url(), UpRequest(qid, user, note));
  ASSERT_TRUE(http.ok) << http.error;
  ASSERT_EQ(ParseReply(http.body).Attr("result"), "1") << http.body;
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the content is on file
  // before the mode is changed to owner-only. Binary mode keeps line ends as given, which the
  // tests of bad token files depend on.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0600);
}

// The comment ids of a question as the moderator sees them, newest first.
std::vector<long long> Ids(const ServerProcess& server, const std::string& qid) {
  // The qid goes into the query as it is, so pass only ids that need no percent escapes. Without a
  // page number this is the first page.
  const Answer a = Send(server, {"GET", "/admin/api/comments?qid=" + qid});
  EXPECT_EQ(a.status, 200) << a.body;
  std::vector<long long> ids;
  if (a.json) {
    for (const JsonValue& c : (*a.json)["comments"].Items()) ids.push_back(c["id"].Int());
  }
  return ids;
}

// Adds a token file to the fixture that runs each test on both stores. The base is built first, so
// `dir` exists when tokenFile is set, and tokenFile must stay above adminArgs, since members are
// initialised in the order they are declared.
struct Moderation : EachStore {
  std::string tokenFile = dir.File("admin-token");
  std::vector<std::string> adminArgs = {"--admin-token-file", tokenFile};

  void SetUp() override {
    // The file ends with a line feed while the requests send the token without it, so each
    // accepted call also shows that the line end is not taken as part of the token.
    WriteFile(tokenFile, std::string(kToken) + "\n");
    EachStore::SetUp();
  }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Stores, Moderation,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres), StoreKindName);

TEST_P(Moderation, EveryCallRefusesWhatItMustAndAnswersJson) {
  ServerProcess server(database, dir.File("server.log"), adminArgs);
  ASSERT_TRUE(server.Started());
  ASSERT_NO_FATAL_FAILURE(Up(server, "q-1", "甲", "第一条"));
  ASSERT_NO_FATAL_FAILURE(Up(server, "q-1", "乙", "第二条"));
  ASSERT_NO_FATAL_FAILURE(Up(server, "q-2", "丙", "第三条"));
  const std::vector<long long> ids = Ids(server, "q-1");
  ASSERT_EQ(ids.size(), 2u);
  // The list is newest first, so this is the second comment on q-1, the one hidden and shown by
  // the cases below.
  const std::string id = std::to_string(ids[0]);
  // The server's own origin, port included, since an origin is scheme, host and port together.
  const std::string self = "http://127.0.0.1:" + std::to_string(server.Port());

  struct Case {
    std::string name;
    Call call;
    long status;
    std::string error;  // the JSON error code; empty for a success
  };
  const std::string hide = "/admin/api/comments/" + id + "/hide";
  const std::string show = "/admin/api/comments/" + id + "/show";
  const std::vector<std::string> reads = {"/admin/api/questions?page=1", "/admin/api/comments?qid=q-1&page=1",
                                          "/admin/api/recent", "/admin/api/audit?page=1"};
  std::vector<Case> cases;
  for (const std::string& path : reads) {
    cases.push_back({path + " good token", {"GET", path}, 200, ""});
    cases.push_back({path + " same Origin", {"GET", path, kToken, self}, 200, ""});
    cases.push_back({path + " no token", {"GET", path, std::nullopt}, 401, "unauthorized"});
    cases.push_back({path + " wrong token", {"GET", path, std::string("wrong-token-0000000000")}, 401, "unauthorized"});
    cases.push_back({path + " other Origin", {"GET", path, kToken, "http://evil.example"}, 403, "foreign_origin"});
    cases.push_back({path + " as POST", {"POST", path, kToken, "", "application/json", "{}"}, 405, "method"});
  }
  // Hide comes before show, so the comment is visible again when the table is done. Each path
  // succeeds twice in a row, which shows that hiding a hidden comment is answered with 200 and not
  // as an error.
  for (const std::string& path : {hide, show}) {
    cases.push_back({path + " good token", {"POST", path, kToken, "", "application/json", "{}"}, 200, ""});
    // A body is optional: an empty one passes where a malformed one gets 400.
    cases.push_back({path + " same Origin, empty body", {"POST", path, kToken, self, "application/json", ""}, 200, ""});
    cases.push_back({path + " no token", {"POST", path, std::nullopt, "", "application/json", "{}"}, 401, "unauthorized"});
    // The right token with one character added, so a comparison of the beginning alone would fail
    // here.
    cases.push_back({path + " wrong token", {"POST", path, std::string(kToken) + "x", "", "application/json", "{}"}, 401, "unauthorized"});
    cases.push_back({path + " other Origin", {"POST", path, kToken, "http://evil.example", "application/json", "{}"}, 403, "foreign_origin"});
    // Browsers send the word null as the Origin of, for example, a sandboxed frame. It has to
    // count as foreign and not as a missing header, which is accepted.
    cases.push_back({path + " Origin null", {"POST", path, kToken, "null", "application/json", "{}"}, 403, "foreign_origin"});
    // This type and the two below are the ones an HTML form can send to another site without the
    // browser asking that site first. Requiring JSON keeps such a form from hiding a comment.
    cases.push_back({path + " form post", {"POST", path, kToken, "", "application/x-www-form-urlencoded", "a=1"}, 415, "json_only"});
    cases.push_back({path + " multipart form", {"POST", path, kToken, "", "multipart/form-data; boundary=x", "--x--"}, 415, "json_only"});
    cases.push_back({path + " text/plain", {"POST", path, kToken, "", "text/plain", "{}"}, 415, "json_only"});
    cases.push_back({path + " malformed JSON", {"POST", path, kToken, "", "application/json", "{\"a\":"}, 400, "bad_json"});
    cases.push_back({path + " JSON not an object", {"POST", path, kToken, "", "application/json", "[1]"}, 400, "bad_json"});
    // Well-formed JSON of 5008 bytes, so the size alone is the reason for the refusal.
    cases.push_back({path + " oversized body", {"POST", path, kToken, "", "application/json", "{\"a\":\"" + std::string(5000, 'x') + "\"}"}, 413, "body_too_large"});
    cases.push_back({path + " as GET", {"GET", path}, 405, "method"});
  }
  cases.push_back({"unknown id", {"POST", "/admin/api/comments/987654321/hide", kToken, "", "application/json", "{}"}, 404, "no_such_comment"});
  cases.push_back({"id not a number", {"POST", "/admin/api/comments/abc/hide", kToken, "", "application/json", "{}"}, 400, "bad_id"});
  // Zero is refused as an id, with 400, and is not looked up and reported as 404.
  cases.push_back({"id zero", {"POST", "/admin/api/comments/0/show", kToken, "", "application/json", "{}"}, 400, "bad_id"});
  cases.push_back({"page zero", {"GET", "/admin/api/questions?page=0"}, 400, "bad_page"});
  cases.push_back({"page not a number", {"GET", "/admin/api/audit?page=x"}, 400, "bad_page"});
  cases.push_back({"comments without qid", {"GET", "/admin/api/comments"}, 400, "bad_qid"});
  cases.push_back({"qid too long", {"GET", "/admin/api/comments?qid=" + std::string(201, 'q')}, 400, "bad_qid"});
  cases.push_back({"unknown call", {"GET", "/admin/api/delete"}, 404, "not_found"});
  // Without a token an unknown call gets 401 where the line above gets 404: the token is judged
  // first, so the answer does not tell which calls exist.
  cases.push_back({"unknown call without token", {"GET", "/admin/api/delete", std::nullopt}, 401, "unauthorized"});

  // Numbers the cases for their source addresses. The remainder is taken before the 1 is added, so
  // the last part runs from 1 to 250 and is never 0 or 255; the table is shorter than that, so no
  // address comes twice.
  int n = 0;
  std::string unauthorizedBody;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case from its own address, so that the failures of one never brake another.
    c.call.from = "127.0.3." + std::to_string(1 + n++ % 250);
    const Answer a = Send(server, c.call);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.status, c.status) << a.body;
    // Refusals have to be JSON objects too, so the page can read each answer the same way.
    ASSERT_TRUE(a.json && a.json->IsObject()) << a.body;
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_NE(a.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
    if (c.error.empty()) {
      EXPECT_EQ((*a.json)["error"].Str(), "");
    } else {
      EXPECT_EQ((*a.json)["error"].Str(), c.error);
      EXPECT_FALSE((*a.json)["message"].Str().empty());
    }
    if (c.status == 401) {
      // Missing or wrong, the answer is the same and says nothing about the data.
      EXPECT_EQ(a.Header("www-authenticate"), "Bearer");
      // The first 401 body becomes the pattern for the later ones, which compares missing tokens
      // with wrong ones across all paths.
      if (unauthorizedBody.empty()) unauthorizedBody = a.body;
      EXPECT_EQ(a.body, unauthorizedBody);
    }
  }
  // The data answers themselves.
  const Answer questions = Send(server, {"GET", "/admin/api/questions"});
  ASSERT_TRUE(questions.json);
  ASSERT_EQ((*questions.json)["questions"].Items().size(), 2u) << questions.body;
  EXPECT_EQ((*questions.json)["questions"].Items()[0]["qid"].Str(), "q-2");  // newest activity first
  EXPECT_EQ((*questions.json)["questions"].Items()[1]["count"].Int(), 2);
  EXPECT_EQ((*questions.json)["total"].Int(), 2);
  // "-1" is the end of "q-1", so the match must work inside the id and not just at its start.
  const Answer search = Send(server, {"GET", "/admin/api/questions?q=-1"});
  ASSERT_TRUE(search.json);
  ASSERT_EQ((*search.json)["questions"].Items().size(), 1u) << search.body;
  EXPECT_EQ((*search.json)["questions"].Items()[0]["qid"].Str(), "q-1");
  const Answer comments = Send(server, {"GET", "/admin/api/comments?qid=q-1"});
  ASSERT_TRUE(comments.json);
  // A reference into `comments`, which has to stay in place while it is used. at() throws on an
  // empty list instead of reading past it.
  const auto& first = (*comments.json)["comments"].Items().at(0);
  EXPECT_EQ(first["username"].Str(), "乙");
  EXPECT_EQ(first["text"].Str(), "第二条");
  // 19 characters is the length of a date and time to the second, as in 2001-02-03 04:05:06.
  EXPECT_EQ(first["date"].Str().size(), 19u) << first["date"].Str();
  // Only the presence of the flag as a true or false is checked here; its value is the subject of
  // the next test.
  EXPECT_TRUE(first["hidden"].Bool().has_value());
  const Answer recent = Send(server, {"GET", "/admin/api/recent"});
  ASSERT_TRUE(recent.json);
  ASSERT_EQ((*recent.json)["comments"].Items().size(), 3u);
  EXPECT_EQ((*recent.json)["comments"].Items()[0]["qid"].Str(), "q-2");
  // The token never reaches the log.
  EXPECT_EQ(server.Log().find(kToken), std::string::npos);
}

TEST_P(Moderation, HideLeavesTheCommentOutOfDownAndShowPutsItBackInItsPlace) {
  ServerProcess server(database, dir.File("server.log"), adminArgs);
  ASSERT_TRUE(server.Started());
  const std::string xss = "<img src=x onerror=alert(1)>";
  // The markup goes in the middle, so that showing it again proves it returns to its own place: at
  // either end a wrong order could go unnoticed.
  for (const std::string& note : {std::string("older"), xss, std::string("newer")}) {
    ASSERT_NO_FATAL_FAILURE(Up(server, "q-hide", "考生", note));
  }
  // Listed once, so that a list kept by the server would be the stale one.
  ASSERT_EQ(DownTexts(server, "q-hide"), (std::vector<std::string>{"newer", xss, "older"}));
  const std::vector<long long> ids = Ids(server, "q-hide");
  ASSERT_EQ(ids.size(), 3u);
  // Index 1 of three is the markup, whichever end the list starts from.
  const std::string id = std::to_string(ids[1]);

  const Answer hidden = Send(server, {"POST", "/admin/api/comments/" + id + "/hide", kToken, "", "application/json", "{}"});
  ASSERT_EQ(hidden.status, 200) << hidden.body;
  EXPECT_EQ((*hidden.json)["qid"].Str(), "q-hide");
  EXPECT_EQ((*hidden.json)["hidden"].Bool(), true);
  EXPECT_EQ(DownTexts(server, "q-hide"), (std::vector<std::string>{"newer", "older"}));

  // Kept, and shown to the moderator as hidden, as text.
  const Answer listed = Send(server, {"GET", "/admin/api/comments?qid=q-hide"});
  ASSERT_TRUE(listed.json);
  const auto& items = (*listed.json)["comments"].Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["text"].Str(), xss);
  EXPECT_EQ(items[1]["hidden"].Bool(), true);
  EXPECT_EQ(items[0]["hidden"].Bool(), false);
  EXPECT_EQ(listed.body.find("<img"), std::string::npos) << "markup escaped in JSON";
  const Answer questions = Send(server, {"GET", "/admin/api/questions"});
  ASSERT_TRUE(questions.json);
  // The count includes hidden comments: three in all, one of them hidden.
  EXPECT_EQ((*questions.json)["questions"].Items().at(0)["count"].Int(), 3);
  EXPECT_EQ((*questions.json)["questions"].Items().at(0)["hidden"].Int(), 1);

  const Answer shown = Send(server, {"POST", "/admin/api/comments/" + id + "/show", kToken, "", "application/json", "{}"});
  ASSERT_EQ(shown.status, 200) << shown.body;
  EXPECT_EQ(DownTexts(server, "q-hide"), (std::vector<std::string>{"newer", xss, "older"}));

  const Answer audit = Send(server, {"GET", "/admin/api/audit"});
  ASSERT_TRUE(audit.json);
  const auto& entries = (*audit.json)["entries"].Items();
  // One entry for the hide and one for the show, newest first. The uploads and the moderator's
  // reading left none.
  ASSERT_EQ(entries.size(), 2u) << audit.body;
  EXPECT_EQ(entries[0]["action"].Str(), "show");
  EXPECT_EQ(entries[1]["action"].Str(), "hide");
  for (const JsonValue& e : entries) {
    EXPECT_EQ(e["commentId"].Int(), ids[1]);
    EXPECT_EQ(e["qid"].Str(), "q-hide");
    // No source address was set for these calls, so they come from the loopback address itself.
    EXPECT_EQ(e["address"].Str(), "127.0.0.1");
    EXPECT_EQ(e["date"].Str().size(), 19u);
  }
  // The audit survives a restart with the flags.
  server.Terminate();
  // Started only after the first server has ended, on the same database. The log file is shared as
  // well, since output is appended to it.
  ServerProcess again(database, dir.File("server.log"), adminArgs);
  ASSERT_TRUE(again.Started());
  const Answer kept = Send(again, {"GET", "/admin/api/audit"});
  ASSERT_TRUE(kept.json);
  EXPECT_EQ((*kept.json)["total"].Int(), 2);
}

TEST(ModerationPage, RepeatedFailuresFromOneAddressAreRefusedForAWhile) {
  TempDir dir;
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  ServerProcess server(dir.File("c.sqlite3"), dir.File("server.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(server.Started());
  // Five wrong tokens, each different, from one address. All are still answered 401; the hold
  // starts with the request after the fifth.
  for (int i = 0; i < 5; ++i) {
    const Answer a = Send(server, {"GET", "/admin/api/recent", std::string("guess-") + std::to_string(i), "", "application/json", "", "127.0.4.1"});
    EXPECT_EQ(a.status, 401) << i;
  }
  const Answer braked = Send(server, {"GET", "/admin/api/recent", std::string("guess-5"), "", "application/json", "", "127.0.4.1"});
  EXPECT_EQ(braked.status, 429);
  // atol gives 0 for a missing or unreadable header, which the lower bound then catches. The upper
  // bound is the length of the brake's window, one minute.
  const long wait = std::atol(braked.Header("retry-after").c_str());
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 60);
  // Even the right token waits: guessing on cannot pay off.
  EXPECT_EQ(Send(server, {"GET", "/admin/api/recent", kToken, "", "application/json", "", "127.0.4.1"}).status, 429);
  // Another address is not held up.
  EXPECT_EQ(Send(server, {"GET", "/admin/api/recent", kToken, "", "application/json", "", "127.0.4.2"}).status, 200);
}

TEST(ModerationPage, ThePageIsServedWithAStrictPolicyOnlyWhenAskedFor) {
  TempDir dir;
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  {
    // The block ends this server before the next one opens the same database file.
    ServerProcess plain(dir.File("c.sqlite3"), dir.File("plain.log"));
    ASSERT_TRUE(plain.Started());
    // These calls carry the good token, Send's default, so the 404 means that the paths do not
    // exist without the flag, not that the caller was refused.
    for (const char* path : {"/admin", "/admin/", "/admin/admin.js", "/admin/api/recent"}) {
      EXPECT_EQ(Send(plain, {"GET", path}).status, 404) << path;
    }
  }
  ServerProcess server(dir.File("c.sqlite3"), dir.File("server.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(server.Started());
  EXPECT_NE(server.Log().find("moderation page at http://127.0.0.1:"), std::string::npos);
  struct Case {
    const char* path;
    long status;
    const char* type;
    const char* contains;
  };
  // The page's files are asked for without a token: a browser has none to send until the page with
  // its token field is loaded. An unknown file is a JSON 404, still with the full policy.
  for (const Case& c : {Case{"/admin", 200, "text/html; charset=utf-8", "评论管理"},
                        Case{"/admin/", 200, "text/html; charset=utf-8", "id=\"token\""},
                        Case{"/admin/admin.js", 200, "text/javascript; charset=utf-8", "textContent"},
                        Case{"/admin/admin.css", 200, "text/css; charset=utf-8", "body"},
                        Case{"/admin/other.html", 404, "application/json; charset=utf-8", "not_found"}}) {
    SCOPED_TRACE(c.path);
    const Answer a = Send(server, {"GET", c.path, std::nullopt});
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.Header("content-type"), c.type);
    EXPECT_NE(a.body.find(c.contains), std::string::npos);
    const std::string csp = a.Header("content-security-policy");
    EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("form-action 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    // Rules out 'unsafe-inline' and 'unsafe-eval' in one check, in whichever directive they might
    // appear.
    EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
  }
  // The page holds no inline script or handler that the policy would have to allow.
  const Answer page = Send(server, {"GET", "/admin", std::nullopt});
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_EQ(page.body.find("onclick"), std::string::npos);
  EXPECT_EQ(Send(server, {"POST", "/admin", std::nullopt, "", "application/x-www-form-urlencoded", "a=1"}).status, 405);
  // The commentary path is unchanged beside it.
  EXPECT_EQ(ParseReply(Post(server.Url(), DownRequest("q", "u")).body).Attr("result"), "1");
}

TEST(ModerationPage, ABadTokenFileEndsTheStartWithoutShowingTheFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no such file
    const char* says;
  };
  // Named once, so that the cases and the search of the output use the same text.
  const std::string secretLooking = "short-secret";
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "cannot read"},
      {"empty", std::string(""), "shorter than 16"},
      {"too short", secretLooking + "\n", "shorter than 16"},
      {"two words", std::string("abcdefghijklmnop qrstuvwxyz"), "one line of visible ASCII"},
      {"two lines", std::string("abcdefghijklmnopq\nrstuvwxyz0123456\n"), "one line of visible ASCII"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file and its log share the number n, which moves on only when the log's name is made
    // below. Each run so has its own log, and nothing from an earlier case can satisfy the checks.
    const std::string file = dir.File("token" + std::to_string(n));
    if (c.content) WriteFile(file, *c.content);
    const RunResult run = RunServerToEnd({"--listen", "127.0.0.1:0", "--database", dir.File("c.sqlite3"),
                                          "--admin-token-file", file},
                                         dir.File("run" + std::to_string(n++) + ".log"));
    // Exactly 1: a process killed by a signal would give -1, so a crash does not pass as a
    // refusal.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("listening on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(secretLooking), std::string::npos) << run.output;
    // The second word of the "two words" case, which is long enough to get past the length check
    // and be refused for its blank.
    EXPECT_EQ(run.output.find("qrstuvwxyz"), std::string::npos) << run.output;
  }
}

TEST(ModerationPage, AVersionOneFileIsUpgradedInPlaceWithEveryCommentShown) {
  TempDir dir;
  const std::string database = dir.File("old.sqlite3");
  {
    // The old database is built by hand with the table as version 1 had it, without any mark for
    // hidden comments. user_version is the number SQLite keeps in the file for the application.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE comments (id INTEGER PRIMARY KEY AUTOINCREMENT, qid TEXT NOT NULL,"
                           " username TEXT NOT NULL, text TEXT NOT NULL, created INTEGER NOT NULL);"
                           "CREATE INDEX comments_by_question ON comments (qid, created, id);"
                           "INSERT INTO comments (qid, username, text, created) VALUES ('q', 'u', 'kept', 1700000000);"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the server starts, so the upgrade does not meet a connection still open in
    // this process.
    sqlite3_close(db);
  }
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  ServerProcess server(database, dir.File("server.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(server.Started());
  EXPECT_NE(server.Log().find("upgraded schema version 1 to 2"), std::string::npos) << server.Log();
  EXPECT_EQ(DownTexts(server, "q"), std::vector<std::string>{"kept"});
  const std::vector<long long> ids = Ids(server, "q");
  ASSERT_EQ(ids.size(), 1u);
  // Hiding the old row shows that the upgraded table takes the new state, not merely that it can
  // still be read.
  EXPECT_EQ(Send(server, {"POST", "/admin/api/comments/" + std::to_string(ids[0]) + "/hide", kToken, "", "application/json", "{}"}).status, 200);
  EXPECT_TRUE(DownTexts(server, "q").empty());
  server.Terminate();
  ServerProcess again(database, dir.File("server.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(again.Started());
  EXPECT_NE(again.Log().find("found schema version 2"), std::string::npos) << again.Log();
  // The hide is kept in the file: a restart that upgraded again or reset the state would list the
  // comment.
  EXPECT_TRUE(DownTexts(again, "q").empty());
}

TEST(ModerationCentre, AHideThroughOneInstanceIsNotListedByAnotherOnTheNextRequest) {
  PgCluster pg;
  // Without PostgreSQL the test fails; it is not skipped.
  ASSERT_TRUE(pg.Started()) << "PostgreSQL is needed for this test and did not start";
  TempDir dir;
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  // Two servers on one database. Each gets its own log, so that their "listening on" lines do not
  // mix.
  ServerProcess a(pg.Uri(), dir.File("a.log"), {"--admin-token-file", tokenFile});
  ServerProcess b(pg.Uri(), dir.File("b.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(a.Started() && b.Started());
  ASSERT_NO_FATAL_FAILURE(Up(a, "shared", "u", "one"));
  ASSERT_NO_FATAL_FAILURE(Up(b, "shared", "u", "two"));
  // Read from b before anything is hidden, so that a list b might keep would be out of date after
  // the hide through a.
  ASSERT_EQ(DownTexts(b, "shared"), (std::vector<std::string>{"two", "one"}));
  const std::vector<long long> ids = Ids(a, "shared");
  ASSERT_EQ(ids.size(), 2u);
  for (long long id : ids) {
    const std::string path = "/admin/api/comments/" + std::to_string(id);
    ASSERT_EQ(Send(a, {"POST", path + "/hide", kToken, "", "application/json", "{}"}).status, 200);
    // The very next request, to the other instance.
    const auto listed = DownTexts(b, "shared");
    // The ids are newest first, so ids[0] belongs to "two" and the other to "one".
    EXPECT_EQ(std::count(listed.begin(), listed.end(), id == ids[0] ? "two" : "one"), 0);
    // The way back is crossed: shown through b, read from a. Each instance is so tested both as
    // the writer and as the reader.
    ASSERT_EQ(Send(b, {"POST", path + "/show", kToken, "", "application/json", "{}"}).status, 200);
    EXPECT_EQ(DownTexts(a, "shared"), (std::vector<std::string>{"two", "one"}));
  }
  // Both instances write one audit.
  const Answer audit = Send(b, {"GET", "/admin/api/audit"});
  ASSERT_TRUE(audit.json);
  // Two comments, each hidden through a and shown through b: 2 x 2 = 4.
  EXPECT_EQ((*audit.json)["total"].Int(), 4);
}

TEST(ModerationPage, BehindATrustedBalancerTheForwardedClientIsBrakedAllowedAndAudited) {
  TempDir dir;
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  ServerProcess server(dir.File("c.sqlite3"), dir.File("server.log"),
                       {"--admin-token-file", tokenFile, "--trust-proxy", "127.0.0.1/32", "--allow", "10.9.0.0/16"});
  ASSERT_TRUE(server.Started());
  // One request as the balancer would pass it on for `client`. A POST gets "{}" as its body, a GET
  // none.
  auto via = [&](const std::string& client, std::optional<std::string> token, const std::string& method = "GET",
                 const std::string& path = "/admin/api/recent") {
    Call call{method, path, std::move(token), "", "application/json", method == "POST" ? "{}" : ""};
    call.extraHeaders = {"X-Forwarded-For: " + client};
    return Send(server, call);
  };
  // The allow-list judges the forwarded client, for the page as for the clients.
  EXPECT_EQ(via("10.8.0.1", kToken).status, 403);
  EXPECT_EQ(via("10.9.1.1", kToken).status, 200);
  // One client guessing behind the balancer is braked alone, not everyone behind it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(via("10.9.1.2", std::string("guess-token-") + std::to_string(i)).status, 401);
  // The right token does not lift the hold on this client, while the next line shows its neighbour
  // passing through the same balancer.
  EXPECT_EQ(via("10.9.1.2", kToken).status, 429);
  EXPECT_EQ(via("10.9.1.3", kToken).status, 200);

  // The audit names the forwarded client. (The comment arrives through the balancer too.)
  Call up{"POST", "/commentary", std::nullopt, "", "text/xml; charset=utf-8", UpRequest("q", "u", "note")};
  up.extraHeaders = {"X-Forwarded-For: 10.9.1.4"};
  ASSERT_EQ(Send(server, up).status, 200);
  Call list{"GET", "/admin/api/comments?qid=q"};
  list.extraHeaders = {"X-Forwarded-For: 10.9.1.4"};
  const Answer listed = Send(server, list);
  ASSERT_TRUE(listed.json) << listed.body;
  ASSERT_EQ((*listed.json)["comments"].Items().size(), 1u) << listed.body;
  const std::string id = std::to_string((*listed.json)["comments"].Items()[0]["id"].Int());
  EXPECT_EQ(via("10.9.1.4", kToken, "POST", "/admin/api/comments/" + id + "/hide").status, 200);
  const Answer audit = via("10.9.1.4", kToken, "GET", "/admin/api/audit");
  ASSERT_TRUE(audit.json);
  EXPECT_EQ((*audit.json)["entries"].Items().at(0)["address"].Str(), "10.9.1.4") << audit.body;
}

TEST(ModerationPage, QuestionIdsTravelEscapedInTheQuery) {
  TempDir dir;
  const std::string tokenFile = dir.File("token");
  WriteFile(tokenFile, kToken);
  ServerProcess server(dir.File("c.sqlite3"), dir.File("server.log"), {"--admin-token-file", tokenFile});
  ASSERT_TRUE(server.Started());
  // Holds the characters that mean something in a query: &, +, =, ?, # and %, as well as a blank
  // and text outside ASCII. If one went unescaped or was decoded wrongly, the id would arrive cut
  // or changed.
  const std::string qid = "第3题 a&b+c=d?#%";
  ASSERT_NO_FATAL_FAILURE(Up(server, qid, "u", "有"));
  // The same beginning up to the blank, so a search that lost the rest of the id would find two
  // questions.
  ASSERT_NO_FATAL_FAILURE(Up(server, "第3题 other", "u", "别的"));
  const platform::CurlEasyPtr curl(curl_easy_init());
  // curl_easy_escape returns memory that must go back to libcurl, so it gets an owner at once. It
  // escapes byte by byte, which turns 第 into %E7%AC%AC.
  const platform::CurlStringPtr escaped(
      curl_easy_escape(curl.get(), qid.c_str(), static_cast<int>(qid.size())));
  const std::string q = escaped.get();
  const Answer comments = Send(server, {"GET", "/admin/api/comments?qid=" + q});
  ASSERT_TRUE(comments.json) << comments.body;
  // The reply repeats the id as the server decoded it, so this compares the whole trip there and
  // back.
  EXPECT_EQ((*comments.json)["qid"].Str(), qid);
  ASSERT_EQ((*comments.json)["comments"].Items().size(), 1u) << comments.body;
  EXPECT_EQ((*comments.json)["comments"].Items()[0]["text"].Str(), "有");
  const Answer search = Send(server, {"GET", "/admin/api/questions?q=" + q});
  ASSERT_TRUE(search.json) << search.body;
  ASSERT_EQ((*search.json)["questions"].Items().size(), 1u) << search.body;
  EXPECT_EQ((*search.json)["questions"].Items()[0]["qid"].Str(), qid);
  // A search is a plain substring: the wildcard characters of SQL match only themselves.
  const Answer percent = Send(server, {"GET", "/admin/api/questions?q=%25"});
  ASSERT_TRUE(percent.json);
  // %25 arrives as a single %. Only the first question has one in its id; as a wildcard it would
  // match both and the total would be 2.
  EXPECT_EQ((*percent.json)["total"].Int(), 1);
}
