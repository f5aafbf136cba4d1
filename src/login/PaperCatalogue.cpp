#include "login/PaperCatalogue.h"

#include <libxml/tree.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "app/ExamApp.h"
#include "base/Log.h"
#include "login/LoginDlg.h"
#include "platform/CodePage.h"
#include "platform/Os.h"
#include "xml/XmlProbe.h"

namespace {

// Threads that check papers at once; each holds at most one file in memory.
constexpr unsigned kMaxProbeThreads = 4;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void ProbeOne(const std::string& path, PaperProbe& probe) {
  try {
    probe.skeleton = ProbeXmlFile(path, &probe.refusal);
  } catch (const std::exception& e) {
    probe.failure = e.what();
  }
}

}  // namespace

bool VisitedFolders::Enter(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return m_seen.insert({st.st_dev, st.st_ino}).second;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as a is before, equal to or after b by digit runs and code points.
int NaturalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // The numbers' values: leading zeros dropped, then the longer is larger, then digit
      // by digit. No conversion, so runs of any length compare right.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      for (; si < ei; ++si, ++sj)
        if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

struct Entry {
  std::string name;
  bool isDir;
};

}  // namespace

bool NaturalNameLess(const std::string& a, const std::string& b) {
  const int order = NaturalCompare(a, b);
  if (order != 0) return order < 0;
  return a < b;  // "07" and "7": by their bytes
}

void CollectPaperFiles(const std::string& folder, VisitedFolders& visited,
                       std::vector<std::string>& files) {
  if (!visited.Enter(folder)) return;
  // The enumeration's order is the file system's (hash order on most): the entries are
  // taken first and walked in an order that is the same on every copy of the folder.
  std::vector<Entry> entries;
  {
    platform::FileFinder finder;
    if (!finder.FindFirst(folder)) return;
    do {
      if (finder.Name() == "." || finder.Name() == "..") continue;
      entries.push_back({finder.Name(), finder.IsDirectory()});
    } while (finder.FindNext());
    finder.Close();
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return NaturalNameLess(x.name, y.name); });
  for (const Entry& entry : entries) {
    const std::string& name = entry.name;
    const std::string path = folder + "/" + name;
    if (entry.isDir) {
      // Names on disk are UTF-8; the log holds code-page text, written as it is.
      WriteLog("%s\n", platform::Utf8ToCodePage(path).c_str());
      CollectPaperFiles(path, visited, files);
      continue;
    }
    const std::string extension = UpperAscii(platform::PathFindExtension(name));
    WriteLog("%s\n", platform::Utf8ToCodePage(extension).c_str());
    if (extension == ".XML") files.push_back(path);
  }
}

std::vector<PaperProbe> ProbePaperFiles(const std::vector<std::string>& files) {
  std::vector<PaperProbe> probes(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) ProbeOne(files[i], probes[i]);
  };
  const unsigned wanted = std::min<size_t>(
      {static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency())), kMaxProbeThreads,
       files.size()});
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < wanted; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the calling thread does the rest
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
  return probes;
}

std::string PaperRefusal(const PaperProbe& probe) {
  if (!probe.skeleton) return probe.refusal.empty() ? "cannot be read" : probe.refusal;
  // Read from the document itself: the cursor's look-up already logged what it missed.
  xmlNode* root = xmlDocGetRootElement(probe.skeleton.get());
  if (!root || !xmlStrEqual(root->name, BAD_CAST "Root")) return "has no Root element";
  xmlChar* major = xmlGetProp(root, BAD_CAST "major");
  const bool empty = !major || !*major;
  xmlFree(major);
  return empty ? "has no major" : std::string();
}

std::string PaperMajor(const PaperProbe& probe) {
  if (!probe.skeleton) return {};
  XmlCursor paper(probe.skeleton);
  if (!paper.MoveTo("/Root")) return {};
  return paper.GetAttr("major");
}

void CLoginDlg::FindPapers(const std::string& folder) {
  VisitedFolders visited;
  std::vector<std::string> files;
  CollectPaperFiles(folder, visited, files);
  // The whole of every candidate is parsed, as loading it would; papers are mostly
  // pictures, so that is where the time goes, and it is done before any page call.
  const std::vector<PaperProbe> probes = ProbePaperFiles(files);
  for (size_t i = 0; i < files.size(); ++i) AddPaperFile(files[i], probes[i]);
}

void CLoginDlg::AddPaperFile(const std::string& path, const PaperProbe& probe) {
  if (!probe.failure.empty()) {
    // One file the check could not take (out of memory) must not end the list.
    WriteLog("%s(%d):%s\n", "Tarnwell", __LINE__, platform::Utf8ToCodePage(probe.failure).c_str());
    return;
  }
  const std::string major = PaperMajor(probe);
  if (major.empty()) {
    // Each refused file is named with its reason, so that an operator can tell why a
    // paper is not listed.
    WriteLog("%s(%d):%s: %s; refused\n", "Tarnwell", __LINE__,
             platform::Utf8ToCodePage(path).c_str(), PaperRefusal(probe).c_str());
    return;
  }
  char radio[32];
  std::snprintf(radio, sizeof radio, "radio%zu", m_arrPaperFile.size());
  const platform::HRESULT hr = CallScript("AddPaper", major, std::string(radio));
  if (platform::Failed(hr)) {
    CExamApp& app = App();
    app.MessageBox(nullptr, app.GetErrorText(static_cast<uint32_t>(hr)),
                   platform::MB_ICONSTOP | platform::MB_OK);
    return;
  }
  m_arrPaperFile.push_back(path);
  m_arrMajor.push_back(major);
}
