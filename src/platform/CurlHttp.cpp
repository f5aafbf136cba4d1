#include "platform/CurlHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/CurlPtr.h"

namespace platform {

namespace {

struct Sink {
  std::string body;
  bool overflow = false;
};

// The size bound is counted here, on what actually arrives: a reply without a length, or
// one that lies about it, stops at the bound all the same.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > kHttpMaxReplyBytes) {
    sink->overflow = true;
    return 0;  // anything but `bytes` aborts the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// The stall rule, exactly: once connected, fewer than kHttpStallSeconds bytes moved (either
// way) in any kHttpStallSeconds window ends the exchange. libcurl's own low-speed check
// averages over its progress samples and only notices after about twice that long.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void Connected() {
    m_connected = true;
    m_samples.clear();
    m_samples.push_back({Clock::now(), 0});
  }

  // False when the transfer has stalled.
  bool Progress(curl_off_t moved) {
    if (!m_connected) return true;
    const auto now = Clock::now();
    m_samples.push_back({now, moved});
    const auto window = std::chrono::seconds(kHttpStallSeconds);
    // Keep as the oldest sample the newest one that is at least a window old.
    while (m_samples.size() > 1 && now - m_samples[1].when >= window) m_samples.pop_front();
    const Sample& base = m_samples.front();
    if (now - base.when < window) return true;
    if (moved - base.moved < static_cast<curl_off_t>(kHttpStallSeconds)) {
      m_stalled = true;
      return false;
    }
    return true;
  }

  bool Stalled() const { return m_stalled; }

 private:
  struct Sample {
    Clock::time_point when;
    curl_off_t moved;
  };
  bool m_connected = false;
  bool m_stalled = false;
  std::deque<Sample> m_samples;
};

int OnConnected(void* user, char*, char*, int, int) {
  static_cast<StallWatch*>(user)->Connected();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least once a second, also while nothing arrives.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  return static_cast<StallWatch*>(user)->Progress(downloaded + uploaded) ? 0 : 1;
}

std::once_flag g_curlInitOnce;
CURLcode g_curlInit = CURLE_FAILED_INIT;

HttpReply Failure(std::string text) {
  HttpReply reply;
  reply.transferOk = false;
  reply.errorText = std::move(text);
  reply.errorSource = "libcurl";
  return reply;
}

}  // namespace

HttpReply CurlPost(const std::string& url, const std::string& bodyUtf8) {
  std::call_once(g_curlInitOnce, [] { g_curlInit = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_curlInit != CURLE_OK) return Failure(curl_easy_strerror(g_curlInit));

  CurlEasyPtr easy(curl_easy_init());
  if (!easy) return Failure("curl_easy_init failed");
  CURL* c = easy.get();

  // Only the content type goes out; the empty "Expect:" keeps curl from waiting for a
  // "100 Continue" the server need not know about.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
  if (headers) {
    if (curl_slist* more = curl_slist_append(headers, "Expect:")) headers = more;
  }
  CurlSlistPtr headerOwner(headers);
  if (!headers) return Failure("out of memory for the request headers");

  Sink sink;
  StallWatch stall;
  char errorBuffer[CURL_ERROR_SIZE] = "";
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode result) {
    if (rc == CURLE_OK) rc = result;
  };
  set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer));
  set(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(c, CURLOPT_POST, 1L));
  set(curl_easy_setopt(c, CURLOPT_POSTFIELDS, bodyUtf8.data()));
  set(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyUtf8.size())));
  set(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));  // timeouts must not use SIGALRM in threads
  set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kHttpConnectTimeoutMs));
  set(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kHttpTotalTimeoutMs));
  set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kHttpStallSeconds));
  set(curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnConnected));
  set(curl_easy_setopt(c, CURLOPT_PREREQDATA, &stall));
  set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress));
  set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stall));
  set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxReplyBytes)));
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect));
  set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink));
  // No CURLOPT_ACCEPT_ENCODING: nothing is decompressed, so the size bound is the bound.
  if (rc != CURLE_OK) return Failure(curl_easy_strerror(rc));

  rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (sink.overflow) text += " (reply larger than 16 MiB)";
    if (stall.Stalled()) text += " (stalled: under 1 byte/s for 5 s)";
    return Failure(std::move(text));
  }

  HttpReply reply;
  reply.transferOk = true;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  return reply;
}

}  // namespace platform
