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
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkNativeDialog.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/Keys.h"
#include "platform/gtk/ModalLoop.h"
#include "platform/gtk/PageLookStyle.h"
#include "platform/gtk/PaperCleaner.h"
#include "platform/gtk/WebContext.h"
#include "platform/gtk/Windows.h"
#include "platform/gtk/X11Marker.h"


// X11 last: its macros (Bool, Status, None) would clash with names above.
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

// The icon the box's style asks for, by its themed name; a theme that has only the symbolic
// form of an icon gives that one.
std::string MessageIconName(uint32_t style) {
  const char* name = nullptr;
  switch (style & 0xF0) {
    case MB_ICONSTOP: name = "dialog-error"; break;
    case MB_ICONQUESTION: name = "dialog-question"; break;
    case MB_ICONWARNING: name = "dialog-warning"; break;
    case MB_ICONINFORMATION: name = "dialog-information"; break;
    default: return {};
  }
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme && !gtk_icon_theme_has_icon(theme, name)) {
    std::string symbolic = std::string(name) + "-symbolic";
    if (gtk_icon_theme_has_icon(theme, symbolic.c_str())) return symbolic;
  }
  return name;
}

// At most kMessageBoxShownChars characters of the text, then "\u2026": a reply of megabytes
// must not make a box wider or taller than the screen. Cut on a character boundary.
std::string ShownMessageText(const std::string& text) {
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
    return ShownMessageText(
        TakeGString(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()))));
  }
  if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) <= kMessageBoxShownChars)
    return text;
  const char* end = g_utf8_offset_to_pointer(text.c_str(), kMessageBoxShownChars);
  return std::string(text.c_str(), end) + "\u2026";
}

// Runs `box` modally in the dialogs' modal loop until it answers: a button's response, or
// the close box (GTK's own handler answers for it; the box itself stays for its owner to
// destroy). Hidden or destroyed from outside, it answers nothing.
int RunModalBox(GtkDialog* box) {
  struct Run {
    ModalLoop loop;
    int response = GTK_RESPONSE_NONE;
  } run;
  auto quit = +[](GtkWidget*, gpointer data) { static_cast<Run*>(data)->loop.Quit(); };
  GObjectPtr<GtkWidget> keep = GObjectPtr<GtkWidget>::Ref(GTK_WIDGET(box));
  const gulong handlers[] = {
      g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* r = static_cast<Run*>(data);
                         r->response = response;
                         r->loop.Quit();
                       }),
                       &run),
      g_signal_connect(box, "delete-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }),
                       nullptr),
      g_signal_connect(box, "unmap", G_CALLBACK(quit), &run),
      g_signal_connect(box, "destroy", G_CALLBACK(quit), &run),
  };
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  gtk_widget_show(GTK_WIDGET(box));
  run.loop.Run();
  for (gulong handler : handlers)
    if (g_signal_handler_is_connected(box, handler)) g_signal_handler_disconnect(box, handler);
  return run.response;
}

// A message box of the system: the style's icon, the text wrapped and capped, buttons
// labelled in Chinese whatever the locale, modal over its owner or centred on the screen.
int RunMessageBox(GtkWindow* parent, const std::string& text, const std::string& caption,
                  uint32_t style) {
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", ShownMessageText(text).c_str());
  // Ours until we destroy it: a parent destroyed meanwhile destroys the box with it.
  const GObjectPtr<GtkWidget> owner = GObjectPtr<GtkWidget>::Ref(box);
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_icon(GTK_WINDOW(box), ApplicationIcon(48));
  // GTK no longer draws an icon for the message types: the box shows it itself.
  const std::string icon = MessageIconName(style);
  if (!icon.empty()) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon.c_str(), GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // A long text wraps, even inside a run without blanks.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GListPtr labels(gtk_container_get_children(GTK_CONTAINER(area)));
  for (GList* it = labels.get(); it; it = it->next)
    if (GTK_IS_LABEL(it->data)) {
      gtk_label_set_line_wrap(GTK_LABEL(it->data), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(it->data), PANGO_WRAP_WORD_CHAR);
      gtk_label_set_max_width_chars(GTK_LABEL(it->data), 60);
    }
  labels.reset();

  const uint32_t buttons = style & 0x0F;
  int fallback = IDOK;  // what closing the box answers
  if (buttons == MB_YESNO) {
    gtk_dialog_add_button(GTK_DIALOG(box), "\u662F", GTK_RESPONSE_YES);  // 是
    gtk_dialog_add_button(GTK_DIALOG(box), "\u5426", GTK_RESPONSE_NO);   // 否
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    fallback = IDNO;
  } else {
    gtk_dialog_add_button(GTK_DIALOG(box), "\u786E\u5B9A", GTK_RESPONSE_OK);  // 确定
    if (buttons == MB_OKCANCEL) {
      gtk_dialog_add_button(GTK_DIALOG(box), "\u53D6\u6D88", GTK_RESPONSE_CANCEL);  // 取消
      fallback = IDCANCEL;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  }
  // The modal loop runs timers and other windows, as under a system box.
  const int response = RunModalBox(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // A box answers only with its own buttons; closing it is its last one (OK alone: OK).
  if (response == GTK_RESPONSE_OK && buttons != MB_YESNO) return IDOK;
  if (response == GTK_RESPONSE_YES && buttons == MB_YESNO) return IDYES;
  return fallback;
}

// The serial tells apart successive timers that use the same id; the id alone cannot.
struct TimerEntry {
  guint source = 0;
  uint64_t serial = 0;
  std::function<void(uint32_t)> tick;
};

class GtkPlatformImpl : public Platform {
 public:
  GtkPlatformImpl()
      : m_profile(IniProfile::DefaultPath("ZelvarSoftWare", "Tarnwell")),
        m_mainLoop(g_main_loop_new(nullptr, FALSE)) {}
  ~GtkPlatformImpl() override {
    for (auto& [id, timer] : *m_timers) g_source_remove(timer.source);
    m_timers->clear();
  }

  std::unique_ptr<FrameWindow> CreateFrameWindow() override {
    // The callback captures this platform by raw pointer, so the frame window must not call it
    // after the platform is destroyed.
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
    return RunMessageBox(ParentOf(owner), text, caption, style);
  }

  void BeginWaitCursor() override {
    // Calls nest: only the change from 0 to 1 sets the cursor, and only the change back to 0
    // restores it.
    if (m_waitCount++ == 0) SetCursorOnAll("wait");
  }
  void EndWaitCursor() override {
    if (m_waitCount == 0) return;
    if (--m_waitCount == 0) SetCursorOnAll(nullptr);
  }

  // Id 0 asks for a generated id; an id already in use has its timer replaced. Returns the id, or
  // 0 if no source was created.
  uint32_t SetTimer(uint32_t id, uint32_t periodMs, std::function<void(uint32_t)> tick) override {
    if (id == 0) id = m_nextTimerId++;
    KillTimer(id);
    TimerEntry& entry = (*m_timers)[id];
    entry.serial = ++m_timerSerial;
    entry.tick = std::move(tick);
    auto* ctx = new TimerContext{m_timers, id, entry.serial};
    // A period of 0 is raised to 1 ms, since a zero timeout would be ready on every loop
    // iteration.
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
    // The cast wraps about every 49.7 days: 4294967300 ms comes back as 4. Unsigned subtraction of
    // two readings still gives the right interval across one wrap.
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
    // A failed query counts as offline.
    if (getifaddrs(&list) != 0) return false;
    bool online = false;
    for (ifaddrs* a = list; a && !online; a = a->ifa_next) {
      // An interface may have no address at all, so the pointer is checked before the family is
      // read.
      if (!a->ifa_addr) continue;
      int family = a->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      unsigned flags = a->ifa_flags;
      // One running non-loopback interface with an IPv4 or IPv6 address is enough; no remote host
      // is contacted.
      online = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return online;
  }

  Profile& GetProfile() override { return m_profile; }
  std::string CacheFolder() override { return IniProfile::DefaultCacheFolder("ZelvarSoftWare"); }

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
      } catch (...) {
        exchange->reply.transferOk = false;
        exchange->reply.errorText = "unknown exception";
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
    g_main_loop_run(m_mainLoop.get());
  }

  void QuitMainLoop() override {
    if (g_main_loop_is_running(m_mainLoop.get())) g_main_loop_quit(m_mainLoop.get());
    else m_quitRequested = true;
  }

  void SetPageLook(const PageLook& look) override { CurrentPageLook() = look; }

  std::optional<std::string> CleanPaperMarkup(const std::string& cleanerPage,
                                              const std::string& html) override {
    if (!m_cleaner) m_cleaner = std::make_unique<PaperCleaner>();
    return m_cleaner->Clean(cleanerPage, html);
  }

 private:
  using Timers = std::map<uint32_t, TimerEntry>;
  struct TimerContext {
    std::weak_ptr<Timers> timers;
    uint32_t id;
    uint64_t serial;
  };

  // Called by GLib: what is thrown stops here, and the timer keeps running.
  static gboolean OnTimer(gpointer data) {
    platform::RunCaught("timer", [data] { DeliverTick(static_cast<TimerContext*>(data)); });
    return G_SOURCE_CONTINUE;
  }

  static void DeliverTick(const TimerContext* ctx) {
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
  }

  static GtkWindow* ParentOf(Window* window) {
    if (GtkWindow* w = ToplevelOf(window)) return w;
    // A window of another kind: the active one of ours stands in.
    GListPtr list(gtk_window_list_toplevels());
    GtkWindow* active = nullptr;
    for (GList* l = list.get(); l; l = l->next)
      if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
    return window ? active : nullptr;
  }

  void SetCursorOnAll(const char* name) {
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GdkCursor> cursor(name ? gdk_cursor_new_from_name(display, name) : nullptr);
    GListPtr list(gtk_window_list_toplevels());
    for (GList* l = list.get(); l; l = l->next) {
      GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(l->data));
      if (w) gdk_window_set_cursor(w, cursor.get());
    }
    gdk_display_flush(display);
  }

  IniProfile m_profile;
  GMainLoopPtr m_mainLoop;
  std::unique_ptr<PaperCleaner> m_cleaner;
  bool m_quitRequested = false;
  int m_waitCount = 0;
  // Shared only so that timer contexts can hold weak references; the platform is the lasting
  // owner.
  std::shared_ptr<Timers> m_timers = std::make_shared<Timers>();
  uint64_t m_timerSerial = 0;
  // Generated ids start here, apart from smaller ids that callers pick themselves.
  uint32_t m_nextTimerId = 0x10000;
};

}  // namespace

std::unique_ptr<platform::Platform> CreateGtkPlatform(int* argc, char*** argv) {
  ClearInspectorEnvironment();
  // The instance marker and the key state live on X11 windows.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return nullptr;
  // The inspector stays off through its key binding (below) and the windows' own refusal;
  // asking GTK to turn it off would build the whole inspector first, a fifth of a second.
  // Older GTK builds have no such setting; where it exists the inspector's keys stay off.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-enable-inspector-keybinding"))
      g_object_set(settings, "gtk-enable-inspector-keybinding", FALSE, nullptr);
  }
  return std::make_unique<GtkPlatformImpl>();
}

GtkWindow* ToplevelOf(platform::Window* window) {
  // A cross-cast: the window's class has to derive from GtkToplevel as well as Window. A null
  // window also yields null.
  if (auto* toplevel = dynamic_cast<GtkToplevel*>(window)) return toplevel->Toplevel();
  return nullptr;
}

unsigned long XidOf(GtkWindow* window) {
  // Realizing creates the X11 window without showing it, so an id exists before the first show.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  return w ? GDK_WINDOW_XID(w) : 0;
}

}  // namespace platform::gtk
