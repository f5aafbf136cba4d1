/*
 * Connects an owner's browser to its pages: it navigates, calls script functions, looks up
 * elements and routes clicks. Attach must come first, since without a browser there is no document
 * to work on. A navigation's start clears the connected flag and its completion sets it again, and
 * clicks pass only while it is set. Callers and the event map use code-page text, which is
 * converted to UTF-8 on the way to the browser and back for clicked ids.
 */
#include "pages/PageHost.h"

#include "platform/CodePage.h"

using platform::HRESULT;

HRESULT CallPageFunction(platform::Document* doc, const std::string& function,
                         const std::string& text1, const std::optional<std::string>& text2,
                         const std::optional<bool>& flag, PageCall how) {
  // With no document the call is dropped but reported as success, so S_OK does not prove that the
  // page ran the function.
  if (!doc) return platform::S_OK;
  std::vector<platform::ScriptArg> args;
  args.push_back(platform::ScriptArg::Text(platform::CodePageToUtf8(text1)));
  args.push_back(platform::ScriptArg::Text(platform::CodePageToUtf8(text2.value_or(""))));
  // An absent flag gives the page function two arguments, while a flag of false still gives it
  // three.
  if (flag) args.push_back(platform::ScriptArg::Bool(*flag));
  const std::string name = platform::CodePageToUtf8(function);
  // A missing function is the lookup's failure either way. A script error inside the page
  // function is a failure to a caller that waits, and debug output to one that does not.
  return how == PageCall::Wait ? doc->CallFunction(name, args) : doc->PostFunction(name, args);
}

HRESULT FindPageElement(platform::Document* doc, const std::string& id, ElementPtr& element) {
  // Reset first, so that after a failure the caller does not go on with an element from an earlier
  // lookup.
  element.reset();
  if (!doc || id.empty()) return platform::E_INVALIDARG;
  platform::ElementLookup found = doc->FindElement(platform::CodePageToUtf8(id));
  if (found.result == platform::ElementLookup::Result::Missing) return platform::E_NOINTERFACE;
  // An ambiguous id fails like a missing one, rather than picking one of the matches.
  if (found.result == platform::ElementLookup::Result::Several) return platform::E_NOINTERFACE;
  element = found.element;
  return element ? platform::S_OK : platform::E_NOINTERFACE;
}

CPageHost::CPageHost(PageAddressFn pageAddress, const CHostUIHandler& uiHandler)
    : m_pageAddress(std::move(pageAddress)), m_uiHandler(uiHandler) {}

void CPageHost::Attach(platform::HtmlView& browser) { m_pBrowser = &browser; }

// The event map is kept, so the host can be attached to another browser without mapping the clicks
// again.
void CPageHost::Detach() {
  m_bConnected = false;
  m_pBrowser = nullptr;
}

platform::Document* CPageHost::CurrentDocument() const {
  return m_pBrowser ? m_pBrowser->GetDocument() : nullptr;
}

bool CPageHost::ShowPage(const std::string& page) {
  if (!m_pBrowser) return false;
  // Calling an empty std::function would throw, so it counts as having no address.
  std::string address = m_pageAddress ? m_pageAddress(page) : std::string();
  if (address.empty()) return false;
  m_pBrowser->Navigate(platform::CodePageToUtf8(address));
  // True means that the navigation was requested, not that the page has loaded.
  return true;
}

HRESULT CPageHost::CallScript(const std::string& function, const std::string& text1,
                              const std::optional<std::string>& text2,
                              const std::optional<bool>& flag, PageCall how) {
  return CallPageFunction(CurrentDocument(), function, text1, text2, flag, how);
}

std::vector<HRESULT> CPageHost::CallScriptRun(
    const std::string& function, const std::vector<std::pair<std::string, std::string>>& texts) {
  platform::Document* doc = CurrentDocument();
  // One S_OK for each pair, matching what CallScript returns without a document.
  if (!doc) return std::vector<HRESULT>(texts.size(), platform::S_OK);
  std::vector<std::vector<platform::ScriptArg>> runs;
  runs.reserve(texts.size());
  for (const auto& [text1, text2] : texts)
    runs.push_back({platform::ScriptArg::Text(platform::CodePageToUtf8(text1)),
                    platform::ScriptArg::Text(platform::CodePageToUtf8(text2))});
  return doc->CallFunctionRun(platform::CodePageToUtf8(function), runs);
}

HRESULT CPageHost::FindElement(const std::string& id, ElementPtr& element) {
  return FindPageElement(CurrentDocument(), id, element);
}

void CPageHost::ShowElement(const std::string& id, bool show) {
  platform::Document* doc = CurrentDocument();
  if (!doc || id.empty()) return;
  // A shown element gets "inline" whatever its display was before it was hidden.
  doc->SetDisplayOf(platform::CodePageToUtf8(id), show ? "inline" : "none");
}

void CPageHost::ApplyHostSettings() {
  if (m_pBrowser) m_pBrowser->SetHostSettings(m_uiHandler.Settings());
}

void CPageHost::OnBeforeNavigate() { m_bConnected = false; }

platform::Document* CPageHost::OnNavigateComplete() {
  platform::Document* doc = CurrentDocument();
  // Without a document the flag stays cleared, so clicks remain blocked.
  if (!doc) return nullptr;
  m_bConnected = true;
  ApplyHostSettings();
  return doc;
}

void CPageHost::MapClick(std::string id,
                         std::function<platform::HRESULT(const ElementPtr&)> handler) {
  m_eventMap.push_back({std::move(id), std::move(handler)});
}

void CPageHost::RouteClick(const std::string& id, const ElementPtr& element) {
  if (!m_bConnected) return;
  // The map holds code-page ids and the click brings UTF-8, so the id is converted before
  // comparing.
  const std::string cpId = platform::Utf8ToCodePage(id);
  for (const DHtmlEventEntry& entry : m_eventMap) {
    // The first match wins: an id mapped by a base constructor cannot be replaced by mapping it
    // again in a derived one.
    if (entry.id == cpId) {
      entry.handler(element);
      return;
    }
  }
}
