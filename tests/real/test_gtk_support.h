// Shared pieces of the GTK backend's real tests: a temporary installation holding a copy of
// the test page library, recording event sinks, main-loop waits and real input by xdotool.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/WebView.h"

namespace gtktest {

// The sources are compiled with code-page literals; texts for the page are spelled as UTF-8.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-gtk-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) m_path = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs the main loop (no hold) until `done` or the timeout.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(500);
  }
  return true;
}

inline void Pump(int ms) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(500);
  }
}

// Real input through the X server (XTest), as a person at the keyboard would give it.
inline bool Xdotool(const std::string& args) {
  std::string command = "xdotool " + args + " >/dev/null 2>&1";
  // The tool runs while our main loop waits: the server queues the events for us.
  return system(command.c_str()) == 0;
}

struct RecordingEvents : platform::HtmlViewEvents {
  std::vector<std::string> log;
  std::vector<platform::Message> messages;
  std::function<bool(const platform::Message&)> filter;
  std::function<void(const std::string&)> onClick;
  int documents = 0;
  int crashes = 0;

  void OnBeforeNavigate(const std::string& url) override { log.push_back("before " + Page(url)); }
  void OnNavigateComplete(const std::string& url) override { log.push_back("navigated " + Page(url)); }
  void OnDocumentComplete(const std::string& url) override {
    ++documents;
    log.push_back("complete " + Page(url));
  }
  void OnElementClick(const std::string& id, std::shared_ptr<platform::Element>) override {
    log.push_back("click " + id);
    if (onClick) onClick(id);
  }
  bool PreTranslateMessage(const platform::Message& msg) override {
    messages.push_back(msg);
    return filter ? filter(msg) : false;
  }
  void OnPageCrashed() override {
    ++crashes;
    log.push_back("crashed");
  }
  static std::string Page(const std::string& url) {
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
  }
};

// A platform plus a private copy of the test page library, loaded as start-up loads it.
class GtkFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-xvfb)";
    setenv("XDG_CONFIG_HOME", (m_home.Path() + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_home.Path() + "/cache").c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    m_platform = platform::gtk::CreateGtkPlatform(&argc, &argv);
    ASSERT_TRUE(m_platform) << "GTK could not open the display";
    std::filesystem::create_directories(m_home.Path() + "/res");
    m_modulePath = m_home.Path() + "/res/Resource.dll";
    std::filesystem::copy_file(PageLibrary(), m_modulePath);
    m_module = dlopen(m_modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_module, nullptr) << dlerror();
  }
  void TearDown() override {
    m_frame.reset();
    m_platform.reset();
    Pump(20);
    if (m_module) dlclose(m_module);
  }

  // The page library the installation holds: the test pages, unless a test needs the real ones.
  virtual std::string PageLibrary() const { return GTK_TEST_PAGES; }

  std::string Url(const std::string& page) const { return "res://" + m_modulePath + "/" + page; }

  // A shown frame whose view reports to `events`, on `page`, loaded.
  platform::FrameWindow& OpenFrame(RecordingEvents& events, const std::string& page = "main.html") {
    m_frame = m_platform->CreateFrameWindow();
    m_frame->View().SetEvents(&events);
    platform::HostSettings settings;
    settings.hostFlags = 0x0D;
    m_frame->View().SetHostSettings(settings);
    m_frame->SetTitle("Tarnwell");
    m_frame->Show();
    LoadPage(m_frame->View(), events, page);
    return *m_frame;
  }

  void LoadPage(platform::HtmlView& view, RecordingEvents& events, const std::string& page) {
    int before = events.documents;
    view.Navigate(Url(page));
    ASSERT_TRUE(WaitFor([&] { return events.documents > before; })) << "page " << page << " did not load";
  }

  platform::gtk::GtkHtmlView& Pane() { return dynamic_cast<platform::gtk::GtkHtmlView&>(m_frame->View()); }

  std::string Eval(const std::string& script) {
    std::string result;
    EXPECT_TRUE(Pane().EvaluateForTest(script, &result)) << script;
    return result;
  }

  // A real click on `selector` that the page reports while the program waits for a page
  // call: the click is given before the call and the page takes it during the call, which
  // ends `moreMs` after the page has seen it (or after five seconds without it).
  // `beforeCall` runs once the click is sent and before the call that it reaches.
  void ClickDuringACall(const std::string& selector, int moreMs,
                        const std::function<void()>& beforeCall = {}) {
    ClickOn(selector);
    if (beforeCall) beforeCall();
    Eval("new Promise(function (done) { document.addEventListener('click', function () {"
         " setTimeout(done, " + std::to_string(moreMs) + "); }, { once: true });"
         " setTimeout(done, 5000); })");
  }

  // A real pointer click on the middle of the element that `selector` finds.
  void ClickOn(const std::string& selector) {
    platform::Rect pane = m_frame->GetPaneRect();
    const std::string rect = "document.querySelector('" + selector + "').getBoundingClientRect()";
    const int x = std::stoi(Eval("Math.round(" + rect + ".left + " + rect + ".width / 2)"));
    const int y = std::stoi(Eval("Math.round(" + rect + ".top + " + rect + ".height / 2)"));
    ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + x) + " " +
                        std::to_string(pane.top + y) + " click 1"));
  }

  unsigned long FrameXid() {
    return platform::gtk::XidOf(platform::gtk::ToplevelOf(m_frame.get()));
  }

  // Gives our frame the X input focus, so that real key presses reach it.
  void FocusFrame() {
    GtkWindow* window = platform::gtk::ToplevelOf(m_frame.get());
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    Xdotool("windowfocus --sync " + std::to_string(FrameXid()));
    ASSERT_TRUE(WaitFor([&] { return gtk_window_is_active(window); }, 5000)) << "frame has no focus";
    m_frame->View().Focus();
  }

  TempDir m_home;
  std::unique_ptr<platform::Platform> m_platform;
  std::unique_ptr<platform::FrameWindow> m_frame;
  std::string m_modulePath;
  void* m_module = nullptr;
};

}  // namespace gtktest
