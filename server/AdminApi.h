// The teacher's moderation page: static files built into the program and a small JSON API
// under /admin/api/, every call with "Authorization: Bearer TOKEN". Independent of the
// HTTP library: the HTTP layer hands over what it read and sends back what this returns.
#pragma once
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AdminAuth.h"
#include "CommentStore.h"

namespace commentary {

class CommentService;

struct AdminRequest {
  std::string method;
  std::string path;  // without the query
  std::function<std::optional<std::string>(const char*)> query;  // a decoded query argument
  std::function<const char*(const char*)> header;  // a request header, or null
  std::string body;
  bool bodyTooLarge = false;
  std::string client;  // the client's address as the server decides it
};

struct AdminReply {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the common ones
  std::string summary;  // one short line for the request log (ASCII; never the token)
};

class AdminService {
 public:
  static constexpr std::size_t kMaxBodyBytes = 4096;
  static constexpr std::size_t kPageSize = 20;
  static constexpr std::size_t kRecent = 50;

  using Clock = std::function<std::time_t()>;
  AdminService(CommentStore& store, CommentService& comments, AdminToken token,
               Clock clock = [] { return std::time(nullptr); });

  // True for the paths this service answers: /admin and everything under /admin/.
  static bool Owns(const char* path);

  AdminReply Handle(const AdminRequest& request);

  // Headers sent with every reply under /admin: a strict Content-Security-Policy (nothing
  // but this server's own script and style, no inline code, no frames, no form targets).
  static const std::vector<std::pair<std::string, std::string>>& CommonHeaders();

 private:
  AdminReply Static(const AdminRequest& request);
  AdminReply Api(const AdminRequest& request);

  CommentStore& m_store;
  CommentService& m_comments;
  AdminToken m_token;
  Clock m_clock;
  FailureBrake m_brake;
};

// "%E7%AC%AC" and the like decoded to their bytes; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The page's files, built into the program.
struct AdminAsset {
  const char* path;
  const char* contentType;
  const char* body;
};
const AdminAsset* FindAdminAsset(const std::string& path);

}  // namespace commentary
