// Loading a large paper: the XML cursor (the safe parser: entity declarations refused, depth
// bounded, blank text dropped) against a plain xmlReadFile of the same file, interleaved.
// The progress display's walk over a paper is bench_exam_progress.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "xml/XmlCursor.h"

namespace {

// Times two jobs on one generated paper, each through XmlCursor and through libxml2 directly:
// parsing the file, and counting the asks whose do flag is set. PaperPath writes the paper on
// first use and the benchmarks share it. The entity loader is process-wide in libxml2, so the bare
// reads put the default one in place for their parse and restore the previous one afterwards.
constexpr int kProblems = 10000;

// The library's own loader, taken before the cursor installs its deny-all one: the bare
// read below is the library as it comes.
const xmlExternalEntityLoader kDefaultLoader = xmlGetExternalEntityLoader();

// A generated paper of about 50 MB (this file's literals are code-page text, as the
// declaration says): 10,000 problems with four options each, every 20th ask
// carrying a Base64 picture.
const std::string& PaperPath() {
  static std::string path = [] {
    char dir[] = "/tmp/tarnwell-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string file = std::string(dir) + "/paper.xml";
    // Static, so the captureless exit handler can use it. It is built before the handler is
    // registered and therefore destroyed after the handler has run.
    static std::string folder = dir;
    std::atexit([] { std::filesystem::remove_all(folder); });
    std::ofstream out(file);
    std::string picture(96 * 1024, 'Q');
    // A line break at every 77th position leaves lines of 76 characters, as in wrapped Base64.
    for (size_t i = 0; i < picture.size(); i += 77) picture[i] = '\n';
    out << "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Root major=\"bench\" time=\"120\">\n"
           "  <SingAsk>\n";
    for (int p = 0; p < kProblems; ++p) {
      // Odd problems carry the flag, so a full walk counts 5,000 of 10,000.
      out << "    <P text=\"Problem " << p << " 这是一道单选题，请选择正确的答案。\">\n      <A qid=\"q" << p
          << "\"" << (p % 2 ? " do=\"1\"" : "");
      // 500 pictures of 98,304 bytes make up about 49 MB of the file.
      if (p % 20 == 0) out << " image0=\"" << picture << "\"";
      out << ">\n";
      for (int o = 0; o < 4; ++o)
        out << "        <O text=\"Option " << o << " 选项内容\"" << (o == 1 ? " isright=\"1\"" : "")
            << "/>\n";
      out << "      </A>\n    </P>\n";
    }
    out << "  </SingAsk>\n</Root>\n";
    return file;
  }();
  return path;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

template <class F>
double TimeMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One iteration = one round: the cursor's load and a plain xmlReadFile of the same file, in
// alternating order, each timed on its own (the document freed outside the timing).
void BM_PaperLoadVsXmlReadFile(benchmark::State& state) {
  const std::string& path = PaperPath();
  std::vector<double> cursorMs, bareMs;
  bool cursorFirst = true;
  for (auto _ : state) {
    auto cursorLoad = [&] {
      auto cursor = std::make_unique<XmlCursor>();
      bool ok = false;
      cursorMs.push_back(TimeMs([&] { ok = cursor->LoadFromFile(path); }));
      if (!ok) state.SkipWithError("the cursor did not load the paper");
    };
    auto bareLoad = [&] {
      xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
      xmlSetExternalEntityLoader(kDefaultLoader);
      xmlDocPtr doc = nullptr;
      bareMs.push_back(TimeMs([&] { doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_HUGE); }));
      xmlSetExternalEntityLoader(saved);
      if (!doc) state.SkipWithError("bare read failed");
      xmlFreeDoc(doc);
    };
    if (cursorFirst) {
      cursorLoad();
      bareLoad();
    } else {
      bareLoad();
      cursorLoad();
    }
    cursorFirst = !cursorFirst;
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["cursor_min_ms"] = Min(cursorMs);
  state.counters["cursor_median_ms"] = Median(cursorMs);
  state.counters["xmlReadFile_min_ms"] = Min(bareMs);
  state.counters["xmlReadFile_median_ms"] = Median(bareMs);
  state.counters["ratio_median"] = Median(bareMs) > 0 ? Median(cursorMs) / Median(bareMs) : 0;
}
BENCHMARK(BM_PaperLoadVsXmlReadFile)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace

BENCHMARK_MAIN();
