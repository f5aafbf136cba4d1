#include "platform/gtk/GtkPlatform.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/CurlHttp.h"
#include "platform/Guard.h"
#include "platform/Profile.h"
#include "platform/gtk/GtkNativeDialog.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/WebContext.h"
#include "platform/gtk/Windows.h"
#include "platform/gtk/X11Marker.h"


// X11 last: its macros (Bool, Status, None) would clash with names above.
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

struct TimerEntry {
  guint source = 0;
  uint64_t serial = 0;
  std::function<void(uint32_t)> tick;
};

class GtkPlatformImpl : public Platform {
 public:
  GtkPlatformImpl() : m_profile(IniProfile::DefaultPath("ZelvarSoftWare", "Tarnwell")) {
    m_mainLoop = g_main_loop_new(nullptr, FALSE);
  }
  ~GtkPlatformImpl() override {
    for (auto& [id, timer] : *m_timers) g_source_remove(timer.source);
    m_timers->clear();
    g_main_loop_unref(m_mainLoop);
  }

  std::unique_ptr<FrameWindow> CreateFrameWindow() override {
    return std::make_unique<GtkFrameWindow>([this] { QuitMainLoop(); });
  }

  std::unique_ptr<HtmlDialog> CreateHtmlDialog(const DialogTemplate& tmpl, Window* parent,
                                               HtmlDialogEvents& events) override {
    return std::make_unique<GtkHtmlDialogWindow>(tmpl, ParentOf(parent), events);
  }

  int RunNativeDialog(const DialogTemplate& tmpl, const std::vector<ControlTemplate>& controls,
                      Window* parent, NativeDialogEvents& events) override {
    return RunGtkNativeDialog(tmpl, controls, ParentOf(parent), events);
  }

  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (style & 0xF0) {
      case MB_ICONSTOP: type = GTK_MESSAGE_ERROR; break;
      case MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; break;
      case MB_ICONWARNING: type = GTK_MESSAGE_WARNING; break;
      case MB_ICONINFORMATION: type = GTK_MESSAGE_INFO; break;
      default: break;
    }
    bool okCancel = (style & 0x0F) == MB_OKCANCEL;
    GtkWidget* box = gtk_message_dialog_new(ParentOf(owner),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type, okCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_window_set_icon(GTK_WINDOW(box), ApplicationIcon(48));
    // gtk_dialog_run iterates the main loop: timers keep ticking, as under a system box.
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (response == GTK_RESPONSE_OK) return IDOK;
    return okCancel ? IDCANCEL : IDOK;
  }

  void BeginWaitCursor() override {
    if (m_waitCount++ == 0) SetCursorOnAll("wait");
  }
  void EndWaitCursor() override {
    if (m_waitCount == 0) return;
    if (--m_waitCount == 0) SetCursorOnAll(nullptr);
  }

  uint32_t SetTimer(uint32_t id, uint32_t periodMs, std::function<void(uint32_t)> tick) override {
    if (id == 0) id = m_nextTimerId++;
    KillTimer(id);
    TimerEntry& entry = (*m_timers)[id];
    entry.serial = ++m_timerSerial;
    entry.tick = std::move(tick);
    auto* ctx = new TimerContext{m_timers, id, entry.serial};
    entry.source = g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs ? periodMs : 1, OnTimer, ctx,
                                      [](gpointer data) { delete static_cast<TimerContext*>(data); });
    return entry.source ? id : 0;
  }

  void KillTimer(uint32_t id) override {
    auto it = m_timers->find(id);
    if (it == m_timers->end()) return;
    g_source_remove(it->second.source);
    m_timers->erase(it);
  }

  uint32_t GetTickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

  Size GetScreenSize() override {
    GdkRectangle g = PrimaryMonitorGeometry();
    return Size{g.width, g.height};
  }

  bool IsKeyDown(uint32_t vk) override { return IsModifierDown(vk); }

  void DebugOutput(const std::string& text) override {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  bool IsInternetConnected() override {
    // TARNWELL_ASSUME_ONLINE=1: a commentary server on this machine answers without a network
    // (operators: README).
    const char* assume = g_getenv("TARNWELL_ASSUME_ONLINE");
    if (assume && g_strcmp0(assume, "1") == 0) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool online = false;
    for (ifaddrs* a = list; a && !online; a = a->ifa_next) {
      if (!a->ifa_addr) continue;
      int family = a->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      unsigned flags = a->ifa_flags;
      online = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return online;
  }

  Profile& GetProfile() override { return m_profile; }

  WindowRef FindWindowWithProperty(const std::string& name, long value) override {
    return WindowRef{FindWindowWithCardinal(name, value)};
  }

  void ActivateWindow(WindowRef window) override { ActivateXWindow(window.id); }

  HttpReply HttpPost(const std::string& url, const std::string& body) override {
    struct Exchange {
      std::atomic<bool> done{false};
      HttpReply reply;
    };
    auto exchange = std::make_shared<Exchange>();
    std::thread worker([exchange, url, body] {
      try {
        exchange->reply = CurlPost(url, body);
      } catch (const std::exception& e) {
        exchange->reply.transferOk = false;
        exchange->reply.errorText = e.what();
      }
      exchange->done = true;
      g_main_context_wakeup(nullptr);
    });
    // Windows paint meanwhile; nothing re-enters the system until the reply is there. The
    // client's own time limits end the exchange long before this bound.
    WaitHeld([&] { return exchange->done.load(); }, 10 * 60 * 1000);
    worker.join();
    return exchange->reply;
  }

  void RunMainLoop() override {
    if (m_quitRequested) {
      m_quitRequested = false;
      return;
    }
    g_main_loop_run(m_mainLoop);
  }

  void QuitMainLoop() override {
    if (g_main_loop_is_running(m_mainLoop)) g_main_loop_quit(m_mainLoop);
    else m_quitRequested = true;
  }

 private:
  using Timers = std::map<uint32_t, TimerEntry>;
  struct TimerContext {
    std::weak_ptr<Timers> timers;
    uint32_t id;
    uint64_t serial;
  };

  static gboolean OnTimer(gpointer data) {
    auto* ctx = static_cast<TimerContext*>(data);
    std::weak_ptr<Timers> weak = ctx->timers;
    uint32_t id = ctx->id;
    uint64_t serial = ctx->serial;
    auto wanted = [weak, id, serial] {
      std::shared_ptr<Timers> timers = weak.lock();
      if (!timers) return false;
      auto it = timers->find(id);
      return it != timers->end() && it->second.serial == serial;
    };
    EnterTimerTick(id, wanted, [weak, id, serial] {
      std::shared_ptr<Timers> timers = weak.lock();
      if (!timers) return;
      auto it = timers->find(id);
      if (it == timers->end() || it->second.serial != serial) return;
      // A copy: the tick may kill or replace its own timer.
      std::function<void(uint32_t)> tick = it->second.tick;
      if (tick) tick(id);
    });
    return G_SOURCE_CONTINUE;
  }

  static GtkWindow* ParentOf(Window* window) {
    if (GtkWindow* w = ToplevelOf(window)) return w;
    // A window of another kind: the active one of ours stands in.
    GList* list = gtk_window_list_toplevels();
    GtkWindow* active = nullptr;
    for (GList* l = list; l; l = l->next)
      if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
    g_list_free(list);
    return window ? active : nullptr;
  }

  void SetCursorOnAll(const char* name) {
    GdkDisplay* display = gdk_display_get_default();
    GdkCursor* cursor = name ? gdk_cursor_new_from_name(display, name) : nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l; l = l->next) {
      GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(l->data));
      if (w) gdk_window_set_cursor(w, cursor);
    }
    g_list_free(list);
    if (cursor) g_object_unref(cursor);
    gdk_display_flush(display);
  }

  IniProfile m_profile;
  GMainLoop* m_mainLoop = nullptr;
  bool m_quitRequested = false;
  int m_waitCount = 0;
  std::shared_ptr<Timers> m_timers = std::make_shared<Timers>();
  uint64_t m_timerSerial = 0;
  uint32_t m_nextTimerId = 0x10000;
};

}  // namespace

std::unique_ptr<platform::Platform> CreateGtkPlatform(int* argc, char*** argv) {
  ClearInspectorEnvironment();
  // The instance marker and the key state live on X11 windows.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return nullptr;
  gtk_window_set_interactive_debugging(FALSE);
  // Older GTK builds have no such setting; where it exists the inspector's keys stay off.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-enable-inspector-keybinding"))
      g_object_set(settings, "gtk-enable-inspector-keybinding", FALSE, nullptr);
  }
  return std::make_unique<GtkPlatformImpl>();
}

GtkWindow* ToplevelOf(platform::Window* window) {
  if (auto* toplevel = dynamic_cast<GtkToplevel*>(window)) return toplevel->Toplevel();
  return nullptr;
}

unsigned long XidOf(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  return w ? GDK_WINDOW_XID(w) : 0;
}

}  // namespace platform::gtk
