// Pieces shared by the GTK backend's benchmarks: a private copy of the test page library and
// main-loop waits. These need a display; without one they say so and do nothing.
#pragma once
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/gtk/GtkPlatform.h"

namespace gtkbench {

// Gives the GTK benchmarks their setup and waits: ThePlatform starts GTK, PageLibrary loads a
// private module whose pages Url addresses, and WaitFor runs the main loop until a condition such
// as LoadCounter's count holds. RunWithDisplay serves as the body of main and returns before any
// benchmark starts when DISPLAY is unset. ThePlatform can return null and PageLibrary can fail to
// load, so test both before making a frame.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    // TRUE sleeps until a source is ready instead of spinning. The callbacks that change what
    // done() reads run inside this call.
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Sorts its own copy, so the caller's samples keep their order. An even count takes the upper
// middle value: 1, 2, 3, 4 gives 3.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The page library copied to a temporary installation and loaded from there.
class PageLibrary {
 public:
  PageLibrary() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure m_dir stays empty and m_module null: Ok() is false and the destructor removes
    // nothing.
    if (!mkdtemp(buffer.data())) return;
    m_dir = buffer.data();
    std::filesystem::create_directories(m_dir + "/res");
    m_path = m_dir + "/res/Resource.dll";
    std::filesystem::copy_file(GTK_TEST_PAGES, m_path);
    m_module = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~PageLibrary() {
    // The module is closed before its file is deleted.
    if (m_module) dlclose(m_module);
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  bool Ok() const { return m_module != nullptr; }
  std::string Url(const std::string& page) const { return "res://" + m_path + "/" + page; }

 private:
  std::string m_dir, m_path;
  void* m_module = nullptr;
};

// The count only grows, so a caller with several loads notes it before Navigate and waits for a
// larger one.
struct LoadCounter : platform::HtmlViewEvents {
  int documents = 0;
  void OnBeforeNavigate(const std::string&) override {}
  void OnNavigateComplete(const std::string&) override {}
  void OnDocumentComplete(const std::string&) override { ++documents; }
  void OnElementClick(const std::string&, std::shared_ptr<platform::Element>) override {}
  bool PreTranslateMessage(const platform::Message&) override { return false; }
};

// The platform of the process (GTK starts once).
inline platform::Platform* ThePlatform() {
  static std::unique_ptr<platform::Platform> p = [] {
    int argc = 0;
    char** argv = nullptr;
    return platform::gtk::CreateGtkPlatform(&argc, &argv);
  }();
  return p.get();
}

inline int RunWithDisplay(int argc, char** argv) {
  if (!getenv("DISPLAY")) {
    std::printf("skipped: no display (run under scripts/with-xvfb)\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace gtkbench
