// Shared pieces of the dialogs' real tests: an installation in a temporary folder with the
// real page library, the application object on the GTK backend, and a driver that runs a
// list of steps while a dialog's modal loop runs (real keys and clicks through xdotool).
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ExamApp.h"
#include "base/Log.h"
#include "pages/PageDialogBase.h"
#include "platform/Os.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/Windows.h"
#include "test_gtk_support.h"

namespace dialogtest {

using gtktest::Pump;
using gtktest::Xdotool;

class DialogsFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-xvfb)";
    ASSERT_FALSE(m_dir.Path().empty());
    setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_dir.Path() + "/cache").c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    m_platform = platform::gtk::CreateGtkPlatform(&argc, &argv);
    ASSERT_TRUE(m_platform) << "GTK could not open the display";
    m_app = std::make_unique<CExamApp>(*m_platform);

    std::filesystem::create_directories(m_dir.Path() + "/res");
    const std::string module = m_dir.Path() + "/res/Resource.dll";
    std::filesystem::copy_file(TARNWELL_BINARY_DIR "/res/Resource.dll", module);
    m_app->m_hPageModule = platform::LoadModule(module);
    ASSERT_NE(m_app->m_hPageModule, nullptr);
    m_app->m_strPageModulePath = platform::GetModulePath(m_app->m_hPageModule);
    m_app->m_strAppPath = m_dir.Path();
    m_app->m_UserInfo.m_strName = "测试考生";
    m_app->m_pXmlHttp = std::make_unique<XmlHttpRequest>(*m_platform);
    m_savedLog = g_strLogPath;
    g_strLogPath = m_dir.Path() + "/res/log.txt";
  }

  void TearDown() override {
    g_strLogPath = m_savedLog;
    if (m_app && m_app->m_hPageModule) {
      platform::FreeModule(m_app->m_hPageModule);
      m_app->m_hPageModule = nullptr;
    }
    m_app.reset();
    m_platform.reset();
    Pump(20);
  }

  std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

  gtktest::TempDir m_dir;
  std::unique_ptr<platform::Platform> m_platform;
  std::unique_ptr<CExamApp> m_app;
  std::string m_savedLog;
};

// The browser of a running dialog.
inline platform::gtk::GtkHtmlView& PaneOf(CPageDialogBase& dlg) {
  return dynamic_cast<platform::gtk::GtkHtmlView&>(dlg.Dialog()->View());
}

// Evaluates in the dialog's page; "" when it fails.
inline std::string Eval(CPageDialogBase& dlg, const std::string& script) {
  std::string result;
  if (!dlg.Dialog() || !PaneOf(dlg).EvaluateForTest(script, &result)) return {};
  return result;
}

inline bool True(CPageDialogBase& dlg, const std::string& script) {
  return Eval(dlg, "(" + script + ") ? '1' : '0'") == "1";
}

// Gives the dialog's window the X input focus, so that real keys reach its page.
inline bool FocusDialog(CPageDialogBase& dlg) {
  GtkWindow* window = platform::gtk::ToplevelOf(dlg.Dialog());
  if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
  Xdotool("windowfocus --sync " + std::to_string(platform::gtk::XidOf(window)));
  return true;
}

inline bool DialogActive(CPageDialogBase& dlg) {
  GtkWindow* window = platform::gtk::ToplevelOf(dlg.Dialog());
  return window && gtk_window_is_active(window);
}

// Runs xdotool commands one after the other (`runs`, each the arguments of one call) without
// waiting for them: the keys then arrive one by one while the main loop runs, as a person
// types them, instead of all at once after the call. Done() says when the last has ended.
class AsyncXdotool {
 public:
  explicit AsyncXdotool(const std::vector<std::string>& runs) {
    std::string script;
    for (const std::string& run : runs) script += (script.empty() ? "" : " && ") + ("xdotool " + run);
    gchar* argv[] = {const_cast<gchar*>("sh"), const_cast<gchar*>("-c"), script.data(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &m_pid, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~AsyncXdotool() {
    if (m_pid > 0 && !m_done) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  AsyncXdotool(const AsyncXdotool&) = delete;
  AsyncXdotool& operator=(const AsyncXdotool&) = delete;
  bool Done() {
    if (m_pid <= 0) return true;
    if (!m_done && waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_done = true;
    return m_done;
  }

 private:
  GPid m_pid = 0;
  bool m_done = false;
};

// A real pointer click in the middle of the element with `id`.
inline bool ClickElement(CPageDialogBase& dlg, const std::string& id) {
  std::string where = Eval(dlg, "(function(){var e=document.getElementById('" + id +
                                    "');if(!e)return '';var r=e.getBoundingClientRect();"
                                    "return Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2);})()");
  if (where.empty()) return false;
  GtkWidget* widget = PaneOf(dlg).Widget();
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (!gdkWindow) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdkWindow, &ox, &oy);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    ox += a.x;
    oy += a.y;
  }
  size_t space = where.find(' ');
  int x = ox + std::stoi(where.substr(0, space));
  int y = oy + std::stoi(where.substr(space + 1));
  return Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Runs steps one after the other while a modal loop runs: each step's action once, then its
// condition on every tick until it holds (or the step times out, which fails the test and
// ends the dialog).
class StepDriver {
 public:
  struct Step {
    std::string name;
    std::function<void()> action;
    std::function<bool()> until;
    int timeoutMs = 15000;
  };
  StepDriver(platform::Platform& platform, CPageDialogBase& dlg) : m_platform(platform), m_dlg(dlg) {}
  ~StepDriver() { m_platform.KillTimer(kTimer); }

  void Add(std::string name, std::function<void()> action, std::function<bool()> until,
           int timeoutMs = 15000) {
    m_steps.push_back({std::move(name), std::move(action), std::move(until), timeoutMs});
  }
  // Starts ticking; call before the modal run.
  void Start() {
    m_platform.SetTimer(kTimer, 40, [this](uint32_t) { Tick(); });
  }
  bool Finished() const { return m_next >= m_steps.size() && !m_running; }
  std::string Current() const { return m_next < m_steps.size() ? m_steps[m_next].name : ""; }

 private:
  static constexpr uint32_t kTimer = 77;
  void Tick() {
    if (m_busy) return;
    m_busy = true;
    if (m_next < m_steps.size()) {
      Step& step = m_steps[m_next];
      if (!m_running) {
        m_running = true;
        m_started = g_get_monotonic_time();
        if (step.action) step.action();
        // A step without a condition is done once its action has run (it may end the run).
        if (!step.until) {
          m_running = false;
          ++m_next;
        }
      } else if (step.until()) {
        m_running = false;
        ++m_next;
      } else if (g_get_monotonic_time() - m_started > static_cast<gint64>(step.timeoutMs) * 1000) {
        ADD_FAILURE() << "step timed out: " << step.name;
        m_next = m_steps.size();
        m_running = false;
        m_platform.KillTimer(kTimer);
        m_dlg.EndDialog(-1);
      }
    } else {
      m_platform.KillTimer(kTimer);
    }
    m_busy = false;
  }
  platform::Platform& m_platform;
  CPageDialogBase& m_dlg;
  std::vector<Step> m_steps;
  size_t m_next = 0;
  bool m_running = false;
  bool m_busy = false;
  gint64 m_started = 0;
};

}  // namespace dialogtest
