/*
 * Loads the moderator's token, checks presented ones against it and slows down repeated failures.
 * Load fills an AdminToken from a file, FromHeader cuts the token out of a header value, and
 * Matches compares it with the secret. FailureBrake keeps failure times per address under one
 * mutex: Failed adds to them, Succeeded wipes them, and WaitSeconds turns them into a delay.
 */
#include "AdminAuth.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace commentary {

std::optional<std::string> AdminToken::Load(const std::string& path, AdminToken& token) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "--admin-token-file: cannot read " + path + ": " + std::strerror(errno);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 4096) return "--admin-token-file: " + path + " is too large for a token";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7E) {
      return "--admin-token-file: " + path +
             " must hold one line of visible ASCII characters (no spaces), the token alone";
    }
  }
  if (text.size() < kMinLength) {
    return "--admin-token-file: the token in " + path + " is shorter than " +
           std::to_string(kMinLength) + " characters; make one with e.g. "
           "head -c 32 /dev/urandom | base64 | tr -d '/+=' > FILE";
  }
  // Reached only after the checks above pass, so a failed Load leaves the caller's token as it
  // was.
  token = AdminToken(std::move(text));
  return std::nullopt;
}

bool AdminToken::Matches(std::string_view presented) const {
  // Without this, an empty secret would skip the loop below and match an empty presented value.
  if (m_secret.empty()) return false;
  // Accumulate every difference; the loop runs over the secret's length whatever the
  // presented value is, and the length mismatch is folded in, not branched on.
  volatile unsigned char difference = presented.size() == m_secret.size() ? 0 : 1;
  const std::size_t n = presented.size();
  for (std::size_t i = 0; i < m_secret.size(); ++i) {
    // The index wraps round a shorter value; an empty one reads as zeros, which avoids a modulo by
    // zero. Wrapping cannot cause a match: "abab" agrees with "abababab" in each byte, but
    // difference already started at 1.
    const unsigned char p = n ? static_cast<unsigned char>(presented[i % n]) : 0;
    difference = difference | (p ^ static_cast<unsigned char>(m_secret[i]));
  }
  return difference == 0;
}

std::string_view AdminToken::FromHeader(std::string_view header) {
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size()) return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = header[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return {};
  }
  std::string_view token = header.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return token;
}

// Expects the oldest time at the front and stops at the first one still inside the window. A
// failure exactly 60 seconds old is dropped.
void FailureBrake::Forget(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
}

long FailureBrake::WaitSeconds(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  const auto it = m_failures.find(address);
  if (it == m_failures.end()) return 0;
  Forget(it->second, now);
  if (it->second.size() < kMaxFailures) {
    if (it->second.empty()) m_failures.erase(it);
    return 0;
  }
  // Forget has just run, so some time is left. If the oldest failure was 12.2 seconds ago, 47.8
  // seconds remain and are rounded up to 48.
  const auto left = kWindow - (now - it->second.front());
  return std::max<long>(1, static_cast<long>(
                               std::chrono::ceil<std::chrono::seconds>(left).count()));
}

void FailureBrake::Failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  // An address already in the map adds no entry, so no room has to be made for it.
  if (m_failures.size() >= kMaxAddresses && !m_failures.count(address)) {
    // Many addresses failing at once: drop those whose failures have aged out; if that is
    // not enough, start over rather than grow without bound.
    for (auto it = m_failures.begin(); it != m_failures.end();) {
      Forget(it->second, now);
      it = it->second.empty() ? m_failures.erase(it) : std::next(it);
    }
    if (m_failures.size() >= kMaxAddresses) m_failures.clear();
  }
  auto& times = m_failures[address];
  Forget(times, now);
  times.push_back(now);
  // Only the last kMaxFailures matter for the wait.
  while (times.size() > kMaxFailures) times.pop_front();
}

void FailureBrake::Succeeded(const std::string& address) {
  std::lock_guard lock(m_mutex);
  m_failures.erase(address);
}

}  // namespace commentary
