// The view's part of the spare view (SpareView.h): arming it, its own loads, the swap and
// the wait for it, and dropping it.
#include <utility>

#include "platform/Guard.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/InjectedScripts.h"
#include "platform/gtk/Lockdown.h"
#include "platform/gtk/ViewCore.h"

namespace platform::gtk {

// How long after the shown page was drawn the spare starts loading, once that page has
// answered everything it was given: the candidate's page comes first for the processor.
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
  // The spare starts on the same page at once, once the fill is sent: its own page process
  // loads it beside the fill, and a candidate who presses on at once finds the next page
  // loading already. (Waiting until the shown page was drawn left it not begun at such a key.)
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
  if (spare.state != SpareView::State::None && spare.url == spareWanted) return;
  if (!spare.widget) {
    spare.widget = GObjectPtr<GtkWidget>(NewPageView(this, &spare.content));
    InstallInto(spare.content, settings);
    // Behind the shown view, which stays the stack's visible child.
    gtk_container_add(GTK_CONTAINER(stack.get()), spare.widget.get());
    gtk_widget_show(spare.widget.get());
    MatchAllocation(spare.widget.get(), widget.get());
  }
  spare.url = spareWanted;
  spare.state = SpareView::State::Loading;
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
          RunCaught("spare page", [&] { c->ShowCurrent(); });
        return G_SOURCE_REMOVE;
      },
      later, [](gpointer data) { delete static_cast<std::weak_ptr<ViewCore>*>(data); });
}

void ViewCore::StopSpare() {
  if (spare.widget && spare.state == SpareView::State::Loading)
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(spare.widget.get()));
  spare.state = SpareView::State::None;
  spare.loadPending = false;
  LoadWaitedInShown();
}

void ViewCore::DropSpareLater() {
  // A crash: of the shown page, which the host is told of and asks again for what it wants,
  // or of the spare's own process, which has sent a page waited for to the shown view.
  spare.waited = false;
  spare.state = SpareView::State::None;
  spare.loadPending = false;
  if (!spare.widget) return;
  // Made again when it is next wanted; not destroyed inside the browser's report.
  auto* weak = new std::weak_ptr<ViewCore>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer later) -> gboolean {
        std::shared_ptr<ViewCore> c = static_cast<std::weak_ptr<ViewCore>*>(later)->lock();
        if (c && c->spare.state == SpareView::State::None) RunCaught("spare page", [&] { c->DropSpare(); });
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer later) { delete static_cast<std::weak_ptr<ViewCore>*>(later); });
}

void ViewCore::DropSpare() {
  spare.state = SpareView::State::None;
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
  if (!preloadRepeats || !spare.widget || spare.state != SpareView::State::Ready || spare.url != url)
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
  spare.state = SpareView::State::None;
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
        RunCaught("spare page", [&] {
          std::shared_ptr<ViewCore> c = job->core.lock();
          if (!c) return;
          if (c->Generation() != job->generation) {
            c->ShowCurrent();
            return;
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
        });
        return G_SOURCE_REMOVE;
      },
      new SwapReport{weak_from_this(), Generation(), uri ? uri : url, url},
      [](gpointer data) { delete static_cast<SwapReport*>(data); });
  return true;
}

// The page asked for is the one the spare is still loading: the host waits for that load
// instead of a second one of the same page begun afresh in the shown view. The old page
// stays on screen meanwhile. The load is owed as the view's own would be: a spare that does
// not finish it in time has its page process ended, and the shown view loads the page.
bool ViewCore::WaitForSpare(const std::string& url) {
  if (!preloadRepeats || !spare.widget || spare.state != SpareView::State::Loading || spare.url != url)
    return false;
  StartNavigation();
  ownNavigationPending = ownStartPending = false;
  pageNavigationUrl.clear();
  if (loadOwed) Paid(loadOwed);
  loadOwed = Owe("a load");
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

void ViewCore::DecideSpareNavigation(WebKitPolicyDecision* decision, const char* uri,
                                     WebKitNavigationType kind) {
  // The spare goes only where it was sent; its page moves nowhere by itself.
  const bool own = std::exchange(spare.loadPending, false);
  if (own && MaySpareNavigate(uri, kind)) {
    webkit_policy_decision_use(decision);
    return;
  }
  webkit_policy_decision_ignore(decision);
  if (own) {
    spare.state = SpareView::State::None;
    LoadWaitedInShown();
  }
}

void ViewCore::SpareLoadChanged(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_FINISHED && spare.state == SpareView::State::Loading) {
    spare.state = SpareView::State::Ready;
    if (spare.waited) SwapInWaitedSpare();
  }
}

void ViewCore::SpareLoadFailed() {
  spare.state = SpareView::State::None;
  LoadWaitedInShown();
}

void ViewCore::SpareProcessEnded() {
  // Its own page process: the host never hears of it. A page waited for from the spare is
  // loaded in the shown view instead, and a later spare is made afresh.
  LoadWaitedInShown();
  DropSpareLater();
}

WebKitWebView* ViewCore::OwerOf(uint64_t id) const {
  if (spare.waited && id == loadOwed && spare.widget) return WEBKIT_WEB_VIEW(spare.widget.get());
  return View();
}

}  // namespace platform::gtk
