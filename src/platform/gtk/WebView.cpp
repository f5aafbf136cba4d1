#include "platform/gtk/WebView.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ElementSnapshot.h"
#include "platform/PageScripts.h"
#include "platform/Guard.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/InjectedScripts.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/Lockdown.h"
#include "platform/gtk/PageLookStyle.h"
#include "platform/gtk/WebContext.h"

namespace platform::gtk {

using platform::ElementSnapshot;
using platform::SnapshotElement;

const char* const kHostWorld = "tarnwell-host";

namespace {

// Long enough for any page function of the library and any load of one of its pages; a page
// process that does not answer within it is ended, and the page comes back as after a
// crash, instead of freezing the exam.
constexpr int kScriptTimeoutMs = 10000;

// Ends the page process of `view` that stopped answering; the browser then reports the end
// as it reports a crash.
void EndHungPage(WebKitWebView* view, const char* what) {
  std::fprintf(stderr, "tarnwell: the page did not answer (%s) within %d s; its process is ended\n",
               what, kScriptTimeoutMs / 1000);
  webkit_web_view_terminate_web_process(view);
}

constexpr const char* kClickMessage = "tarnwellClick";

constexpr const char* kNoSelectionSheet =
    "*{-webkit-user-select:none !important;user-select:none !important}"
    "input,textarea,[contenteditable]{-webkit-user-select:text !important;"
    "user-select:text !important}";
// The window keeps no scroll bars; a scrolling region inside the page keeps the bar its page
// draws for it, so that the candidate sees that more follows.
constexpr const char* kNoScrollSheet =
    "html,body{overflow:hidden !important}"
    "html::-webkit-scrollbar,body::-webkit-scrollbar{display:none !important}";
constexpr const char* kNoBorderSheet = "html,body{border:0 !important}";

struct Pending {
  bool done = false;
  JSCValue* value = nullptr;
  GError* error = nullptr;
  ~Pending() {
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
  }
};

void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  (*pending)->value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &(*pending)->error);
  (*pending)->done = true;
  delete pending;
}

std::string JsonString(const std::string& text) {
  std::string valid = text;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    char* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = fixed;
    g_free(fixed);
  }
  std::string out = "\"";
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028/2029 are valid in JSON and JSON.parse takes them as they are.
  return out + "\"";
}

std::string ArgsJson(const std::vector<ScriptArg>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ",";
    out += args[i].kind == ScriptArg::Kind::Bool ? (args[i].flag ? "true" : "false")
                                                  : JsonString(args[i].text);
  }
  return out + "]";
}

class VariantArgs {
 public:
  VariantArgs() { g_variant_builder_init(&m_builder, G_VARIANT_TYPE("a{sv}")); }
  ~VariantArgs() {
    if (!m_ended) g_variant_builder_clear(&m_builder);
    if (m_value) g_variant_unref(m_value);
  }
  VariantArgs& Text(const char* key, const std::string& value) {
    g_variant_builder_add(&m_builder, "{sv}", key, g_variant_new_string(value.c_str()));
    return *this;
  }
  VariantArgs& Int(const char* key, int value) {
    g_variant_builder_add(&m_builder, "{sv}", key, g_variant_new_int32(value));
    return *this;
  }
  GVariant* Get() {
    if (!m_ended) {
      m_value = g_variant_ref_sink(g_variant_builder_end(&m_builder));
      m_ended = true;
    }
    return m_value;
  }

 private:
  GVariantBuilder m_builder;
  bool m_ended = false;
  GVariant* m_value = nullptr;
};

std::string CleanText(const std::string& text) {
  // GVariant strings must be valid UTF-8 without NULs.
  std::string s = text.substr(0, text.find('\0'));
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  char* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

}  // namespace

ScriptOutcome RunScriptSync(WebKitWebView* view, const char* body, GVariant* args,
                            const char* world) {
  ScriptOutcome outcome;
  auto pending = std::make_shared<Pending>();
  webkit_web_view_call_async_javascript_function(view, body, -1, args, world, nullptr, nullptr,
                                                 OnScriptDone,
                                                 new std::shared_ptr<Pending>(pending));
  if (!WaitHeld([&] { return pending->done; }, kScriptTimeoutMs)) {
    outcome.status = ScriptOutcome::Status::TimedOut;
    EndHungPage(view, "a call");
    return outcome;
  }
  if (pending->error || !pending->value) {
    outcome.status = ScriptOutcome::Status::Failed;
    if (pending->error) outcome.text = pending->error->message;
    return outcome;
  }
  outcome.status = ScriptOutcome::Status::Ok;
  JSCValue* v = pending->value;
  if (jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    outcome.text = s ? s : "";
    g_free(s);
    outcome.isNull = false;
  } else if (jsc_value_is_number(v)) {
    outcome.number = jsc_value_to_double(v);
    outcome.isNull = false;
  } else if (jsc_value_is_boolean(v)) {
    outcome.number = jsc_value_to_boolean(v) ? 1 : 0;
    outcome.isNull = false;
  }
  return outcome;
}

namespace {

struct Posted {
  std::function<void(const ScriptOutcome&)> done;
};

void OnPostedDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  ScriptOutcome outcome;
  if (error || !value) {
    outcome.status = ScriptOutcome::Status::Failed;
    if (error) outcome.text = error->message;
  } else {
    outcome.status = ScriptOutcome::Status::Ok;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      outcome.text = text ? text : "";
      outcome.isNull = false;
      g_free(text);
    }
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  // Not an entry into the system (only the platform's own report runs here), so it does not
  // count as one: a reply must not end the reads of the entry that is waiting.
  if (posted->done) {
    try {
      posted->done(outcome);
    } catch (...) {
    }
  }
}

}  // namespace

void PostScript(WebKitWebView* view, const char* body, GVariant* args, const char* world,
                std::function<void(const ScriptOutcome&)> done) {
  webkit_web_view_call_async_javascript_function(view, body, -1, args, world, nullptr, nullptr,
                                                 OnPostedDone, new Posted{std::move(done)});
}

// ---------------------------------------------------------------------------------------

class GtkDocument;

struct ViewCore : std::enable_shared_from_this<ViewCore> {
  GObjectPtr<GtkWidget> stack;   // what the host packs: the shown view, a spare behind it
  GObjectPtr<GtkWidget> widget;  // the shown view
  WebKitUserContentManager* content = nullptr;  // the shown view's (a reference of its own)
  // A page asked for twice in a row is likely asked for again (the next question shows the
  // same page): where the host wants it, a hidden spare view loads that page in advance,
  // once the shown page is filled and settled, and takes the shown view's place when the
  // page is asked for; its page then gets its fill before it is first drawn. Nothing of the
  // spare reaches the host: its loads, clicks and crashes are its own.
  struct Spare {
    GObjectPtr<GtkWidget> widget;
    WebKitUserContentManager* content = nullptr;
    enum class State { None, Loading, Ready } state = State::None;
    std::string url;           // as asked for
    bool loadPending = false;  // its load awaits its policy decision
    // The host asked for its page while it was loading: swapped in once loaded, rather
    // than stopped and loaded again; the navigation it was asked in.
    bool waited = false;
    uint64_t waitedFor = 0;
  } spare;
  bool preloadRepeats = false;
  std::string lastAsked;        // the address of the last Navigate
  bool askedAgain = false;      // ... which asked for the same page as the one before
  std::string spareWanted;      // what the spare should load once the shown page settles
  guint spareTimer = 0;
  HtmlViewEvents* events = nullptr;
  HostSettings settings;
  bool settingsInstalled = false;  // set by the host at least once
  uint64_t generation = 0;
  bool committed = false;
  bool ownNavigationPending = false;  // Navigate's load awaits its policy decision
  bool ownStartPending = false;       // ... and its start
  std::string pageNavigationUrl;      // where a page's own navigation goes
  bool acceptDrops = true;
  std::unique_ptr<GtkDocument> document;
  // Documents handed out earlier stay valid objects (they answer as gone).
  std::vector<std::unique_ptr<GtkDocument>> retired;
  std::function<bool(const Message&)> afterFilter;
  GtkWidget* keyToplevel = nullptr;
  // Exchanges with the page and input given to it: a snapshot of the page's elements
  // answers reads only while this count stands where it was when the snapshot came.
  uint64_t exchanges = 0;
  platform::ElementSnapshot snapshot;
  // The functions each library page was seen to define, by address: pages are fixed files,
  // so a page shown again has the same ones, and calls of these need not be waited for.
  std::unordered_map<std::string, std::unordered_set<std::string>> pageFunctions;

  WebKitWebView* View() const { return WEBKIT_WEB_VIEW(widget.get()); }
  platform::SnapshotStamp Stamp() const { return {exchanges, platform::GuardedEntryCount()}; }
  // Something may have changed on the page.
  void Touch() { ++exchanges; }
  // What is sent without waiting goes out together: at the end of the current turn, or
  // before anything else is asked of the page, whichever comes first. Page function calls
  // and element changes run in different worlds, so each run of one kind is one message.
  struct Queued {
    bool pageWorld;
    std::string item;   // JSON
    std::string label;  // for a report
  };
  std::vector<Queued> queue;
  bool flushScheduled = false;
  std::shared_ptr<int> inFlight = std::make_shared<int>(0);  // sent, not answered yet
  // What the page owes an answer for, oldest first (by when it was asked): batches sent and
  // the load of Navigate. A watch ends the page process when the oldest is overdue.
  struct Owed {
    uint64_t id;
    gint64 since;
    const char* what;
  };
  std::vector<Owed> owed;
  uint64_t nextOwed = 0;
  guint watch = 0;
  uint64_t loadOwed = 0;  // the id of the load owed, 0 none
  uint64_t Owe(const char* what);
  void Paid(uint64_t id);
  void Watch();
  void ForgetOwed() {
    owed.clear();
    loadOwed = 0;
  }
  void Queue(bool pageWorld, std::string item, std::string label);
  void Flush();

  ScriptOutcome Exchange(const char* body, GVariant* args, const char* world) {
    Flush();
    Touch();
    return RunScriptSync(View(), body, args, world);
  }
  void StartNavigation();
  void InstallContent();
  bool KeyChain(const GdkEventKey* event);

  bool IsSpare(const void* viewOrContent) const {
    return spare.widget && (viewOrContent == spare.widget.get() || viewOrContent == spare.content);
  }
  void PageCompleted(const std::string& asked);
  void ArmSpare();  // the spare loads once the shown page has answered everything
  void StartSpare();
  void StopSpare();
  void DropSpare();
  void DropSpareLater();  // from inside the browser's reports
  void ShowCurrent();  // the stack shows the shown view
  void ShowWhenAnswered();
  bool SwapInSpare(const std::string& url);
  bool WaitForSpare(const std::string& url);
  void SwapInWaitedSpare();
  void LoadWaitedInShown();  // the waited page will not come from the spare
  void LoadInShown(const std::string& url);
};

class GtkElement : public Element {
 public:
  GtkElement(std::weak_ptr<ViewCore> core, uint64_t generation, int handle)
      : m_core(std::move(core)), m_generation(generation), m_handle(handle) {}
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

  std::shared_ptr<ViewCore> Live() const {
    std::shared_ptr<ViewCore> core = m_core.lock();
    if (!core || !core->document || core->generation != m_generation) return nullptr;
    return core;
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
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return {};
    if (core->snapshot.IsValid(core->Stamp()))
      if (const SnapshotElement* e = core->snapshot.ByHandle(m_handle))
        if (std::optional<std::string> known = FromSnapshot(*e, property)) return *known;
    VariantArgs args;
    args.Int("h", m_handle).Text("op", OpOf(property)).Text("v", "");
    ScriptOutcome out = core->Exchange(page_scripts::kElement, args.Get(), kHostWorld);
    // The page may have gone while the call waited.
    if (out.status != ScriptOutcome::Status::Ok || out.isNull) return {};
    return out.text;
  }

  // Writes are not waited for: they run in order before anything asked of the page later.
  void Write(const char* op, const std::string& value) {
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return;
    if (std::string_view(op) == "setDisplay") {
      // An element's own display changes nothing else a snapshot holds.
      core->snapshot.ForgetDisplay(m_handle);
    } else {
      core->Touch();  // checking one radio clears the others of its group
    }
    core->Queue(false,
                "[" + std::to_string(m_handle) + "," + JsonString(op) + "," +
                    JsonString(CleanText(value)) + "]",
                {});
  }

  std::weak_ptr<ViewCore> m_core;
  uint64_t m_generation;
  int m_handle;
};

class GtkDocument : public Document {
 public:
  GtkDocument(std::weak_ptr<ViewCore> core, uint64_t generation, std::string url)
      : m_core(std::move(core)), m_generation(generation), m_url(std::move(url)) {}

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
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return {E_FAIL};
    const std::string clean = CleanText(name);
    std::string json = "[";
    for (size_t i = 0; i < runs.size(); ++i) json += (i ? "," : "") + ArgsJson(runs[i]);
    json += "]";
    VariantArgs vargs;
    vargs.Text("n", clean).Text("j", json);
    ScriptOutcome out = core->Exchange(page_scripts::kCallRun, vargs.Get(), nullptr);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull || out.text.empty()) {
      std::fprintf(stderr, "tarnwell: script call %s failed: %s\n", clean.c_str(),
                   out.status == ScriptOutcome::Status::TimedOut ? "no answer" : out.text.c_str());
      return {out.status == ScriptOutcome::Status::Failed ? DISP_E_EXCEPTION : E_FAIL};
    }
    for (char status : out.text) {
      if (status == '1') {
        results.push_back(DISP_E_UNKNOWNNAME);
      } else if (status == '2') {
        std::fprintf(stderr, "tarnwell: script call %s failed: it threw\n", clean.c_str());
        results.push_back(DISP_E_EXCEPTION);
      } else {
        results.push_back(S_OK);
      }
    }
    return results;
  }

  HRESULT PostFunction(const std::string& name, const std::vector<ScriptArg>& args) override {
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return E_FAIL;
    const std::string clean = CleanText(name);
    if (!core->pageFunctions[m_url].count(clean)) {
      // A name not seen as a function yet is asked about (and called) while waiting, which
      // also learns the page's functions for the calls that follow.
      HRESULT hr = Call(name, args, true);
      return hr == DISP_E_EXCEPTION ? S_OK : hr;  // reported by the call
    }
    core->Touch();
    core->Queue(true, "[\"call\"," + JsonString(clean) + "," + ArgsJson(args) + "]", clean);
    return S_OK;
  }

  ElementLookup FindElement(const std::string& idOrName) override {
    ElementLookup lookup;
    std::shared_ptr<ViewCore> core = Live();
    if (!core || idOrName.empty()) return lookup;
    const std::string name = CleanText(idOrName);
    if (core->snapshot.IsValid(core->Stamp())) return FromSnapshot(core->snapshot.Find(name));
    VariantArgs args;
    args.Text("n", name);
    core->snapshot.Clear();
    // This exchange is the one thing that may happen between asking and the answer.
    const platform::SnapshotStamp asked{core->Stamp().exchange + 1, core->Stamp().entry};
    ScriptOutcome out = core->Exchange(page_scripts::kFind, args.Get(), kHostWorld);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull) return lookup;
    const size_t split = out.text.find('\x03');
    const std::string result = out.text.substr(0, split);
    // Kept only when nothing else happened while the answer came (a click, a key, a page).
    if (split != std::string::npos && Live() == core && core->Stamp() == asked)
      core->snapshot.Parse(std::string_view(out.text).substr(split + 1), asked);
    char* end = nullptr;
    const long handle = std::strtol(result.c_str(), &end, 10);
    if (result.empty() || *end) return lookup;
    if (handle == -2) {
      lookup.result = ElementLookup::Result::Several;
    } else if (handle >= 0) {
      lookup.result = ElementLookup::Result::Found;
      lookup.element = std::make_shared<GtkElement>(m_core, m_generation, static_cast<int>(handle));
    }
    return lookup;
  }

  void SetDisplayOf(const std::string& idOrName, const std::string& value) override {
    std::shared_ptr<ViewCore> core = Live();
    if (!core || idOrName.empty()) return;
    const std::string name = CleanText(idOrName);
    // Only that element's display changes: the rest of a snapshot still holds.
    if (core->snapshot.IsValid(core->Stamp())) {
      ElementSnapshot::Lookup found = core->snapshot.Find(name);
      if (found.match == ElementSnapshot::Match::Found) core->snapshot.ForgetDisplay(found.element->handle);
    }
    core->Queue(true, "[\"of\"," + JsonString(name) + "," + JsonString(CleanText(value)) + "]", {});
  }

  std::shared_ptr<Element> GetFocusedElement() override {
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return nullptr;
    ScriptOutcome out = core->Exchange(page_scripts::kFocus, nullptr, kHostWorld);
    if (out.status != ScriptOutcome::Status::Ok || out.isNull || out.number < 0) return nullptr;
    return std::make_shared<GtkElement>(m_core, m_generation, static_cast<int>(out.number));
  }

 private:
  std::shared_ptr<ViewCore> Live() {
    std::shared_ptr<ViewCore> core = m_core.lock();
    if (!core || core->document.get() != this || core->generation != m_generation) return nullptr;
    return core;
  }

  ElementLookup FromSnapshot(const ElementSnapshot::Lookup& found) const {
    ElementLookup lookup;
    if (found.match == ElementSnapshot::Match::Several) {
      lookup.result = ElementLookup::Result::Several;
    } else if (found.match == ElementSnapshot::Match::Found) {
      lookup.result = ElementLookup::Result::Found;
      lookup.element = std::make_shared<GtkElement>(m_core, m_generation, found.element->handle);
    }
    return lookup;
  }

  // The call, waited for. `learn`: the reply also names the page's functions.
  HRESULT Call(const std::string& name, const std::vector<ScriptArg>& args, bool learn) {
    std::shared_ptr<ViewCore> core = Live();
    if (!core) return E_FAIL;
    const std::string clean = CleanText(name);
    VariantArgs vargs;
    vargs.Text("n", clean).Text("j", ArgsJson(args)).Int("w", learn ? 1 : 0);
    ScriptOutcome out = core->Exchange(page_scripts::kCall, vargs.Get(), nullptr);
    if (out.status != ScriptOutcome::Status::Ok) {
      std::fprintf(stderr, "tarnwell: script call %s failed: %s\n", clean.c_str(),
                   out.status == ScriptOutcome::Status::TimedOut ? "no answer" : out.text.c_str());
      return out.status == ScriptOutcome::Status::Failed ? DISP_E_EXCEPTION : E_FAIL;
    }
    int status = static_cast<int>(out.number);
    if (learn && !out.isNull) {
      // "status\x01name\x01name..."
      std::string_view rest = out.text;
      size_t at = rest.find('\x01');
      status = std::atoi(std::string(rest.substr(0, at)).c_str());
      std::unordered_set<std::string>& functions = core->pageFunctions[m_url];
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
      std::fprintf(stderr, "tarnwell: script call %s failed: it threw\n", clean.c_str());
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  }

  std::weak_ptr<ViewCore> m_core;
  uint64_t m_generation;
  std::string m_url;
};

void ViewCore::Queue(bool pageWorld, std::string item, std::string label) {
  queue.push_back({pageWorld, std::move(item), std::move(label)});
  if (flushScheduled) return;
  flushScheduled = true;
  // Ahead of everything else the main loop has: the page gets the calls before any event of
  // the main loop can see it.
  auto* weak = new std::weak_ptr<ViewCore>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        if (std::shared_ptr<ViewCore> core = static_cast<std::weak_ptr<ViewCore>*>(data)->lock()) {
          core->flushScheduled = false;
          platform::RunGuarded("page calls", [&] { core->Flush(); });
        }
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<ViewCore>*>(data); });
}

void ViewCore::Flush() {
  size_t at = 0;
  while (at < queue.size()) {
    const bool pageWorld = queue[at].pageWorld;
    std::string list = "[";
    auto labels = std::make_shared<std::vector<std::string>>();
    for (; at < queue.size() && queue[at].pageWorld == pageWorld; ++at) {
      if (labels->size()) list += ",";
      list += queue[at].item;
      labels->push_back(std::move(queue[at].label));
    }
    list += "]";
    VariantArgs args;
    args.Text("b", list);
    std::weak_ptr<ViewCore> weak = weak_from_this();
    const uint64_t sentFor = generation;
    ++*inFlight;
    const uint64_t owedId = Owe("calls");
    PostScript(View(), pageWorld ? page_scripts::kPageBatch : page_scripts::kHostBatch, args.Get(),
               pageWorld ? nullptr : kHostWorld,
               [weak, sentFor, labels, inFlight = inFlight, owedId](const ScriptOutcome& out) {
                 --*inFlight;
                 std::shared_ptr<ViewCore> c = weak.lock();
                 if (c) c->Paid(owedId);
                 // A page that went meanwhile took its calls with it.
                 if (!c || c->generation != sentFor) return;
                 if (out.status != ScriptOutcome::Status::Ok) {
                   std::fprintf(stderr, "tarnwell: script calls failed: %s\n", out.text.c_str());
                   return;
                 }
                 std::string_view rest = out.text;
                 for (const std::string& label : *labels) {
                   const size_t end = rest.find('\x01');
                   std::string_view one = rest.substr(0, end);
                   if (!one.empty() && !label.empty())
                     std::fprintf(stderr, "tarnwell: script call %s failed: %.*s\n", label.c_str(),
                                  static_cast<int>(one.size()), one.data());
                   if (end == std::string_view::npos) break;
                   rest.remove_prefix(end + 1);
                 }
               });
  }
  queue.clear();
}

uint64_t ViewCore::Owe(const char* what) {
  owed.push_back({++nextOwed, g_get_monotonic_time(), what});
  if (!watch) Watch();
  return nextOwed;
}

void ViewCore::Paid(uint64_t id) {
  for (auto it = owed.begin(); it != owed.end(); ++it) {
    if (it->id != id) continue;
    owed.erase(it);
    break;
  }
  if (id == loadOwed) loadOwed = 0;
}

void ViewCore::Watch() {
  if (owed.empty()) return;
  const gint64 due = owed.front().since + static_cast<gint64>(kScriptTimeoutMs) * 1000;
  const gint64 now = g_get_monotonic_time();
  // Not sooner than half a second: a call of the program that waits has its own bound.
  const guint wait = due > now ? static_cast<guint>((due - now) / 1000) + 1 : 500;
  auto* weak = new std::weak_ptr<ViewCore>(weak_from_this());
  watch = g_timeout_add_full(
      G_PRIORITY_DEFAULT, wait,
      [](gpointer data) -> gboolean {
        std::shared_ptr<ViewCore> c = static_cast<std::weak_ptr<ViewCore>*>(data)->lock();
        if (!c) return G_SOURCE_REMOVE;
        c->watch = 0;
        if (c->owed.empty()) return G_SOURCE_REMOVE;
        const Owed oldest = c->owed.front();
        if (g_get_monotonic_time() - oldest.since >= static_cast<gint64>(kScriptTimeoutMs) * 1000) {
          // While a call of the program waits, its own bound ends the page.
          if (IsHeld()) {
            c->Watch();
            return G_SOURCE_REMOVE;
          }
          c->ForgetOwed();
          EndHungPage(c->View(), oldest.what);
          return G_SOURCE_REMOVE;
        }
        c->Watch();
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<ViewCore>*>(data); });
}

void ViewCore::StartNavigation() {
  // What the old page was given goes to it before it goes.
  Flush();
  ++generation;
  Touch();
  snapshot.Clear();
  committed = false;
  if (document) retired.push_back(std::move(document));
}

namespace {
void InstallInto(WebKitUserContentManager* content, const HostSettings& settings);
}

void ViewCore::InstallContent() {
  InstallInto(content, settings);
  if (spare.content) {
    InstallInto(spare.content, settings);
    // Its page was made under the scripts it had.
    if (spare.state != Spare::State::None) StopSpare();
  }
}

namespace {

void InstallInto(WebKitUserContentManager* content, const HostSettings& settings) {
  webkit_user_content_manager_remove_all_scripts(content);
  webkit_user_content_manager_remove_all_style_sheets(content);
  WebKitUserScript* host = webkit_user_script_new_for_world(
      injected::kHost, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kHostWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, host);
  webkit_user_script_unref(host);
  if (settings.nullExternal) {
    WebKitUserScript* ext = webkit_user_script_new(
        injected::kNullExternal, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, ext);
    webkit_user_script_unref(ext);
  }
  std::string sheet;
  if (settings.hostFlags & 0x01) sheet += kNoSelectionSheet;
  if (settings.hostFlags & 0x04) sheet += kNoBorderSheet;
  // An enlarged page may not fit its window: then it scrolls, whatever its host asked.
  if ((settings.hostFlags & 0x08) && CurrentPageLook().zoom <= 1.0) sheet += kNoScrollSheet;
  if (!sheet.empty()) {
    WebKitUserStyleSheet* style = webkit_user_style_sheet_new(
        sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
        nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, style);
    webkit_user_style_sheet_unref(style);
  }
  AddPageLookSheets(content, CurrentPageLook());
}

}  // namespace

bool ViewCore::KeyChain(const GdkEventKey* event) {
  bool press = event->type == GDK_KEY_PRESS;
  ModifierContext modifiers(event->state, event->keyval, press);
  Message msg = KeyMessageOf(event);
  if (events && events->PreTranslateMessage(msg)) return true;
  if (press && afterFilter && afterFilter(msg)) return true;
  if (press) {
    if (std::optional<Message> ch = CharMessageOf(event)) {
      if (events && events->PreTranslateMessage(*ch)) return true;
      if (afterFilter && afterFilter(*ch)) return true;
    }
  }
  return false;
}

namespace {

void Reinject(ViewCore* core, GdkEvent* event) {
  // The browser gets a key that waited in the queue, as it would have got it at once.
  if (core->widget) gtk_widget_event(core->widget.get(), event);
}

gboolean OnKeyEvent(GtkWidget*, GdkEventKey* event, gpointer data) {
  // A key that cannot be handled is dropped: an unknown key is safer dropped than passed.
  return RunCaughtOr<gboolean>("key", TRUE, [&]() -> gboolean {
    auto* core = static_cast<ViewCore*>(data);
    core->Touch();  // a key may reach the page
    if (IsHeld() || QueuedEntries() > 0) {
      std::shared_ptr<GdkEvent> copy(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), gdk_event_free);
      std::weak_ptr<ViewCore> weak = core->weak_from_this();
      Enter("key", [weak, copy] {
        std::shared_ptr<ViewCore> c = weak.lock();
        if (c && !c->KeyChain(&copy->key)) Reinject(c.get(), copy.get());
      });
      return TRUE;
    }
    // A filter that throws swallows its key, for the same reason.
    return platform::RunGuardedOr<bool>("key", true, [&] { return core->KeyChain(event); });
  });
}

gboolean OnButtonEvent(GtkWidget*, GdkEventButton* event, gpointer data) {
  return RunCaughtOr<gboolean>("mouse", TRUE, [&]() -> gboolean {
    auto* core = static_cast<ViewCore*>(data);
    core->Touch();  // a press may check an option
    std::optional<Message> msg = ButtonMessageOf(event);
    if (!msg) return FALSE;
    if (IsHeld() || QueuedEntries() > 0) return TRUE;  // dropped: no right clicks during a wait
    return platform::RunGuardedOr<bool>("mouse", true, [&] {
      ModifierContext modifiers(event->state);
      return core->events && core->events->PreTranslateMessage(*msg);
    });
  });
}

void DecidePolicy(ViewCore* core, WebKitWebView* view, WebKitPolicyDecision* decision,
                  WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    DecideOtherPolicy(decision, type);
    return;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (core->IsSpare(view)) {
    // The spare goes only where it was sent; its page moves nowhere by itself.
    const bool own = std::exchange(core->spare.loadPending, false);
    if (own && MaySpareNavigate(uri, kind)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
      if (own) {
        core->spare.state = ViewCore::Spare::State::None;
        core->LoadWaitedInShown();
      }
    }
    return;
  }
  bool own = core->ownNavigationPending;
  core->ownNavigationPending = false;
  if (!MayShowNavigation(uri, kind)) {
    // A refused load of our own never starts: its start must not be waited for.
    if (own) core->ownStartPending = false;
    if (own && core->loadOwed) core->Paid(core->loadOwed);
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (!own) core->pageNavigationUrl = uri;
  webkit_policy_decision_use(decision);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  // A decision left open when something failed: the page goes nowhere.
  if (!RunCaught("policy decision",
                 [&] { DecidePolicy(static_cast<ViewCore*>(data), view, decision, type); }))
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  RunCaught("page load", [&] {
    auto* core = static_cast<ViewCore*>(data);
    if (core->IsSpare(view)) {
      if (event == WEBKIT_LOAD_FINISHED && core->spare.state == ViewCore::Spare::State::Loading) {
        core->spare.state = ViewCore::Spare::State::Ready;
        if (core->spare.waited) core->SwapInWaitedSpare();
      }
      return;
    }
    std::weak_ptr<ViewCore> weak = core->weak_from_this();
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) {
      if (core->ownStartPending) {
        core->ownStartPending = false;  // reported by Navigate already
        return;
      }
      core->askedAgain = false;  // the page went elsewhere by itself
      core->spare.waited = false;  // ... instead of the page the host asked for
      // A page moving to another page of the library: reported as any navigation. Taken at
      // the start of the load, not at the decision, since a link may turn into a download
      // (refused) and never leave its page.
      core->StartNavigation();
      if (!core->pageNavigationUrl.empty()) url = std::exchange(core->pageNavigationUrl, {});
      Enter("before-navigate", [weak, url] {
        std::shared_ptr<ViewCore> c = weak.lock();
        if (c && c->events) c->events->OnBeforeNavigate(url);
      });
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      core->StartNavigation();
      core->committed = true;
      core->document = std::make_unique<GtkDocument>(weak, core->generation, url);
      Enter("navigate-complete", [weak, url] {
        std::shared_ptr<ViewCore> c = weak.lock();
        if (c && c->events) c->events->OnNavigateComplete(url);
      });
    } else if (event == WEBKIT_LOAD_FINISHED && core->committed) {
      core->committed = false;
      if (core->loadOwed) core->Paid(core->loadOwed);
      Enter("document-complete", [weak, url] {
        std::shared_ptr<ViewCore> c = weak.lock();
        if (c && c->events) c->events->OnDocumentComplete(url);
      });
      if (std::shared_ptr<ViewCore> c = weak.lock())
        if (c->askedAgain) c->PageCompleted(c->lastAsked);
    }
  });
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                      gpointer data) {
  return RunCaughtOr<gboolean>("page load", TRUE, [&]() -> gboolean {
    auto* core = static_cast<ViewCore*>(data);
    if (core->IsSpare(view)) {
      core->spare.state = ViewCore::Spare::State::None;
      core->LoadWaitedInShown();
      return TRUE;
    }
    if (core->loadOwed) core->Paid(core->loadOwed);
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
        !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      std::fprintf(stderr, "tarnwell: page load failed: %s: %s\n", uri ? uri : "", error->message);
    return TRUE;  // no error page of the browser's own
  });
}

void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  RunCaught("page process", [&] {
    auto* core = static_cast<ViewCore*>(data);
    // The spare shares the shown view's page process: it goes with it, even before the
    // browser says so (the host may ask for the page again at once).
    core->DropSpareLater();
    if (core->IsSpare(view)) return;
    core->queue.clear();  // for a page that is gone
    core->ForgetOwed();
    core->StartNavigation();
    std::weak_ptr<ViewCore> weak = core->weak_from_this();
    Enter("page-crashed", [weak] {
      std::shared_ptr<ViewCore> c = weak.lock();
      if (c && c->events) c->events->OnPageCrashed();
    });
  });
}

// The browser finds a page busy only once input has waited for it; then it is ended at
// once (the host's own bound catches a page that is sent nothing).
void OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  RunCaught("page process", [&] {
    auto* core = static_cast<ViewCore*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view) || core->IsSpare(view)) return;
    core->ForgetOwed();
    EndHungPage(view, "input");
  });
}

void OnClickMessage(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                    gpointer data) {
  RunCaught("click report", [&] {
    auto* core = static_cast<ViewCore*>(data);
    if (content != core->content) return;  // the hidden spare is never clicked by anyone
    core->Touch();  // the page changed under a click
    if (!core->document) return;  // between the start of a navigation and its completion
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string json = text ? text : "";
    g_free(text);
    // {"id": "...", "h": n} from the host script, parsed by the script engine itself.
    JSCContext* ctx = jsc_value_get_context(value);
    JSCValue* parsed = jsc_value_new_from_json(ctx, json.c_str());
    if (!parsed || !jsc_value_is_object(parsed)) {
      if (parsed) g_object_unref(parsed);
      return;
    }
    JSCValue* idValue = jsc_value_object_get_property(parsed, "id");
    JSCValue* handleValue = jsc_value_object_get_property(parsed, "h");
    char* idText = jsc_value_to_string(idValue);
    std::string id = idText ? idText : "";
    g_free(idText);
    int handle = jsc_value_is_number(handleValue) ? jsc_value_to_int32(handleValue) : -1;
    g_object_unref(idValue);
    g_object_unref(handleValue);
    g_object_unref(parsed);
    if (id.empty() || handle < 0) return;
    uint64_t generation = core->generation;
    std::weak_ptr<ViewCore> weak = core->weak_from_this();
    Enter("click", [weak, generation, id, handle] {
      std::shared_ptr<ViewCore> c = weak.lock();
      // A click that waited while its page went away reaches nobody.
      if (!c || !c->document || c->generation != generation || !c->events) return;
      c->events->OnElementClick(id, std::make_shared<GtkElement>(weak, generation, handle));
    });
  });
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) {
  return static_cast<ViewCore*>(data)->settings.contextMenu ? FALSE : TRUE;
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (static_cast<ViewCore*>(data)->acceptDrops) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}
gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (static_cast<ViewCore*>(data)->acceptDrops) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------------------

namespace {

// A page view with the locked settings, its own user content (so that a click report tells
// which view it came from) and every handler of the core. `related`: the view whose page
// process it shares. `*own` gets the user content, with a reference the caller owns (it is
// needed after the view is destroyed, to disconnect from it).
GtkWidget* NewPageView(ViewCore* core, WebKitWebView* related, WebKitUserContentManager** own) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = NewLockedSettings();
  GtkWidget* view =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, "settings", settings,
                                        nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedWebContext(),
                                        "user-content-manager", content, "settings", settings,
                                        nullptr));
  g_object_unref(settings);
  ApplyPageZoom(WEBKIT_WEB_VIEW(view), CurrentPageLook());
  if (webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)) != content)
    std::fprintf(stderr, "tarnwell: a page view did not take its own user content\n");
  *own = content;
  g_signal_connect(content, "script-message-received::tarnwellClick", G_CALLBACK(OnClickMessage), core);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kClickMessage,
                                                                       kHostWorld);
  gtk_widget_set_can_focus(view, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), core);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), core);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), core);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), core);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged), core);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), core);
  RefusePageRequests(WEBKIT_WEB_VIEW(view));
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonEvent), core);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnButtonEvent), core);
  g_signal_connect(view, "drag-motion", G_CALLBACK(OnDragMotion), core);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), core);
  return view;
}

void ForgetPageView(ViewCore* core, GtkWidget* view, WebKitUserContentManager* content) {
  if (view) g_signal_handlers_disconnect_by_data(view, core);
  if (content) {
    g_signal_handlers_disconnect_by_data(content, core);
    g_object_unref(content);
  }
}

// The stack lays out only the view it shows; the other gets the same place and size, so
// that its page is laid out for the screen it will be shown on, and its window appears
// where the pointer will find it at once.
void MatchAllocation(GtkWidget* target, GtkWidget* like) {
  if (!target || !like || target == like) return;
  GtkAllocation place;
  gtk_widget_get_allocation(like, &place);
  if (place.width <= 1 && place.height <= 1) return;  // not laid out yet
  gtk_widget_get_preferred_size(target, nullptr, nullptr);
  gtk_widget_size_allocate(target, &place);
}

void OnStackAllocated(GtkWidget* stack, GdkRectangle*, gpointer data) {
  RunCaught("page view size", [&] {
    auto* core = static_cast<ViewCore*>(data);
    GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(stack));
    MatchAllocation(core->widget.get(), shown);
    MatchAllocation(core->spare.widget.get(), shown);
  });
}

}  // namespace

// How long after the shown page was drawn the spare starts loading, once that page has
// answered everything it was given: the candidate's page comes first in the page process they share.
constexpr guint kSpareDelayMs = 20;
// A swapped-in page that has not answered by then is shown unfilled.
constexpr guint kShowAnywayMs = 300;

void ViewCore::PageCompleted(const std::string& asked) {
  if (!preloadRepeats) return;
  spareWanted = asked;
  if (spareTimer) g_source_remove(spareTimer);
  spareTimer = 0;
  Flush();  // the page's fill goes first
  std::weak_ptr<ViewCore> weak = weak_from_this();
  const uint64_t shownFor = generation;
  // The spare starts on the same page at once, behind the fill just sent: the page process
  // runs the fill first, and a candidate who presses on at once finds the next page loading
  // already. (Waiting until the shown page was drawn left it not begun at such a key.)
  if (!IsHeld()) {
    platform::RunGuarded("spare page", [&] { StartSpare(); });
    return;
  }
  // Inside a wait of the program's the fill may not have been sent yet: later, then.
  PostScript(View(), injected::kDrawn, nullptr, kHostWorld, [weak, shownFor](const ScriptOutcome&) {
    std::shared_ptr<ViewCore> c = weak.lock();
    // A page that went meanwhile has its own turn.
    if (c && c->generation == shownFor && c->preloadRepeats && !c->spareTimer) c->ArmSpare();
  });
}

void ViewCore::ArmSpare() {
  auto* weak = new std::weak_ptr<ViewCore>(weak_from_this());
  spareTimer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSpareDelayMs,
      [](gpointer data) -> gboolean {
        std::shared_ptr<ViewCore> core = static_cast<std::weak_ptr<ViewCore>*>(data)->lock();
        if (!core) return G_SOURCE_REMOVE;
        // Not while the shown page still works on what it was given.
        if (!core->queue.empty() || *core->inFlight > 0 || IsHeld()) return G_SOURCE_CONTINUE;
        core->spareTimer = 0;
        platform::RunGuarded("spare page", [&] { core->StartSpare(); });
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<ViewCore>*>(data); });
}

void ViewCore::StartSpare() {
  if (spareWanted.empty() || !widget) return;
  if (spare.state != Spare::State::None && spare.url == spareWanted) return;
  if (!spare.widget) {
    spare.widget = GObjectPtr<GtkWidget>(NewPageView(this, View(), &spare.content));
    InstallInto(spare.content, settings);
    // Behind the shown view, which stays the stack's visible child.
    gtk_container_add(GTK_CONTAINER(stack.get()), spare.widget.get());
    gtk_widget_show(spare.widget.get());
    MatchAllocation(spare.widget.get(), widget.get());
  }
  spare.url = spareWanted;
  spare.state = Spare::State::Loading;
  spare.loadPending = true;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(spare.widget.get()), spare.url.c_str());
}

void ViewCore::ShowCurrent() {
  GtkWidget* showing = gtk_stack_get_visible_child(GTK_STACK(stack.get()));
  if (showing == widget.get()) return;
  MatchAllocation(widget.get(), showing);
  const bool focused = gtk_widget_has_focus(widget.get());
  gtk_stack_set_visible_child(GTK_STACK(stack.get()), widget.get());
  if (focused && !gtk_widget_has_focus(widget.get())) gtk_widget_grab_focus(widget.get());
}

void ViewCore::ShowWhenAnswered() {
  std::weak_ptr<ViewCore> weak = weak_from_this();
  // Runs after everything sent before it: its answer means the page has its fill.
  PostScript(View(), "return '';", nullptr, nullptr, [weak](const ScriptOutcome&) {
    if (std::shared_ptr<ViewCore> c = weak.lock()) c->ShowCurrent();
  });
  // A page that does not answer is shown all the same.
  auto* later = new std::weak_ptr<ViewCore>(weak);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kShowAnywayMs,
      [](gpointer data) -> gboolean {
        if (std::shared_ptr<ViewCore> c = static_cast<std::weak_ptr<ViewCore>*>(data)->lock())
          c->ShowCurrent();
        return G_SOURCE_REMOVE;
      },
      later, [](gpointer data) { delete static_cast<std::weak_ptr<ViewCore>*>(data); });
}

void ViewCore::StopSpare() {
  if (spare.widget && spare.state == Spare::State::Loading)
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(spare.widget.get()));
  spare.state = Spare::State::None;
  spare.loadPending = false;
  LoadWaitedInShown();
}

void ViewCore::DropSpareLater() {
  // A crash: the host is told, and asks again for what it wants.
  spare.waited = false;
  spare.state = Spare::State::None;
  spare.loadPending = false;
  if (!spare.widget) return;
  // Made again later, sharing the process the shown view will have then; not destroyed
  // inside the browser's report, while it still tells the views of the process one by one.
  auto* weak = new std::weak_ptr<ViewCore>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer later) -> gboolean {
        std::shared_ptr<ViewCore> c = static_cast<std::weak_ptr<ViewCore>*>(later)->lock();
        if (c && c->spare.state == Spare::State::None) c->DropSpare();
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer later) { delete static_cast<std::weak_ptr<ViewCore>*>(later); });
}

void ViewCore::DropSpare() {
  spare.state = Spare::State::None;
  spare.loadPending = false;
  LoadWaitedInShown();
  spare.url.clear();
  if (!spare.widget) return;
  GObjectPtr<GtkWidget> gone = std::move(spare.widget);
  ForgetPageView(this, gone.get(), spare.content);
  spare.content = nullptr;
  gtk_widget_destroy(gone.get());  // leaves the stack
}

namespace {
struct SwapReport {
  std::weak_ptr<ViewCore> core;
  uint64_t generation;
  std::string url;    // as the view reports it
  std::string asked;  // as it was asked for
};
}  // namespace

bool ViewCore::SwapInSpare(const std::string& url) {
  if (!preloadRepeats || !spare.widget || spare.state != Spare::State::Ready || spare.url != url)
    return false;
  StartNavigation();
  ownNavigationPending = ownStartPending = false;
  pageNavigationUrl.clear();
  if (loadOwed) Paid(loadOwed);
  webkit_web_view_stop_loading(View());  // a load the old page started itself goes with it
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget.get());
  const bool hadFocus = GTK_IS_WINDOW(toplevel) &&
                        gtk_window_get_focus(GTK_WINDOW(toplevel)) == widget.get();
  std::swap(widget, spare.widget);
  std::swap(content, spare.content);
  spare.state = Spare::State::None;
  spare.url.clear();
  spare.loadPending = false;
  // Focus moves before the stack shows the page, so that the stack does not move it into
  // the page by itself.
  if (hadFocus) gtk_widget_grab_focus(widget.get());
  const char* uri = webkit_web_view_get_uri(View());
  // Reported from the main loop, as a load would be: never inside the caller's Navigate.
  // The old page stays on screen until the new one has run what it was given then.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<SwapReport*>(data);
        std::shared_ptr<ViewCore> c = job->core.lock();
        if (!c) return G_SOURCE_REMOVE;
        if (c->generation != job->generation) {
          c->ShowCurrent();
          return G_SOURCE_REMOVE;
        }
        c->committed = false;
        c->document = std::make_unique<GtkDocument>(job->core, job->generation, job->url);
        const std::weak_ptr<ViewCore> weak = job->core;
        const uint64_t shownFor = job->generation;
        const std::string shown = job->url;
        Enter("navigate-complete", [weak, shownFor, shown] {
          std::shared_ptr<ViewCore> v = weak.lock();
          if (v && v->generation == shownFor && v->events) v->events->OnNavigateComplete(shown);
        });
        Enter("document-complete", [weak, shownFor, shown] {
          std::shared_ptr<ViewCore> v = weak.lock();
          if (v && v->generation == shownFor && v->events) v->events->OnDocumentComplete(shown);
        });
        if (std::shared_ptr<ViewCore> v = weak.lock()) {
          if (v->generation == shownFor) v->PageCompleted(job->asked);
          v->Flush();
          v->ShowWhenAnswered();
        }
        return G_SOURCE_REMOVE;
      },
      new SwapReport{weak_from_this(), generation, uri ? uri : url, url},
      [](gpointer data) { delete static_cast<SwapReport*>(data); });
  return true;
}

// The page asked for is the one the spare is still loading: the host waits for that load
// instead of a second one of the same page in the shown view (the page process would do
// both, one after the other). The old page stays on screen meanwhile.
bool ViewCore::WaitForSpare(const std::string& url) {
  if (!preloadRepeats || !spare.widget || spare.state != Spare::State::Loading || spare.url != url)
    return false;
  StartNavigation();
  ownNavigationPending = ownStartPending = false;
  pageNavigationUrl.clear();
  if (loadOwed) Paid(loadOwed);
  webkit_web_view_stop_loading(View());  // a load the old page started itself goes with it
  spare.waited = true;
  spare.waitedFor = generation;
  return true;
}

// From the spare's report of its finished load: the swap runs from the main loop, outside
// the browser's report.
void ViewCore::SwapInWaitedSpare() {
  struct Job {
    std::weak_ptr<ViewCore> core;
    uint64_t generation;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        std::shared_ptr<ViewCore> c = job->core.lock();
        if (!c || !c->spare.waited || c->spare.waitedFor != job->generation ||
            c->generation != job->generation)
          return G_SOURCE_REMOVE;
        platform::RunGuarded("spare page", [&] {
          c->spare.waited = false;
          const std::string url = c->spare.url;
          if (!c->SwapInSpare(url)) c->LoadInShown(url);
        });
        return G_SOURCE_REMOVE;
      },
      new Job{weak_from_this(), spare.waitedFor}, [](gpointer data) { delete static_cast<Job*>(data); });
}

void ViewCore::LoadWaitedInShown() {
  if (!std::exchange(spare.waited, false)) return;
  struct Job {
    std::weak_ptr<ViewCore> core;
    uint64_t generation;
    std::string url;
  };
  // Possibly inside the browser's report: the load starts from the main loop, unless the
  // host has asked for something else by then.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        std::shared_ptr<ViewCore> c = job->core.lock();
        if (c && c->generation == job->generation)
          platform::RunGuarded("spare page", [&] { c->LoadInShown(job->url); });
        return G_SOURCE_REMOVE;
      },
      new Job{weak_from_this(), spare.waitedFor, spare.url},
      [](gpointer data) { delete static_cast<Job*>(data); });
}

void ViewCore::LoadInShown(const std::string& url) {
  ShowCurrent();  // a swap whose page was not shown yet
  StartNavigation();
  ownNavigationPending = true;
  ownStartPending = true;
  if (loadOwed) Paid(loadOwed);
  loadOwed = Owe("a load");
  webkit_web_view_load_uri(View(), url.c_str());
}

GtkHtmlView::GtkHtmlView() : m_core(std::make_shared<ViewCore>()) {
  ViewCore* core = m_core.get();
  core->stack = GObjectPtr<GtkWidget>(gtk_stack_new());
  gtk_stack_set_transition_type(GTK_STACK(core->stack.get()), GTK_STACK_TRANSITION_TYPE_NONE);
  g_signal_connect_after(core->stack.get(), "size-allocate", G_CALLBACK(OnStackAllocated), core);
  core->widget = GObjectPtr<GtkWidget>(NewPageView(core, nullptr, &core->content));
  core->InstallContent();
  gtk_container_add(GTK_CONTAINER(core->stack.get()), core->widget.get());
  gtk_widget_show(core->widget.get());
}

GtkHtmlView::~GtkHtmlView() {
  ViewCore* core = m_core.get();
  core->events = nullptr;
  if (core->spareTimer) g_source_remove(core->spareTimer);
  core->spareTimer = 0;
  if (core->watch) g_source_remove(core->watch);
  core->watch = 0;
  if (core->keyToplevel) {
    g_signal_handlers_disconnect_by_data(core->keyToplevel, core);
    g_object_remove_weak_pointer(G_OBJECT(core->keyToplevel), reinterpret_cast<gpointer*>(&core->keyToplevel));
  }
  ForgetPageView(core, core->widget.get(), core->content);
  ForgetPageView(core, core->spare.widget.get(), core->spare.content);
  core->content = core->spare.content = nullptr;
  if (core->stack) g_signal_handlers_disconnect_by_data(core->stack.get(), core);
}

void GtkHtmlView::SetEvents(HtmlViewEvents* events) { m_core->events = events; }

void GtkHtmlView::SetHostSettings(const HostSettings& settings) {
  const HostSettings& now = m_core->settings;
  // Set again on every page by its host; the same settings change nothing.
  if (m_core->settingsInstalled && now.hostFlags == settings.hostFlags &&
      now.contextMenu == settings.contextMenu && now.nullExternal == settings.nullExternal)
    return;
  m_core->settingsInstalled = true;
  m_core->settings = settings;
  m_core->InstallContent();
}

void GtkHtmlView::Navigate(const std::string& url) {
  ViewCore* core = m_core.get();
  // Reported before loading starts, inside the caller's own turn (no re-entry from outside).
  HtmlViewEvents* events = core->events;
  if (events) platform::RunGuarded("before-navigate", [&] { events->OnBeforeNavigate(url); });
  if (core->spareTimer) g_source_remove(core->spareTimer);
  core->spareTimer = 0;
  core->askedAgain = url == core->lastAsked;
  core->lastAsked = url;
  core->spare.waited = false;  // a page waited for before is not wanted any more
  if (core->SwapInSpare(url) || core->WaitForSpare(url)) return;
  // A spare still loading another page would hold up this load in the page process they
  // share.
  if (core->spare.state == ViewCore::Spare::State::Loading) core->StopSpare();
  core->LoadInShown(url);
}

Document* GtkHtmlView::GetDocument() { return m_core->document.get(); }

void GtkHtmlView::SetDropTarget(bool accept) { m_core->acceptDrops = accept; }

void GtkHtmlView::Focus() { gtk_widget_grab_focus(m_core->widget.get()); }

void GtkHtmlView::PreloadRepeatedPages(bool on) {
  m_core->preloadRepeats = on;
  if (on) return;
  if (m_core->spareTimer) g_source_remove(m_core->spareTimer);
  m_core->spareTimer = 0;
  m_core->DropSpare();
}

GtkWidget* GtkHtmlView::Widget() const { return m_core->stack.get(); }

WebKitWebView* GtkHtmlView::WebView() const { return m_core->View(); }

void GtkHtmlView::AttachKeys(GtkWidget* toplevel, std::function<bool(const Message&)> afterFilter) {
  ViewCore* core = m_core.get();
  core->afterFilter = std::move(afterFilter);
  core->keyToplevel = toplevel;
  // The toplevel may go first; the pointer then clears itself.
  g_object_add_weak_pointer(G_OBJECT(toplevel), reinterpret_cast<gpointer*>(&core->keyToplevel));
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnKeyEvent), core);
  g_signal_connect(toplevel, "key-release-event", G_CALLBACK(OnKeyEvent), core);
}

size_t GtkHtmlView::UnansweredForTest() const {
  return m_core->queue.size() + static_cast<size_t>(*m_core->inFlight);
}

bool GtkHtmlView::SpareLoadingForTest(const std::string& url) const {
  return m_core->spare.widget && m_core->spare.state == ViewCore::Spare::State::Loading &&
         m_core->spare.url == url;
}

bool GtkHtmlView::SpareReadyForTest(const std::string& url) const {
  return m_core->spare.widget && m_core->spare.state == ViewCore::Spare::State::Ready &&
         m_core->spare.url == url;
}

bool GtkHtmlView::EvaluateForTest(const std::string& script, std::string* result) {
  VariantArgs args;
  args.Text("s", script);
  ScriptOutcome out = m_core->Exchange(page_scripts::kEvaluate, args.Get(), nullptr);
  if (result) *result = out.text;
  return out.status == ScriptOutcome::Status::Ok;
}

}  // namespace platform::gtk
