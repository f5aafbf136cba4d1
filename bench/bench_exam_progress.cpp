// The progress display as it runs once a second on a question page: the clock texts and a
// fresh walk over the answered flags of a paper of 10,000 problems. Goal: well under 2 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/ExamApp.h"
#include "app/Log.h"
#include "exam/ExamView.h"
#include "platform/fake/FakePlatform.h"
#include "xml/XmlCursor.h"

namespace {

// Problems per section; every other one answered, shared-stem problems with three asks.
std::string GeneratePaper(int single, int multiple, int shared, int chosen) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root major=\"bench\" time=\"120\">\n";
  auto options = [](std::string& out, bool answered) {
    for (int k = 0; k < 4; ++k)
      out += std::string("<o text=\"option\"") + (k == 0 ? " isright=\"1\"" : "") +
             (answered && k == 0 ? " sel=\"1\"" : "") + "/>";
  };
  auto section = [&](const char* name, int count, int asks) {
    xml += std::string("<") + name + ">\n";
    for (int i = 0; i < count; ++i) {
      xml += "<p text=\"problem text\">";
      for (int a = 0; a < asks; ++a) {
        const bool answered = i % 2 == 0;
        xml += answered ? "<a qid=\"q\" do=\"1\">" : "<a qid=\"q\">";
        options(xml, answered);
        xml += "</a>";
      }
      xml += "</p>\n";
    }
    xml += std::string("</") + name + ">\n";
  };
  section("SingAsk", single, 1);
  section("MulAsk", multiple, 1);
  section("ShareSingAsk", shared, 3);
  section("SelectMulAsk", chosen, 2);
  return xml + "</Root>\n";
}

struct Exam {
  platform::fake::FakePlatform fake;
  CExamApp app{fake};
  std::unique_ptr<platform::FrameWindow> frame = fake.CreateFrameWindow();
  std::unique_ptr<CExamView> view;
  std::string dir;

  Exam(int single, int multiple, int shared, int chosen) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    if (mkdtemp(tmpl.data())) dir = tmpl;
    g_strLogPath = dir + "/log.txt";
    app.m_strAppPath = dir;
    app.m_strPageModulePath = "/lib/res/Resource.dll";
    PaperDocument = std::make_unique<XmlCursor>();
    PaperDocument->LoadFromXML(GeneratePaper(single, multiple, shared, chosen));
    view = std::make_unique<CExamView>(fake);
    view->Create(frame->View());
    view->SetParentWindow(frame.get());
    view->m_nAllTime = 120;
    view->m_nAllCount = view->CountAllProblems();
    // The first single-choice question, shown as the flow shows it.
    view->m_nState = FS_HTML_SING_ASK;
    view->m_bNewSection = true;
    view->ShowPage("choose_danxuan.html");
    fake.Pump();
  }
  ~Exam() {
    view.reset();
    PaperDocument.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_UpdateProgress(benchmark::State& state) {
  const int problems = static_cast<int>(state.range(0));
  // 40 % single, 30 % multiple, 20 % shared stem, 10 % choose-to-answer.
  Exam exam(problems * 4 / 10, problems * 3 / 10, problems * 2 / 10, problems / 10);
  if (!exam.view->m_bPageReady || exam.view->m_nAllCount != problems) {
    state.SkipWithError("the question page did not load");
    return;
  }
  for (auto _ : state) {
    exam.fake.AdvanceClock(1000);  // a second later, as the view's timer calls it
    exam.view->UpdateProgress();
    if (exam.fake.scriptCalls.size() > 100000) {
      state.PauseTiming();
      exam.fake.scriptCalls.clear();
      state.ResumeTiming();
    }
  }
  state.counters["answered"] = exam.view->CountAnsweredProblems();
}
BENCHMARK(BM_UpdateProgress)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The walk alone, without the page calls.
void BM_CountAnsweredProblems(benchmark::State& state) {
  const int problems = static_cast<int>(state.range(0));
  Exam exam(problems * 4 / 10, problems * 3 / 10, problems * 2 / 10, problems / 10);
  for (auto _ : state) benchmark::DoNotOptimize(exam.view->CountAnsweredProblems());
}
BENCHMARK(BM_CountAnsweredProblems)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
