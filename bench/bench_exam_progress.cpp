// The progress display as it runs once a second on a question page, on the real XML cursor:
// the product's own count of answered problems (CExamView::CountAnsweredProblems) beside a raw
// libxml2 walk of the same document with the same answers, interleaved round by round, at
// 1,000, 10,000 and 100,000 problems; and the whole UpdateProgress (clock texts, count, page
// calls on the fake backend). Goals: the count at most 3 times the raw walk; 100,000 problems
// well under 50 ms.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ExamApp.h"
#include "base/Log.h"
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
        // Shared stems: one in four has its last ask still open.
        const bool answered = i % 2 == 0 && !(asks > 1 && a == asks - 1 && i % 4 == 0);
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

  explicit Exam(int problems) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    if (mkdtemp(tmpl.data())) dir = tmpl;
    g_strLogPath = dir + "/log.txt";
    app.m_strAppPath = dir;
    app.m_strPageModulePath = "/lib/res/Resource.dll";
    PaperDocument = std::make_unique<XmlCursor>();
    // 40 % single, 30 % multiple, 20 % shared stem, 10 % choose-to-answer.
    PaperDocument->LoadFromXML(GeneratePaper(problems * 4 / 10, problems * 3 / 10,
                                             problems * 2 / 10, problems / 10));
    view = std::make_unique<CExamView>(app.Pages(), app, [] { return PaperDocument.get(); });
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

// The attribute's value is exactly "1", read in place.
bool RawFlag(xmlNode* node, const char* name) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
    if (std::strcmp(reinterpret_cast<const char*>(attr->name), name) != 0) continue;
    xmlNode* text = attr->children;
    return text && !text->next && text->content &&
           std::strcmp(reinterpret_cast<const char*>(text->content), "1") == 0;
  }
  return false;
}

xmlNode* RawSection(xmlDoc* doc, const char* name) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root) return nullptr;
  for (xmlNode* n = root->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      return n;
  return nullptr;
}

// The same rule as the view's count, written straight on libxml2's nodes: single and
// multiple choice answered when the first ask is, a shared stem when all its asks are.
int RawCountAnswered(xmlDoc* doc) {
  int answered = 0;
  for (const char* name : {"SingAsk", "MulAsk"})
    if (xmlNode* section = RawSection(doc, name))
      for (xmlNode* p = section->children; p; p = p->next)
        if (RawFlag(p->children, "do")) ++answered;
  if (xmlNode* section = RawSection(doc, "ShareSingAsk"))
    for (xmlNode* p = section->children; p; p = p->next) {
      bool all = p->children != nullptr;
      for (xmlNode* a = p->children; a && all; a = a->next) all = RawFlag(a, "do");
      if (all) ++answered;
    }
  return answered;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

template <class F>
double TimeUs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// One benchmark iteration = one round: the product's count and the raw walk, in alternating
// order, each timed on its own.
void BM_CountAnsweredVsRawWalk(benchmark::State& state) {
  const int problems = static_cast<int>(state.range(0));
  Exam exam(problems);
  xmlDoc* doc = PaperDocument->GetNode().doc.get();
  const int expected = RawCountAnswered(doc);
  if (!doc || exam.view->CountAnsweredProblems() != expected || expected == 0) {
    state.SkipWithError("the count and the raw walk disagree");
    return;
  }
  std::vector<double> product, raw;
  bool productFirst = true;
  for (auto _ : state) {
    int a = 0, b = 0;
    auto runProduct = [&] { product.push_back(TimeUs([&] { a = exam.view->CountAnsweredProblems(); })); };
    auto runRaw = [&] { raw.push_back(TimeUs([&] { b = RawCountAnswered(doc); })); };
    if (productFirst) {
      runProduct();
      runRaw();
    } else {
      runRaw();
      runProduct();
    }
    productFirst = !productFirst;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.counters["count_min_us"] = Min(product);
  state.counters["count_median_us"] = Median(product);
  state.counters["raw_min_us"] = Min(raw);
  state.counters["raw_median_us"] = Median(raw);
  state.counters["ratio_median"] = Median(raw) > 0 ? Median(product) / Median(raw) : 0;
  state.counters["answered"] = expected;
}
BENCHMARK(BM_CountAnsweredVsRawWalk)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond)->MinTime(1);

// The whole display update a second later, as the view's timer calls it.
void BM_UpdateProgress(benchmark::State& state) {
  const int problems = static_cast<int>(state.range(0));
  Exam exam(problems);
  if (!exam.view->m_bPageReady || exam.view->m_nAllCount != problems) {
    state.SkipWithError("the question page did not load");
    return;
  }
  for (auto _ : state) {
    exam.fake.AdvanceClock(1000);
    exam.view->UpdateProgress();
    if (exam.fake.scriptCalls.size() > 100000) {
      state.PauseTiming();
      exam.fake.scriptCalls.clear();
      state.ResumeTiming();
    }
  }
  state.counters["answered"] = exam.view->CountAnsweredProblems();
}
BENCHMARK(BM_UpdateProgress)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
