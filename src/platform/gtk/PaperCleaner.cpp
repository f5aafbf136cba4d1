#include "platform/gtk/PaperCleaner.h"

#include "platform/gtk/Hold.h"
#include "platform/gtk/WebView.h"

namespace platform::gtk {
namespace {

// Texts kept cleaned, in bytes of both sides: far more than a long paper holds.
constexpr size_t kCacheBytes = 32u << 20;

}  // namespace

PaperCleaner::PaperCleaner(int loadTimeoutMs) : m_loadTimeoutMs(loadTimeoutMs) {}

PaperCleaner::~PaperCleaner() { Drop(); }

void PaperCleaner::Drop() {
  if (m_view) g_signal_handlers_disconnect_by_data(m_view->WebView(), this);
  m_view.reset();
  m_committed = m_loaded = m_failed = m_waited = m_lost = false;
}

// The view loads nothing but the cleaner page, once. A failed load ends as well, but without
// the page's document.
void PaperCleaner::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* cleaner = static_cast<PaperCleaner*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) cleaner->m_committed = true;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (cleaner->m_committed)
    cleaner->m_loaded = true;
  else
    cleaner->m_failed = true;
}

void PaperCleaner::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<PaperCleaner*>(self)->m_lost = true;
}

bool PaperCleaner::Ready(const std::string& page) {
  if (m_view && (m_lost || page != m_page)) Drop();
  if (!m_view) {
    m_page = page;
    m_view = std::make_unique<GtkHtmlView>();
    g_signal_connect(m_view->WebView(), "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_view->WebView(), "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
    m_view->Navigate(page);
  }
  // Every entry of the client is held while a call waits: one wait per load, never one per
  // text, and none for a load that already failed.
  if (!m_loaded && !m_failed && !m_lost && !m_waited) {
    m_waited = true;
    ++m_loadWaits;
    WaitHeld([&] { return m_loaded || m_failed || m_lost; }, m_loadTimeoutMs);
  }
  return m_loaded && !m_lost;
}

std::optional<std::string> PaperCleaner::Clean(const std::string& page, const std::string& html) {
  if (page.empty()) return std::nullopt;
  auto cached = m_cache.find(html);
  if (cached != m_cache.end() && page == m_page) return cached->second;
  if (!Ready(page)) return std::nullopt;
  std::optional<std::string> clean = m_view->CallForText("CleanPaperMarkup", html);
  if (!clean) return std::nullopt;
  if (m_cachedBytes + html.size() + clean->size() > kCacheBytes) {
    m_cache.clear();
    m_cachedBytes = 0;
  }
  m_cachedBytes += html.size() + clean->size();
  m_cache.emplace(html, *clean);
  return clean;
}

}  // namespace platform::gtk
