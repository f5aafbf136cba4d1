// The paper catalogue over a full installation: 200 papers of 5 MB each (pictures as
// Base64 attributes and a few hundred questions), listed by the login page's first load.
// The candidate waits for this before the login window appears.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ExamApp.h"
#include "base/Log.h"
#include "login/LoginDlg.h"
#include "platform/fake/FakePlatform.h"

namespace {

constexpr int kPapers = 200;
constexpr size_t kPaperBytes = 5u << 20;

// One paper of about kPaperBytes: single-choice problems, each ask with a picture.
std::string MakePaper(int number) {
  std::string picture;
  picture.reserve(64 * 1024);
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t seed = 7153u + static_cast<uint32_t>(number);
  while (picture.size() < 60 * 1024) {
    seed = seed * 1103515245u + 12345u;
    picture += alphabet[(seed >> 16) & 63];
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root major=\"Paper " +
                    std::to_string(number) + "\" time=\"120\">\n<SingAsk>\n";
  for (int p = 0; xml.size() < kPaperBytes - 2048; ++p) {
    xml += "<Problem text=\"Question " + std::to_string(p) +
           ": which of the following statements about the accounts is right?\">\n";
    xml += "<Ask qid=\"" + std::to_string(number * 10000 + p) + "\" image0=\"" + picture + "\">\n";
    for (char option = 'A'; option <= 'D'; ++option)
      xml += std::string("<Option text=\"Option ") + option +
             " with a line of text that a candidate reads\" isright=\"" +
             (option == 'B' ? "1" : "0") + "\"/>\n";
    xml += "</Ask>\n</Problem>\n";
  }
  xml += "</SingAsk>\n</Root>\n";
  return xml;
}

// The installation, written once per run of the benchmark and removed at its end.
class Installation {
 public:
  Installation() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    std::filesystem::create_directories(m_path + "/res");
    for (int i = 0; i < kPapers; ++i) {
      std::string folder = m_path + "/paper/set" + std::to_string(i % 10);
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/paper" + std::to_string(i) + ".xml", std::ios::binary)
          << MakePaper(i);
    }
  }
  ~Installation() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

class BenchLoginDlg : public CLoginDlg {
 public:
  using CLoginDlg::CLoginDlg;
  size_t Listed() const { return m_arrPaperFile.size(); }
};

void BM_FindPapers(benchmark::State& state) {
  static Installation installation;
  platform::fake::FakePlatform fake;
  CExamApp app(fake);
  app.m_strAppPath = installation.Path();
  app.m_strPageModulePath = "/x/res/Resource.dll";
  g_strLogPath = installation.Path() + "/res/log.txt";
  PaperDocument = std::make_unique<XmlCursor>();
  size_t listed = 0;
  for (auto _ : state) {
    // The first load of the login page: the one-time filling lists the papers.
    BenchLoginDlg dlg(app.Pages(), app);
    fake.ExpectModal("login1.html", [](platform::fake::FakeHtmlDialog&) {});
    dlg.DoModal();
    listed = dlg.Listed();
  }
  if (listed != kPapers) state.SkipWithError("not every paper was listed");
  state.counters["papers"] = static_cast<double>(listed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPapers *
                          static_cast<int64_t>(kPaperBytes));
  PaperDocument.reset();
}
BENCHMARK(BM_FindPapers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
