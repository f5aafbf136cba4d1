#include "platform/PageBridge.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/Guard.h"
#include "platform/PageScripts.h"
#include "platform/ScriptEncoding.h"

namespace platform {
namespace {

// A text from the page in a report line ends at a NUL, as a C string would.
std::string UpToNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

class BridgeElement : public Element {
 public:
  BridgeElement(std::weak_ptr<PageBridge> bridge, uint64_t generation, int handle)
      : m_bridge(std::move(bridge)), m_generation(generation), m_handle(handle) {}
  std::string GetId() override { return Read(Property::Id); }
  std::string GetName() override { return Read(Property::Name); }
  bool IsInput() override { return Read(Property::IsInput) == "1"; }
  bool GetChecked() override { return Read(Property::Checked) == "1"; }
  void SetChecked(bool checked) override { Write("setChecked", checked ? "1" : "0"); }
  std::string GetValue() override { return Read(Property::Value); }
  void SetValue(const std::string& value) override { Write("setValue", value); }
  std::string GetDisplay() override { return Read(Property::Display); }
  void SetDisplay(const std::string& value) override { Write("setDisplay", value); }

 private:
  enum class Property { Id, Name, IsInput, Checked, Value, Display };

  std::shared_ptr<PageBridge> Live() const {
    std::shared_ptr<PageBridge> bridge = m_bridge.lock();
    if (!bridge || !bridge->IsCurrent(m_generation)) return nullptr;
    return bridge;
  }

  // The snapshot's answer, when it has one.
  static std::optional<std::string> FromSnapshot(const SnapshotElement& e, Property property) {
    switch (property) {
      case Property::Id: return e.id;
      case Property::Name: return e.name;
      case Property::IsInput: return std::string(e.isInput ? "1" : "0");
      case Property::Checked: return std::string(e.checked ? "1" : "0");
      case Property::Display:
        if (e.displayKnown) return e.display;
        return std::nullopt;
      case Property::Value: return std::nullopt;
    }
    return std::nullopt;
  }

  static const char* OpOf(Property property) {
    switch (property) {
      case Property::Id: return "id";
      case Property::Name: return "name";
      case Property::IsInput: return "isInput";
      case Property::Checked: return "checked";
      case Property::Value: return "value";
      case Property::Display: return "display";
    }
    return "";
  }

  std::string Read(Property property) {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return {};
    if (bridge->Snapshot().IsValid(bridge->Stamp()))
      if (const SnapshotElement* e = bridge->Snapshot().ByHandle(m_handle))
        if (std::optional<std::string> known = FromSnapshot(*e, property)) return *known;
    ScriptOutcome out = bridge->Exchange(
        page_scripts::kElement,
        {ScriptParam::Int("h", m_handle), ScriptParam::Text("op", OpOf(property)), ScriptParam::Text("v", "")},
        ScriptWorld::Host);
    // The page may have gone while the call waited.
    if (out.status != ScriptOutcome::Status::Ok || out.isNull) return {};
    return out.text;
  }

  // Writes are not waited for: they run in order before anything asked of the page later.
  void Write(const char* op, const std::string& value) {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return;
    if (std::string_view(op) == "setDisplay") {
      // An element's own display changes nothing else a snapshot holds.
      bridge->Snapshot().ForgetDisplay(m_handle);
    } else {
      bridge->Touch();  // checking one radio clears the others of its group
    }
    bridge->Queue(ScriptWorld::Host,
                  "[" + std::to_string(m_handle) + "," + JsonString(op) + "," +
                      JsonString(CleanScriptText(value)) + "]",
                  {});
  }

  std::weak_ptr<PageBridge> m_bridge;
  uint64_t m_generation;
  int m_handle;
};

class BridgeDocument : public Document {
 public:
  BridgeDocument(std::weak_ptr<PageBridge> bridge, uint64_t generation, std::string url)
      : m_bridge(std::move(bridge)), m_generation(generation), m_url(std::move(url)) {}

  std::string GetUrl() override { return m_url; }

  HRESULT CallFunction(const std::string& name, const std::vector<ScriptArg>& args) override {
    return Call(name, args, false);
  }

  std::vector<HRESULT> CallFunctionRun(const std::string& name,
                                       const std::vector<std::vector<ScriptArg>>& runs) override {
    // One exchange for the whole run: a list of many papers does not wait on the page once
    // for each of them.
    if (runs.size() < 2) return Document::CallFunctionRun(name, runs);
    std::vector<HRESULT> results;
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return {E_FAIL};
    const std::string clean = CleanScriptText(name);
    std::string json = "[";
    for (size_t i = 0; i < runs.size(); ++i) json += (i ? "," : "") + JsonArgs(runs[i]);
    json += "]";
    ScriptOutcome out = bridge->Exchange(
        page_scripts::kCallRun, {ScriptParam::Text("n", clean), ScriptParam::Text("j", json)},
        ScriptWorld::Page);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull || out.text.empty()) {
      bridge->ReportLine("tarnwell: script call " + clean + " failed: " +
                         (out.status == ScriptOutcome::Status::TimedOut ? "no answer" : UpToNul(out.text)) + "\n");
      return {out.status == ScriptOutcome::Status::Failed ? DISP_E_EXCEPTION : E_FAIL};
    }
    for (char status : out.text) {
      if (status == '1') {
        results.push_back(DISP_E_UNKNOWNNAME);
      } else if (status == '2') {
        bridge->ReportLine("tarnwell: script call " + clean + " failed: it threw\n");
        results.push_back(DISP_E_EXCEPTION);
      } else {
        results.push_back(S_OK);
      }
    }
    return results;
  }

  HRESULT PostFunction(const std::string& name, const std::vector<ScriptArg>& args) override {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return E_FAIL;
    const std::string clean = CleanScriptText(name);
    if (!bridge->FunctionsOf(m_url).count(clean)) {
      // A name not seen as a function yet is asked about (and called) while waiting, which
      // also learns the page's functions for the calls that follow.
      HRESULT hr = Call(name, args, true);
      return hr == DISP_E_EXCEPTION ? S_OK : hr;  // reported by the call
    }
    bridge->Touch();
    bridge->Queue(ScriptWorld::Page, "[\"call\"," + JsonString(clean) + "," + JsonArgs(args) + "]", clean);
    return S_OK;
  }

  ElementLookup FindElement(const std::string& idOrName) override {
    ElementLookup lookup;
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge || idOrName.empty()) return lookup;
    const std::string name = CleanScriptText(idOrName);
    if (bridge->Snapshot().IsValid(bridge->Stamp())) return FromSnapshot(bridge->Snapshot().Find(name));
    bridge->Snapshot().Clear();
    // This exchange is the one thing that may happen between asking and the answer.
    const SnapshotStamp asked{bridge->Stamp().exchange + 1, bridge->Stamp().entry};
    ScriptOutcome out = bridge->Exchange(page_scripts::kFind, {ScriptParam::Text("n", name)}, ScriptWorld::Host);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull) return lookup;
    const size_t split = out.text.find('\x03');
    const std::string result = out.text.substr(0, split);
    // Kept only when nothing else happened while the answer came (a click, a key, a page).
    if (split != std::string::npos && Live() == bridge && bridge->Stamp() == asked)
      bridge->Snapshot().Parse(std::string_view(out.text).substr(split + 1), asked);
    char* end = nullptr;
    const long handle = std::strtol(result.c_str(), &end, 10);
    if (result.empty() || *end) return lookup;
    if (handle == -2) {
      lookup.result = ElementLookup::Result::Several;
    } else if (handle >= 0) {
      lookup.result = ElementLookup::Result::Found;
      lookup.element = std::make_shared<BridgeElement>(m_bridge, m_generation, static_cast<int>(handle));
    }
    return lookup;
  }

  void SetDisplayOf(const std::string& idOrName, const std::string& value) override {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge || idOrName.empty()) return;
    const std::string name = CleanScriptText(idOrName);
    // Only that element's display changes: the rest of a snapshot still holds.
    if (bridge->Snapshot().IsValid(bridge->Stamp())) {
      ElementSnapshot::Lookup found = bridge->Snapshot().Find(name);
      if (found.match == ElementSnapshot::Match::Found) bridge->Snapshot().ForgetDisplay(found.element->handle);
    }
    bridge->Queue(ScriptWorld::Page,
                  "[\"of\"," + JsonString(name) + "," + JsonString(CleanScriptText(value)) + "]", {});
  }

  std::shared_ptr<Element> GetFocusedElement() override {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return nullptr;
    ScriptOutcome out = bridge->Exchange(page_scripts::kFocus, {}, ScriptWorld::Host);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull || out.number < 0) return nullptr;
    return std::make_shared<BridgeElement>(m_bridge, m_generation, static_cast<int>(out.number));
  }

 private:
  std::shared_ptr<PageBridge> Live() {
    std::shared_ptr<PageBridge> bridge = m_bridge.lock();
    if (!bridge || bridge->CurrentDocument() != this || bridge->Generation() != m_generation) return nullptr;
    return bridge;
  }

  ElementLookup FromSnapshot(const ElementSnapshot::Lookup& found) const {
    ElementLookup lookup;
    if (found.match == ElementSnapshot::Match::Several) {
      lookup.result = ElementLookup::Result::Several;
    } else if (found.match == ElementSnapshot::Match::Found) {
      lookup.result = ElementLookup::Result::Found;
      lookup.element = std::make_shared<BridgeElement>(m_bridge, m_generation, found.element->handle);
    }
    return lookup;
  }

  // The call, waited for. `learn`: the reply also names the page's functions.
  HRESULT Call(const std::string& name, const std::vector<ScriptArg>& args, bool learn) {
    std::shared_ptr<PageBridge> bridge = Live();
    if (!bridge) return E_FAIL;
    const std::string clean = CleanScriptText(name);
    ScriptOutcome out = bridge->Exchange(
        page_scripts::kCall,
        {ScriptParam::Text("n", clean), ScriptParam::Text("j", JsonArgs(args)), ScriptParam::Int("w", learn ? 1 : 0)},
        ScriptWorld::Page);
    if (out.status != ScriptOutcome::Status::Ok) {
      bridge->ReportLine("tarnwell: script call " + clean + " failed: " +
                         (out.status == ScriptOutcome::Status::TimedOut ? "no answer" : UpToNul(out.text)) + "\n");
      return out.status == ScriptOutcome::Status::Failed ? DISP_E_EXCEPTION : E_FAIL;
    }
    int status = static_cast<int>(out.number);
    if (learn && !out.isNull) {
      // "status\x01name\x01name..."
      std::string_view rest = out.text;
      size_t at = rest.find('\x01');
      status = std::atoi(std::string(rest.substr(0, at)).c_str());
      std::unordered_set<std::string>& functions = bridge->FunctionsOf(m_url);
      functions.clear();
      while (at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
        at = rest.find('\x01');
        std::string_view one = rest.substr(0, at);
        if (!one.empty()) functions.emplace(one);
      }
    }
    if (status == 1) return DISP_E_UNKNOWNNAME;
    if (status == 2) {
      bridge->ReportLine("tarnwell: script call " + clean + " failed: it threw\n");
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  }

  std::weak_ptr<PageBridge> m_bridge;
  uint64_t m_generation;
  std::string m_url;
};

// ---------------------------------------------------------------------------------------

PageBridge::PageBridge(std::weak_ptr<PageChannel> channel, Soon soon, Report report)
    : m_channel(std::move(channel)), m_soon(std::move(soon)), m_report(std::move(report)) {}

PageBridge::~PageBridge() = default;

Document* PageBridge::CurrentDocument() const { return m_document.get(); }

SnapshotStamp PageBridge::Stamp() const { return {m_exchanges, GuardedEntryCount()}; }

void PageBridge::ReportLine(const std::string& line) const {
  if (m_report) {
    m_report(line);
    return;
  }
  std::fputs(line.c_str(), stderr);
}

void PageBridge::BeginPage() {
  Flush();
  ++m_generation;
  Touch();
  m_snapshot.Clear();
  if (m_document) m_retired.push_back(std::move(m_document));
}

void PageBridge::PageArrived(const std::string& url) {
  m_document = std::make_unique<BridgeDocument>(weak_from_this(), m_generation, url);
}

std::shared_ptr<Element> PageBridge::ElementOf(uint64_t generation, int handle) {
  return std::make_shared<BridgeElement>(weak_from_this(), generation, handle);
}

ScriptOutcome PageBridge::Exchange(const char* body, const ScriptParams& params, ScriptWorld world) {
  Flush();
  Touch();
  std::shared_ptr<PageChannel> channel = m_channel.lock();
  if (!channel) return {};
  return channel->Run(body, params, world);
}

namespace {
// Where the last statement of a test's script starts: after its last ';' outside brackets
// and quotes. The pages allow no eval, so the script becomes the body of the call itself,
// its last statement the value answered.
size_t LastStatement(const std::string& script) {
  size_t start = 0;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    else if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ';' && depth == 0) start = i + 1;
  }
  return start;
}
}  // namespace

bool PageBridge::Evaluate(const std::string& script, std::string* result) {
  const size_t last = LastStatement(script);
  const std::string tail = script.substr(last);
  const bool noValue = tail.find_first_not_of(" \t\r\n") == std::string::npos;
  const std::string body = script.substr(0, last) + "\nvar r = (" + (noValue ? std::string("null") : tail) +
                           "\n);" + page_scripts::kEvaluate;
  ScriptOutcome out = Exchange(body.c_str(), {}, ScriptWorld::Page);
  if (result) *result = out.text;
  return out.status == ScriptOutcome::Status::Ok;
}

std::optional<std::string> PageBridge::CallForText(const std::string& name, const std::string& text) {
  ScriptOutcome out = Exchange(page_scripts::kCallForText,
                               {ScriptParam::Text("n", name), ScriptParam::Text("t", text)}, ScriptWorld::Page);
  if (out.status != ScriptOutcome::Status::Ok || out.isNull) return std::nullopt;
  return out.text;
}

void PageBridge::Queue(ScriptWorld world, std::string item, std::string label) {
  m_queue.push_back({world, std::move(item), std::move(label)});
  if (m_flushScheduled) return;
  m_flushScheduled = true;
  // Ahead of everything else the main loop has: the page gets the calls before any event of
  // the main loop can see it.
  m_soon([weak = weak_from_this()] {
    if (std::shared_ptr<PageBridge> bridge = weak.lock()) {
      bridge->m_flushScheduled = false;
      RunGuarded("page calls", [&] { bridge->Flush(); });
    }
  });
}

void PageBridge::Flush() {
  std::shared_ptr<PageChannel> channel = m_channel.lock();
  size_t at = 0;
  while (at < m_queue.size()) {
    const ScriptWorld world = m_queue[at].world;
    std::string list = "[";
    auto labels = std::make_shared<std::vector<std::string>>();
    for (; at < m_queue.size() && m_queue[at].world == world; ++at) {
      if (labels->size()) list += ",";
      list += m_queue[at].item;
      labels->push_back(std::move(m_queue[at].label));
    }
    list += "]";
    if (!channel) continue;  // the view has gone, and its page with it
    std::weak_ptr<PageBridge> weak = weak_from_this();
    const uint64_t sentFor = m_generation;
    ++*m_inFlight;
    channel->Post(world == ScriptWorld::Page ? page_scripts::kPageBatch : page_scripts::kHostBatch,
                  {ScriptParam::Text("b", list)}, world,
                  [weak, sentFor, labels, inFlight = m_inFlight](const ScriptOutcome& out) {
                    --*inFlight;
                    std::shared_ptr<PageBridge> bridge = weak.lock();
                    // A page that went meanwhile took its calls with it.
                    if (!bridge || bridge->m_generation != sentFor) return;
                    if (out.status != ScriptOutcome::Status::Ok) {
                      bridge->ReportLine("tarnwell: script calls failed: " + UpToNul(out.text) + "\n");
                      return;
                    }
                    std::string_view rest = out.text;
                    for (const std::string& label : *labels) {
                      const size_t end = rest.find('\x01');
                      std::string_view one = rest.substr(0, end);
                      if (!one.empty() && !label.empty())
                        bridge->ReportLine("tarnwell: script call " + label + " failed: " +
                                           UpToNul(one) + "\n");
                      if (end == std::string_view::npos) break;
                      rest.remove_prefix(end + 1);
                    }
                  });
  }
  m_queue.clear();
}

}  // namespace platform
