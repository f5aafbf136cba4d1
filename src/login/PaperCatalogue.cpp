#include "login/PaperCatalogue.h"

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
    probe.skeleton = ProbeXmlFile(path);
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

void CollectPaperFiles(const std::string& folder, VisitedFolders& visited,
                       std::vector<std::string>& files) {
  if (!visited.Enter(folder)) return;
  platform::FileFinder finder;
  if (!finder.FindFirst(folder)) return;
  do {
    const std::string name = finder.Name();
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (finder.IsDirectory()) {
      // Names on disk are UTF-8; the log holds code-page text, written as it is.
      WriteLog("%s\n", platform::Utf8ToCodePage(path).c_str());
      CollectPaperFiles(path, visited, files);
      continue;
    }
    const std::string extension = UpperAscii(platform::PathFindExtension(name));
    WriteLog("%s\n", platform::Utf8ToCodePage(extension).c_str());
    if (extension == ".XML") files.push_back(path);
  } while (finder.FindNext());
  finder.Close();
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
  if (major.empty()) return;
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
