// The next question of a single-choice paper in real WebKit: from OnNextQuestion (the Right
// key's handler) to the next page loaded and filled by ShowAsk (problem text, 36 option
// lines, marks, clock and progress, buttons), against a bare WebKit view loading the same
// page through the same scheme. The fill's calls are not waited for one by one: "next" stops
// when the page has answered that it ran them all; "answering" stops when a read of the last
// option after that returns (WebKit paints the filled page before it reads).
// The headline is "rapid_next", the candidate who presses on at once (5 ms after the question
// is shown, while the next page may still be loading ahead); goal: median at most 1.3 times
// the bare load's median of the same run. Beside it "next", the candidate who reads a
// question for a moment first (the frame's view has loaded the next page ahead by then);
// goal: at most 1.0 times bare.
// Besides: where the time goes (commit = OnNextQuestion itself, load = until the document is
// complete, fill = the rest) and single calls on a loaded question page (an element lookup,
// a text change, an option row added, each until the page has run it).
// Needs a display (run under scripts/with-xvfb); without one it says so and does nothing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "base/Log.h"
#include "platform/Guard.h"
#include "platform/Os.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/WebContext.h"
#include "platform/gtk/WebView.h"

namespace {

constexpr int kQuestions = 240;  // more problems than timed runs: no section end, no prompt
constexpr int kOptions = 36;
constexpr int kReadingMs = 700;  // the candidate's pause before the next key
constexpr int kRapidMs = 5;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// The main loop runs, nothing is asked of the page: what it was given is shown meanwhile.
void Idle(int ms) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(1000);
  }
}

// The page has run every call it was given: an element read waits for them.
bool PageHolds(CExamView& view, const std::string& id) {
  ElementPtr element;
  return platform::Succeeded(view.FindElement(id, element)) && element;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p));
  return v[at];
}

// The page processes of this program and their proportional memory (shared pages counted
// once over all processes), read from /proc.
struct PageProcesses {
  int count = 0;
  double pssMb = 0;
};
PageProcesses ReadPageProcesses() {
  PageProcesses out;
  const std::string self = std::to_string(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (parent != self || command.find("WebKitWebProcess") == std::string::npos) continue;
    ++out.count;
    std::ifstream rollup(entry.path() / "smaps_rollup");
    while (std::getline(rollup, line))
      if (line.rfind("Pss:", 0) == 0) out.pssMb += std::stod(line.substr(4)) / 1024.0;
  }
  return out;
}

double Ms(gint64 from) { return static_cast<double>(g_get_monotonic_time() - from) / 1000.0; }

// A temporary installation folder: the real page library and a paper of 36-option asks.
class Installation {
 public:
  Installation() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return;
    m_dir = buffer.data();
    std::filesystem::create_directories(m_dir + "/res");
    std::filesystem::create_directories(m_dir + "/profile");
    std::filesystem::copy_file(TARNWELL_PAGE_LIBRARY, m_dir + "/res/Resource.dll");
    // The literals here are code-page text, so the paper says so.
    std::ofstream paper(m_dir + "/paper.xml", std::ios::binary);
    paper << "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Root major=\"基准\" time=\"120\"><SingAsk>";
    for (int q = 1; q <= kQuestions; ++q) {
      paper << "<Problem text=\"第" << q << "道：下列各项中，说法正确的是（ ）。\"><Ask qid=\"b" << q << "\">";
      for (int o = 0; o < kOptions; ++o)
        paper << "<Option text=\"备选答案" << o + 1 << "，内容较长的一行说明文字\"" << (o == 0 ? " isright=\"1\"" : "")
              << "/>";
      paper << "</Ask></Problem>";
    }
    paper << "</SingAsk></Root>\n";
  }
  ~Installation() {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
};

void BM_NextQuestion36Options(benchmark::State& state) {
  Installation inst;
  if (inst.Dir().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("XDG_CONFIG_HOME", (inst.Dir() + "/profile").c_str(), 1);
  int argc = 0;
  char** argv = nullptr;
  std::unique_ptr<platform::Platform> platform = platform::gtk::CreateGtkPlatform(&argc, &argv);
  if (!platform) {
    state.SkipWithError("GTK could not open the display");
    return;
  }
  g_strLogPath = inst.Dir() + "/res/log.txt";
  std::vector<double> nextMs, answeringMs, rapidMs, rapidAnsweringMs, bareMs, commitMs, loadMs,
      fillMs, rapidCommitMs, rapidLoadMs, rapidFillMs;
  {
    CExamApp app(*platform);
    app.m_strAppPath = inst.Dir();
    app.m_hPageModule = platform::LoadModule(inst.Dir() + "/res/Resource.dll");
    if (!app.m_hPageModule) {
      state.SkipWithError("page library does not load");
      return;
    }
    app.m_strPageModulePath = platform::GetModulePath(app.m_hPageModule);
    app.m_UserInfo.m_strName = "基准考生";
    PaperDocument = std::make_unique<XmlCursor>();
    if (!PaperDocument->LoadFromFile(inst.Dir() + "/paper.xml")) {
      state.SkipWithError("paper does not load");
      return;
    }
    OpenMainFrame(app);
    CExamView& view = app.m_pFrame->View();
    auto* pane = dynamic_cast<platform::gtk::GtkHtmlView*>(view.Browser());
    if (!pane) {
      state.SkipWithError("the view is not a WebKit view");
      return;
    }
    if (!WaitFor([&] { return view.m_bPageReady; })) {
      state.SkipWithError("first page did not load");
      return;
    }
    // Straight into the single-choice section: the section prompts are modal dialogs.
    view.m_bNewSection = true;
    view.m_nState = FS_HTML_SING_ASK;
    view.EnterState(false);
    if (!WaitFor([&] { return view.m_bPageReady && view.m_nCurDoCount == 1; })) {
      state.SkipWithError("first question did not load");
      return;
    }

    // The same page, bare: a plain WebKit view of the same context and scheme, no host
    // settings, no script calls. Its loads alternate with the questions in blocks, so that
    // both are measured under the same conditions of the machine.
    struct Bare {
      GtkWidget* window = nullptr;
      GtkWidget* view = nullptr;
      int finished = 0;
    } bare;
    bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    bare.view = webkit_web_view_new_with_context(platform::gtk::SharedWebContext());
    gtk_container_add(GTK_CONTAINER(bare.window), bare.view);
    gtk_window_set_default_size(GTK_WINDOW(bare.window), 1280, 1024);
    g_signal_connect(bare.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                       if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(d);
                     }),
                     &bare.finished);
    const std::string bareUrl = app.PageAddress("choose_danxuan.html");
    auto bareBlock = [&](int loads) {
      gtk_widget_show_all(bare.window);
      Idle(100);
      for (int i = 0; i < loads; ++i) {
        int before = bare.finished;
        gint64 start = g_get_monotonic_time();
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.view), bareUrl.c_str());
        if (!WaitFor([&] { return bare.finished > before; })) return;
        bareMs.push_back(Ms(start));
        Idle(20);
      }
      gtk_widget_hide(bare.window);
      Idle(100);
    };
    constexpr int kBlock = 20;
    int rapidSpareReady = 0, rapidSpareLoading = 0, rapidSpareNone = 0;

    for (auto _ : state) {
      const int shown = view.m_nCurDoCount;
      if (shown > 1 && (shown - 1) % kBlock == 0) {
        state.PauseTiming();
        bareBlock(kBlock);
        state.ResumeTiming();
      }
      state.PauseTiming();
      // An answer, as the A key gives it (next refuses an empty ask), and the candidate's
      // pause before the next key: the page shows the mark meanwhile. Blocks of candidates
      // who read the question (under a second, still far quicker than an exam's minute a
      // question) alternate with blocks who press on at once.
      const bool reading = ((shown - 1) / kBlock) % 2 == 0;
      platform::RunGuarded("key", [&] { view.ToggleOption(0); });
      Idle(reading ? kReadingMs : kRapidMs);
      state.ResumeTiming();
      // Where the next page stands when the key comes: loaded ahead, still loading, not begun.
      if (!reading) {
        if (pane->SpareReadyForTest(bareUrl)) ++rapidSpareReady;
        else if (pane->SpareLoadingForTest(bareUrl)) ++rapidSpareLoading;
        else ++rapidSpareNone;
      }
      gint64 start = g_get_monotonic_time();
      platform::RunGuarded("key", [&] { view.OnNextQuestion(nullptr); });
      const double commit = Ms(start);
      (reading ? commitMs : rapidCommitMs).push_back(commit);
      struct Sampler { CExamView* view; gint64 ready = 0; } sampler{&view};
      guint sampling = g_timeout_add(1, [](gpointer d) -> gboolean {
        auto* s = static_cast<Sampler*>(d);
        if (!s->ready && s->view->m_bPageReady) s->ready = g_get_monotonic_time();
        return G_SOURCE_CONTINUE;
      }, &sampler);
      // The load's document-complete runs ShowAsk to its end before the loop returns here.
      if (!WaitFor([&] { return view.m_bPageReady && view.m_nCurDoCount == shown + 1; })) {
        state.SkipWithError("next question did not load");
        break;
      }
      if (!WaitFor([&] { return pane->UnansweredForTest() == 0; })) {
        state.SkipWithError("the page did not answer its calls");
        break;
      }
      (reading ? nextMs : rapidMs).push_back(Ms(start));
      const double next = Ms(start);
      const bool filled = PageHolds(view, "radio35") && view.m_nOptionCount == kOptions;
      (reading ? answeringMs : rapidAnsweringMs).push_back(Ms(start));
      g_source_remove(sampling);
      if (sampler.ready) {
        (reading ? loadMs : rapidLoadMs).push_back(static_cast<double>(sampler.ready - start) / 1000.0 - commit);
        (reading ? fillMs : rapidFillMs).push_back(next - commit - (reading ? loadMs : rapidLoadMs).back());
      }
      if (!filled) {
        state.SkipWithError("the question page was not filled with 36 options");
        break;
      }
    }

    state.counters["rapid_spare_ready"] = rapidSpareReady;
    state.counters["rapid_spare_loading"] = rapidSpareLoading;
    state.counters["rapid_spare_not_begun"] = rapidSpareNone;
    const PageProcesses pages = ReadPageProcesses();
    state.counters["page_processes"] = pages.count;
    state.counters["page_pss_mb"] = pages.pssMb;

    // Where the time goes: single calls on the filled question page, one that only reads an
    // element and one that changes the page.
    std::vector<double> findMs, changeMs;
    for (int i = 0; i < 40; ++i) {
      Idle(20);
      gint64 start = g_get_monotonic_time();
      platform::RunGuarded("bench", [&] { PageHolds(view, "radio17"); });
      findMs.push_back(Ms(start));
      start = g_get_monotonic_time();
      view.CallScript("SetProblem", i % 2 ? "第一道：下列说法正确的是（ ）。" : "第二道：下列说法错误的是（ ）。");
      WaitFor([&] { return pane->UnansweredForTest() == 0; });
      changeMs.push_back(Ms(start));
    }
    std::vector<double> addMs;
    for (int i = 0; i < 36; ++i) {
      const std::string id = "extra" + std::to_string(i);
      gint64 start = g_get_monotonic_time();
      view.CallScript("DoClickradio", "Z.再加一行", id);
      WaitFor([&] { return pane->UnansweredForTest() == 0; });
      addMs.push_back(Ms(start));
    }
    state.counters["add_option_call_median_ms"] = Percentile(addMs, 0.5);
    state.counters["find_call_median_ms"] = Percentile(findMs, 0.5);
    state.counters["change_call_median_ms"] = Percentile(changeMs, 0.5);

    bareBlock(kBlock);
    gtk_widget_destroy(bare.window);

    app.m_pFrame.reset();
    app.m_pMainWnd = nullptr;
    PaperDocument.reset();
    platform::FreeModule(app.m_hPageModule);
    app.m_hPageModule = nullptr;
  }
  const double bareMedian = Percentile(bareMs, 0.5);
  auto ratio = [&](const std::vector<double>& v) { return bareMedian > 0 ? Percentile(v, 0.5) / bareMedian : 0; };
  // The headline: the candidate who presses on at once; beside it the one who reads first.
  state.counters["rapid_next_min_ms"] = Percentile(rapidMs, 0);
  state.counters["rapid_next_median_ms"] = Percentile(rapidMs, 0.5);
  state.counters["rapid_next_p95_ms"] = Percentile(rapidMs, 0.95);
  state.counters["rapid_ratio"] = ratio(rapidMs);
  state.counters["rapid_answering_median_ms"] = Percentile(rapidAnsweringMs, 0.5);
  state.counters["rapid_answering_ratio"] = ratio(rapidAnsweringMs);
  state.counters["next_min_ms"] = Percentile(nextMs, 0);
  state.counters["next_median_ms"] = Percentile(nextMs, 0.5);
  state.counters["next_p95_ms"] = Percentile(nextMs, 0.95);
  state.counters["ratio"] = ratio(nextMs);
  state.counters["answering_median_ms"] = Percentile(answeringMs, 0.5);
  state.counters["answering_p95_ms"] = Percentile(answeringMs, 0.95);
  state.counters["answering_ratio"] = ratio(answeringMs);
  state.counters["bare_min_ms"] = Percentile(bareMs, 0);
  state.counters["bare_median_ms"] = bareMedian;
  state.counters["bare_p95_ms"] = Percentile(bareMs, 0.95);
  state.counters["commit_median_ms"] = Percentile(commitMs, 0.5);
  state.counters["load_median_ms"] = Percentile(loadMs, 0.5);
  state.counters["fill_median_ms"] = Percentile(fillMs, 0.5);
  state.counters["rapid_commit_median_ms"] = Percentile(rapidCommitMs, 0.5);
  state.counters["rapid_load_median_ms"] = Percentile(rapidLoadMs, 0.5);
  state.counters["rapid_fill_median_ms"] = Percentile(rapidFillMs, 0.5);
  std::printf("next question pressed at once (%d ms after shown): min %.1f ms, median %.1f ms = %.2fx bare;"
              " to the page's first answer after its fill: median %.1f ms = %.2fx bare\n",
              kRapidMs, Percentile(rapidMs, 0), Percentile(rapidMs, 0.5), ratio(rapidMs),
              Percentile(rapidAnsweringMs, 0.5), ratio(rapidAnsweringMs));
  std::printf("next question read first (%d ms): min %.1f ms, median %.1f ms = %.2fx bare;"
              " to the first answer: median %.1f ms = %.2fx bare\n",
              kReadingMs, Percentile(nextMs, 0), Percentile(nextMs, 0.5), ratio(nextMs),
              Percentile(answeringMs, 0.5), ratio(answeringMs));
  std::printf("bare load of the same page (same run, interleaved blocks of %d): min %.1f ms, median %.1f ms"
              " over %zu loads\n", 20, Percentile(bareMs, 0), bareMedian, bareMs.size());
}
// One application object per process: one run of a fixed number of questions.
BENCHMARK(BM_NextQuestion36Options)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY")) {
    std::printf("skipped: no display (run under scripts/with-xvfb)\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
