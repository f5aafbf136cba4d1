#include "platform/gtk/WebView.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/PageBridge.h"
#include "platform/Guard.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/InjectedScripts.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/Lockdown.h"
#include "platform/gtk/PageLookStyle.h"
#include "platform/gtk/WebKitScripts.h"
#include "platform/gtk/WebContext.h"

namespace platform::gtk {

namespace {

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

}  // namespace

// The view's state, shared with its reports from the main loop (they hold it weakly). It is
// the page bridge's channel to the shown page.
struct ViewCore : PageChannel, std::enable_shared_from_this<ViewCore> {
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
  bool committed = false;
  bool ownNavigationPending = false;  // Navigate's load awaits its policy decision
  bool ownStartPending = false;       // ... and its start
  std::string pageNavigationUrl;      // where a page's own navigation goes
  bool acceptDrops = true;
  // The documents and elements of the shown page, and the calls sent to it.
  std::shared_ptr<PageBridge> bridge;
  std::function<bool(const Message&)> afterFilter;
  GtkWidget* keyToplevel = nullptr;

  WebKitWebView* View() const { return WEBKIT_WEB_VIEW(widget.get()); }
  uint64_t Generation() const { return bridge->Generation(); }
  // Something may have changed on the page.
  void Touch() { bridge->Touch(); }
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
  void Flush() { bridge->Flush(); }

  // The channel: a run waits on the shown page; a post is owed until it is answered.
  ScriptOutcome Run(const char* body, const ScriptParams& params, ScriptWorld world) override {
    return RunScriptSync(View(), body, params, world);
  }
  void Post(const char* body, const ScriptParams& params, ScriptWorld world,
            std::function<void(const ScriptOutcome&)> done) override;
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
  bridge->BeginPage();
  committed = false;
}

void ViewCore::Post(const char* body, const ScriptParams& params, ScriptWorld world,
                    std::function<void(const ScriptOutcome&)> done) {
  const uint64_t owedId = Owe("calls");
  PostScript(View(), body, params, world,
             [weak = weak_from_this(), owedId, done = std::move(done)](const ScriptOutcome& out) {
               if (std::shared_ptr<ViewCore> c = weak.lock()) c->Paid(owedId);
               done(out);
             });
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
      core->bridge->PageArrived(url);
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
    core->bridge->DropQueued();  // for a page that is gone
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
    if (!core->bridge->CurrentDocument()) return;  // between the start of a navigation and its completion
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
    uint64_t generation = core->Generation();
    std::weak_ptr<ViewCore> weak = core->weak_from_this();
    Enter("click", [weak, generation, id, handle] {
      std::shared_ptr<ViewCore> c = weak.lock();
      // A click that waited while its page went away reaches nobody.
      if (!c || !c->bridge->IsCurrent(generation) || !c->events) return;
      c->events->OnElementClick(id, c->bridge->ElementOf(generation, handle));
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
  const uint64_t shownFor = Generation();
  // The spare starts on the same page at once, behind the fill just sent: the page process
  // runs the fill first, and a candidate who presses on at once finds the next page loading
  // already. (Waiting until the shown page was drawn left it not begun at such a key.)
  if (!IsHeld()) {
    platform::RunGuarded("spare page", [&] { StartSpare(); });
    return;
  }
  // Inside a wait of the program's the fill may not have been sent yet: later, then.
  PostScript(View(), injected::kDrawn, {}, ScriptWorld::Host, [weak, shownFor](const ScriptOutcome&) {
    std::shared_ptr<ViewCore> c = weak.lock();
    // A page that went meanwhile has its own turn.
    if (c && c->Generation() == shownFor && c->preloadRepeats && !c->spareTimer) c->ArmSpare();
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
        if (!core->bridge->Quiet() || IsHeld()) return G_SOURCE_CONTINUE;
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
  PostScript(View(), "return '';", {}, ScriptWorld::Page, [weak](const ScriptOutcome&) {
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
        if (c->Generation() != job->generation) {
          c->ShowCurrent();
          return G_SOURCE_REMOVE;
        }
        c->committed = false;
        c->bridge->PageArrived(job->url);
        const std::weak_ptr<ViewCore> weak = job->core;
        const uint64_t shownFor = job->generation;
        const std::string shown = job->url;
        Enter("navigate-complete", [weak, shownFor, shown] {
          std::shared_ptr<ViewCore> v = weak.lock();
          if (v && v->Generation() == shownFor && v->events) v->events->OnNavigateComplete(shown);
        });
        Enter("document-complete", [weak, shownFor, shown] {
          std::shared_ptr<ViewCore> v = weak.lock();
          if (v && v->Generation() == shownFor && v->events) v->events->OnDocumentComplete(shown);
        });
        if (std::shared_ptr<ViewCore> v = weak.lock()) {
          if (v->Generation() == shownFor) v->PageCompleted(job->asked);
          v->Flush();
          v->ShowWhenAnswered();
        }
        return G_SOURCE_REMOVE;
      },
      new SwapReport{weak_from_this(), Generation(), uri ? uri : url, url},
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
  spare.waitedFor = Generation();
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
            c->Generation() != job->generation)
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
        if (c && c->Generation() == job->generation)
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

namespace {
// The bridge's calls go out at the end of the turn, ahead of everything else the main loop
// has: the page gets them before any event of the main loop can see it.
void RunAheadOfEvents(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        RunCaught("page calls", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}
}  // namespace

GtkHtmlView::GtkHtmlView() : m_core(std::make_shared<ViewCore>()) {
  ViewCore* core = m_core.get();
  core->bridge = std::make_shared<PageBridge>(std::weak_ptr<PageChannel>(m_core), RunAheadOfEvents);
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

Document* GtkHtmlView::GetDocument() { return m_core->bridge->CurrentDocument(); }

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
  return m_core->bridge->Unanswered();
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
  return m_core->bridge->Evaluate(script, result);
}

}  // namespace platform::gtk
