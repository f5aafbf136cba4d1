// The XML cursor against bare libxml2: loading a large paper, and walking every problem's
// first ask for its "do" flag the way the progress display counts answers once a second.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

void BM_CursorLoadFromFile(benchmark::State& state) {
  const std::string& path = PaperPath();
  for (auto _ : state) {
    XmlCursor cursor;
    benchmark::DoNotOptimize(cursor.LoadFromFile(path));
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_CursorLoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BareXmlReadFile(benchmark::State& state) {
  const std::string& path = PaperPath();
  xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(kDefaultLoader);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_HUGE | XML_PARSE_NONET);
    if (!doc) state.SkipWithError("bare read failed");
    benchmark::DoNotOptimize(doc);
    // Freeing the tree is inside the timed loop, as the cursor's destruction is in the benchmark
    // above.
    xmlFreeDoc(doc);
  }
  xmlSetExternalEntityLoader(saved);
}
BENCHMARK(BM_BareXmlReadFile)->Unit(benchmark::kMillisecond)->MinTime(3);

int CountDoneWithCursors(XmlCursor& paper) {
  int answered = 0;
  if (!paper.MoveTo("/Root/SingAsk")) return 0;
  int count = paper.GetCount();
  // Separate cursors hold the place at each level: stepping down with ask leaves problem where it
  // was, ready for MoveToNext. The caller's paper stays on the section, and the absolute path
  // finds it again on the next call.
  XmlCursor problem = paper;
  if (count > 0) problem.MoveToFirstChild();
  for (int i = 0; i < count; ++i) {
    XmlCursor ask = problem;
    bool done = false;
    if (ask.MoveToFirstChild() && ask.GetAttrBool("do", done) && done) ++answered;
    problem.MoveToNext();
  }
  return answered;
}

void BM_CursorWalkDoFlags(benchmark::State& state) {
  XmlCursor paper;
  // This untimed walk also checks the result, so a miscounting walk is reported as an error.
  if (!paper.LoadFromFile(PaperPath()) || CountDoneWithCursors(paper) != kProblems / 2)
    state.SkipWithError("paper did not load");
  for (auto _ : state) benchmark::DoNotOptimize(CountDoneWithCursors(paper));
  state.SetItemsProcessed(state.iterations() * kProblems);  // items/s: problems walked
}
BENCHMARK(BM_CursorWalkDoFlags)->Unit(benchmark::kMicrosecond);

void BM_RawWalkDoFlags(benchmark::State& state) {
  xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(kDefaultLoader);
  // NOBLANKS drops the indentation between elements. Without it the first child of a problem would
  // be a whitespace text node, which has no attributes, and the count would be 0.
  xmlDocPtr doc = xmlReadFile(PaperPath().c_str(), nullptr, XML_PARSE_HUGE | XML_PARSE_NOBLANKS);
  xmlSetExternalEntityLoader(saved);
  if (!doc) {
    state.SkipWithError("bare read failed");
    return;
  }
  for (auto _ : state) {
    int answered = 0;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* section = root->children; section; section = section->next) {
      if (section->type != XML_ELEMENT_NODE || strcmp((const char*)section->name, "SingAsk")) continue;
      for (xmlNode* p = section->children; p; p = p->next) {
        xmlNode* ask = p->children;
        if (!ask) continue;
        xmlChar* v = xmlGetProp(ask, (const xmlChar*)"do");
        if (v && strcmp((const char*)v, "1") == 0) ++answered;
        // xmlGetProp returns a new copy of the value, so each one is freed here, and its
        // allocation is part of the measured time.
        xmlFree(v);
      }
      // One section is enough, matching the single path the cursor walk moves to.
      break;
    }
    benchmark::DoNotOptimize(answered);
  }
  state.SetItemsProcessed(state.iterations() * kProblems);
  xmlFreeDoc(doc);
}
BENCHMARK(BM_RawWalkDoFlags)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
