// The baseline of the first start with many papers: the catalogue's own check of every paper
// in a folder (the walk, then each file parsed whole, as many at once as the catalogue's
// worker parses), and nothing else: no window, no browser. Prints its milliseconds.
//   paper_parse_time FOLDER
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "login/PaperCatalogue.h"
#include "xml/HardenedXml.h"

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paper_parse_time FOLDER\n");
    return 2;
  }
  hardened_xml::InitLibrary();
  const double start = NowMs();
  VisitedFolders visited;
  std::vector<std::string> files;
  CollectPaperFiles(argv[1], visited, files, false);
  const std::vector<PaperProbe> probes = ProbePaperFiles(files);
  const double end = NowMs();
  size_t papers = 0;
  for (const PaperProbe& probe : probes)
    if (probe.failure.empty() && PaperRefusal(probe).empty()) ++papers;
  if (papers != files.size() || files.empty()) {
    std::fprintf(stderr, "paper_parse_time: %zu of %zu files are papers\n", papers, files.size());
    return 1;
  }
  std::printf("%.1f\n", end - start);
  return 0;
}
