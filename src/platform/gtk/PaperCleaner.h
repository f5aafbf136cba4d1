// Paper markup made safe before any page gets it: one page of the library (the cleaner page,
// with the system's DOMPurify) that lives for the whole session and answers one text at a
// time. Its view is in no window: nothing of it is drawn or read out to the candidate. The
// pages that show paper texts never run the sanitiser themselves.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Platform.h"

namespace platform::gtk {

class GtkHtmlView;

class PaperCleaner {
 public:
  // The cleaner page loads in well under a second; a call waits no longer than this for it.
  static constexpr int kLoadTimeoutMs = 10000;

  explicit PaperCleaner(int loadTimeoutMs = kLoadTimeoutMs);
  ~PaperCleaner();
  PaperCleaner(const PaperCleaner&) = delete;
  PaperCleaner& operator=(const PaperCleaner&) = delete;

  // `html` (UTF-8) made safe by the cleaner page at `page`, which is loaded on first use (and
  // again after its page process ended); nothing when it cannot be had. A load is waited for
  // once: after that wait ran out, or after the load failed, texts get nothing at once (the
  // load may still end by itself, and later texts are cleaned then).
  std::optional<std::string> Clean(const std::string& page, const std::string& html);

  // How often a call waited for the cleaner page's load (tests).
  int LoadWaitsForTest() const { return m_loadWaits; }

 private:
  bool Ready(const std::string& page);
  void Drop();

  // Straight from the browser's reports: they must arrive while a call of the system waits for
  // the cleaner, when every entry into the system is held.
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self);

  const int m_loadTimeoutMs;
  std::unique_ptr<GtkHtmlView> m_view;
  std::string m_page;
  // The load of the current view: its document arrived (committed), it ended with the page
  // there (loaded) or without it (failed: nothing more to wait for), a call already waited
  // for it (waited), its page process ended (lost).
  bool m_committed = false;
  bool m_loaded = false;
  bool m_failed = false;
  bool m_waited = false;
  bool m_lost = false;
  int m_loadWaits = 0;
  // A paper repeats its texts (the review shows them again): each is cleaned once.
  std::unordered_map<std::string, std::string> m_cache;
  size_t m_cachedBytes = 0;
};

}  // namespace platform::gtk
