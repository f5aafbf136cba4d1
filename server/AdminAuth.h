// The moderator's credentials: one secret token read from a file at start, compared in
// constant time, and a brake on addresses that keep presenting wrong ones.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace commentary {

class AdminToken {
 public:
  // Shorter tokens could be guessed despite the brake.
  static constexpr std::size_t kMinLength = 16;

  // Reads the token file: one line of visible ASCII, at least kMinLength long (a final line
  // break is dropped). Returns the reason, never the file's content, when it cannot be used.
  static std::optional<std::string> Load(const std::string& path, AdminToken& token);

  explicit AdminToken(std::string secret = {}) : m_secret(std::move(secret)) {}

  // Constant time in the presented value: every byte of the secret is compared whatever
  // the presented value holds, and nothing ends early.
  bool Matches(std::string_view presented) const;

  // The token of an "Authorization: Bearer TOKEN" header value; empty when it has no such form.
  static std::string_view FromHeader(std::string_view header);

 private:
  std::string m_secret;
};

// Counts failed sign-ins by client address: after kMaxFailures in kWindow, that address is
// refused (429) until its oldest failure in the window has aged out.
class FailureBrake {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kMaxAddresses = 10000;

  // Seconds the address must wait, or 0 when it may try.
  long WaitSeconds(const std::string& address, Clock::time_point now);
  void Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address);

 private:
  void Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const;

  std::mutex m_mutex;
  std::unordered_map<std::string, std::deque<Clock::time_point>> m_failures;
};

}  // namespace commentary
