#include "platform/gtk/WebView.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/Guard.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/InjectedScripts.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/Lockdown.h"
#include "platform/gtk/PageLookStyle.h"
#include "platform/gtk/ViewCore.h"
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
        RunCaught("page watch", [&] {
          if (c->owed.empty()) return;
          const Owed oldest = c->owed.front();
          if (g_get_monotonic_time() - oldest.since >= static_cast<gint64>(kScriptTimeoutMs) * 1000) {
            // While a call of the program waits, its own bound ends the page.
            if (IsHeld()) {
              c->Watch();
              return;
            }
            WebKitWebView* ower = c->OwerOf(oldest.id);
            c->ForgetOwed();
            EndHungPage(ower, oldest.what);
            return;
          }
          c->Watch();
        });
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

void ViewCore::InstallContent() {
  InstallInto(content, settings);
  if (spare.content) {
    InstallInto(spare.content, settings);
    // Its page was made under the scripts it had.
    if (spare.state != SpareView::State::None) StopSpare();
  }
}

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
    core->DecideSpareNavigation(decision, uri, kind);
    return;
  }
  // Only the load the host asked for: a page moves nowhere by itself (no link, script, form
  // or refresh), whatever the address, pages of the library included.
  const bool own = core->ownNavigationPending && kind == WEBKIT_NAVIGATION_TYPE_OTHER &&
                   SameAddress(uri, core->ownNavigationUrl);
  if (!own) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  core->ownNavigationPending = false;
  if (!MayShowNavigation(uri, kind)) {
    // A refused load of our own never starts: its start must not be waited for.
    core->ownStartPending = false;
    if (core->loadOwed) core->Paid(core->loadOwed);
    webkit_policy_decision_ignore(decision);
    return;
  }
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
      core->SpareLoadChanged(event);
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
      core->SpareLoadFailed();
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
    if (core->IsSpare(view)) {
      core->SpareProcessEnded();
      return;
    }
    // The spare goes with the shown page (the host asks again for what it wants).
    core->DropSpareLater();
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

// The menu and drop handlers only read a flag and call C: nothing in them can throw.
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

GtkWidget* NewPageView(ViewCore* core, WebKitUserContentManager** own) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = NewLockedSettings();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedWebContext(),
                              "user-content-manager", content, "settings", settings, nullptr));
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

void MatchAllocation(GtkWidget* target, GtkWidget* like) {
  if (!target || !like || target == like) return;
  GtkAllocation place;
  gtk_widget_get_allocation(like, &place);
  if (place.width <= 1 && place.height <= 1) return;  // not laid out yet
  gtk_widget_get_preferred_size(target, nullptr, nullptr);
  gtk_widget_size_allocate(target, &place);
}

namespace {

void OnStackAllocated(GtkWidget* stack, GdkRectangle*, gpointer data) {
  RunCaught("page view size", [&] {
    auto* core = static_cast<ViewCore*>(data);
    GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(stack));
    MatchAllocation(core->widget.get(), shown);
    MatchAllocation(core->spare.widget.get(), shown);
  });
}

}  // namespace

void ViewCore::LoadInShown(const std::string& url) {
  ShowCurrent();  // a swap whose page was not shown yet
  StartNavigation();
  ownNavigationPending = true;
  ownStartPending = true;
  ownNavigationUrl = url;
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
  core->widget = GObjectPtr<GtkWidget>(NewPageView(core, &core->content));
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
  // A spare still loading another page would take the processor from this load.
  if (core->spare.state == SpareView::State::Loading) core->StopSpare();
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
  return m_core->spare.IsLoading(url);
}

bool GtkHtmlView::SpareReadyForTest(const std::string& url) const { return m_core->spare.IsReady(url); }

std::optional<std::string> GtkHtmlView::CallForText(const std::string& name, const std::string& text) {
  return m_core->bridge->CallForText(name, text);
}

bool GtkHtmlView::EvaluateForTest(const std::string& script, std::string* result) {
  return m_core->bridge->Evaluate(script, result);
}

}  // namespace platform::gtk
