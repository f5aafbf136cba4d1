// The HTTP client behind the platform's synchronous POST: libcurl, bounded in every way a
// faulty or hostile server could hold the caller (connect, total time, stalls, size).
#pragma once
#include <cstddef>
#include <string>

#include "platform/Platform.h"

namespace platform {

inline constexpr long kHttpConnectTimeoutMs = 5000;
inline constexpr long kHttpTotalTimeoutMs = 15000;
inline constexpr long kHttpStallSeconds = 5;        // under 1 byte/s this long ends it
inline constexpr std::size_t kHttpMaxReplyBytes = 16 * 1024 * 1024;

// Posts `bodyUtf8` (an XML document) to `url` and waits for the reply. Thread-safe; blocks.
// transferOk is false, with curl's error text, when the exchange itself failed; otherwise
// status and body are whatever the server sent, whatever the status.
HttpReply CurlPost(const std::string& url, const std::string& bodyUtf8);

}  // namespace platform
