#include "login/PaperCatalogue.h"

#include <fcntl.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "base/Log.h"
#include "login/LoginDlg.h"
#include "platform/CodePage.h"
#include "platform/Os.h"
#include "xml/HardenedXml.h"
#include "xml/XmlPtr.h"
#include "xml/SafeXmlParser.h"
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
                       std::vector<std::string>& files, bool log) {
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
      if (log) WriteLog("%s\n", platform::Utf8ToCodePage(path).c_str());
      CollectPaperFiles(path, visited, files, log);
      continue;
    }
    const std::string extension = UpperAscii(platform::PathFindExtension(name));
    if (log) WriteLog("%s\n", platform::Utf8ToCodePage(extension).c_str());
    if (extension == ".XML") files.push_back(path);
  }
}

std::vector<PaperProbe> ProbePaperFiles(const std::vector<std::string>& files,
                                        const std::atomic<bool>* stop) {
  std::vector<PaperProbe> probes(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size() && !(stop && *stop); i = next++)
      ProbeOne(files[i], probes[i]);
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
  const XmlCharPtr major(xmlGetProp(root, BAD_CAST "major"));
  const bool empty = !major || !*major;
  return empty ? "has no major" : std::string();
}

std::string PaperMajor(const PaperProbe& probe) {
  if (!probe.skeleton) return {};
  XmlCursor paper(probe.skeleton);
  if (!paper.MoveTo("/Root")) return {};
  return paper.GetAttr("major");
}

bool ReadPaperFileState(const std::string& path, PaperFileState& state) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  state.size = static_cast<uint64_t>(st.st_size);
  state.inode = static_cast<uint64_t>(st.st_ino);
  state.device = static_cast<uint64_t>(st.st_dev);
  state.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

namespace {

constexpr char kCacheHeader[] = "tarnwell paper titles 1\n";
// A cache is a few hundred bytes a paper: anything far larger is not one.
constexpr off_t kMaxCacheBytes = 16 * 1024 * 1024;

// The major of a checked paper as its file holds it (UTF-8); "" for anything refused.
std::string RawMajor(const PaperProbe& probe) {
  if (!probe.failure.empty() || !PaperRefusal(probe).empty()) return {};
  return TakeXmlString(xmlGetProp(xmlDocGetRootElement(probe.skeleton.get()), BAD_CAST "major"));
}

// What checking a paper finds, made from its recorded title: the document element "Root"
// with that major, read by the login as the file's own would be.
PaperProbe ProbeFromTitle(const std::string& title) {
  PaperProbe probe;
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return probe;
  probe.skeleton = ShareXmlDocument(doc);
  xmlNode* root = xmlNewDocNode(doc, nullptr, BAD_CAST "Root", nullptr);
  if (!root) {
    probe.skeleton.reset();
    return probe;
  }
  xmlDocSetRootElement(doc, root);
  // A text value, not markup: nothing in it is parsed.
  if (!xmlNewProp(root, BAD_CAST "major", BAD_CAST title.c_str())) probe.skeleton.reset();
  return probe;
}

bool ReadWholeFile(const std::string& file, std::string& text) {
  const int fd = platform::OpenRegularFile(file);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_size <= kMaxCacheBytes;
  if (ok) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (ok && got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return ok;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

void PaperTitleCache::Load(const std::string& file) {
  m_entries.clear();
  std::string text;
  if (file.empty() || !ReadWholeFile(file, text)) return;
  const size_t headerSize = sizeof kCacheHeader - 1;
  if (text.compare(0, headerSize, kCacheHeader) != 0) return;
  // Entries: "E size inode device modified changed pathBytes titleBytes\n" path title "\n".
  std::map<std::string, Entry> entries;
  size_t at = headerSize;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return;
    std::istringstream line(text.substr(at, end - at));
    std::string tag;
    Entry entry;
    size_t pathBytes = 0, titleBytes = 0;
    line >> tag >> entry.state.size >> entry.state.inode >> entry.state.device >>
        entry.state.modifiedNs >> entry.state.changedNs >> pathBytes >> titleBytes;
    std::string rest;
    if (!line || tag != "E" || (line >> rest) || pathBytes == 0 || titleBytes == 0) return;
    at = end + 1;
    if (pathBytes > text.size() - at || titleBytes > text.size() - at - pathBytes ||
        text.size() - at - pathBytes - titleBytes < 1 || text[at + pathBytes + titleBytes] != '\n')
      return;
    const std::string path = text.substr(at, pathBytes);
    entry.title = text.substr(at + pathBytes, titleBytes);
    // A title holds no NUL: the paper's own could not.
    if (path.find('\0') != std::string::npos || entry.title.find('\0') != std::string::npos) return;
    entries[path] = std::move(entry);
    at += pathBytes + titleBytes + 1;
  }
  m_entries = std::move(entries);
}

const std::string* PaperTitleCache::Find(const std::string& path,
                                         const PaperFileState& state) const {
  auto it = m_entries.find(path);
  return it != m_entries.end() && it->second.state == state ? &it->second.title : nullptr;
}

void PaperTitleCache::Put(const std::string& path, const PaperFileState& state,
                          const std::string& title) {
  m_entries[path] = Entry{state, title};
}

void PaperTitleCache::DropUnder(const std::string& prefix) {
  for (auto it = m_entries.lower_bound(prefix); it != m_entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = m_entries.erase(it);
}

bool PaperTitleCache::Save(const std::string& file) const {
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos || !MakeFolders(file.substr(0, slash))) return false;
  std::string text = kCacheHeader;
  for (const auto& [path, entry] : m_entries) {
    const PaperFileState& st = entry.state;
    text += "E " + std::to_string(st.size) + " " + std::to_string(st.inode) + " " +
            std::to_string(st.device) + " " + std::to_string(st.modifiedNs) + " " +
            std::to_string(st.changedNs) + " " + std::to_string(path.size()) + " " +
            std::to_string(entry.title.size()) + "\n" + path + entry.title + "\n";
  }
  std::string temporary = file + ".XXXXXX";
  const int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

std::string PaperTitleCacheFile(const std::string& cacheFolder) {
  return cacheFolder.empty() ? std::string() : cacheFolder + "/Tarnwell.papers";
}

PaperCatalogueAhead::PaperCatalogueAhead(std::string folder, std::string cacheFile)
    : m_folder(std::move(folder)), m_cacheFile(std::move(cacheFile)) {
  // The XML library is set up on the main thread, before any thread uses it.
  hardened_xml::InitLibrary();
  try {
    m_thread = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread: the login does all of it, as it would without this.
  }
}

PaperCatalogueAhead::~PaperCatalogueAhead() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void PaperCatalogueAhead::Work() {
  // Never a log line and never the page from here: only files are read.
  try {
    m_cache.Load(m_cacheFile);
    VisitedFolders visited;
    std::vector<std::string> files;
    CollectPaperFiles(m_folder, visited, files, false);
    std::vector<std::string> unread;
    std::vector<PaperFileState> unreadStates;
    for (const std::string& path : files) {
      PaperFileState state;
      if (!ReadPaperFileState(path, state)) continue;
      if (const std::string* title = m_cache.Find(path, state)) {
        m_checked[path] = Checked{state, ProbeFromTitle(*title)};
        continue;
      }
      unread.push_back(path);
      unreadStates.push_back(state);
    }
    std::vector<PaperProbe> probes = ProbePaperFiles(unread, &m_stop);
    if (m_stop) return;  // nobody takes it
    for (size_t i = 0; i < unread.size(); ++i)
      m_checked[unread[i]] = Checked{unreadStates[i], std::move(probes[i])};
  } catch (...) {
    // Whatever failed here is done again by the login, which reports it.
    m_checked.clear();
  }
}

std::map<std::string, PaperCatalogueAhead::Checked> PaperCatalogueAhead::Take(
    PaperTitleCache& cache) {
  if (m_thread.joinable()) m_thread.join();
  cache = std::move(m_cache);
  m_cache = PaperTitleCache();
  return std::exchange(m_checked, {});
}

std::vector<PaperProbe> CheckPaperFiles(const std::string& folder,
                                        const std::vector<std::string>& files,
                                        PaperCatalogueAhead* ahead, const std::string& cacheFile) {
  PaperTitleCache cache;
  std::map<std::string, PaperCatalogueAhead::Checked> checked;
  if (ahead && ahead->Folder() == folder && ahead->CacheFile() == cacheFile)
    checked = ahead->Take(cache);
  else
    cache.Load(cacheFile);
  std::vector<PaperProbe> probes(files.size());
  std::vector<PaperFileState> states(files.size());
  std::vector<bool> stated(files.size());
  std::vector<size_t> unread;
  for (size_t i = 0; i < files.size(); ++i) {
    // The state is read before the file is: a change after it is seen next time.
    stated[i] = ReadPaperFileState(files[i], states[i]);
    if (stated[i]) {
      auto it = checked.find(files[i]);
      if (it != checked.end() && it->second.state == states[i]) {
        probes[i] = std::move(it->second.probe);
        continue;
      }
      if (const std::string* title = cache.Find(files[i], states[i])) {
        probes[i] = ProbeFromTitle(*title);
        continue;
      }
    }
    unread.push_back(i);
  }
  std::vector<std::string> unreadFiles;
  for (size_t i : unread) unreadFiles.push_back(files[i]);
  std::vector<PaperProbe> parsed = ProbePaperFiles(unreadFiles);
  for (size_t k = 0; k < unread.size(); ++k) probes[unread[k]] = std::move(parsed[k]);
  if (!cacheFile.empty()) {
    // The papers of this folder as they are now; other folders' entries stay.
    PaperTitleCache now = cache;
    now.DropUnder(folder + "/");
    for (size_t i = 0; i < files.size(); ++i) {
      if (!stated[i]) continue;
      const std::string title = RawMajor(probes[i]);
      if (!title.empty()) now.Put(files[i], states[i], title);
    }
    if (!(now == cache)) now.Save(cacheFile);
  }
  return probes;
}

void CLoginDlg::FindPapers(const std::string& folder) {
  VisitedFolders visited;
  std::vector<std::string> files;
  CollectPaperFiles(folder, visited, files);
  // The whole of every candidate is parsed, as loading it would, unless that was done ahead
  // or recorded for the file as it is; it is all done before any page call.
  std::unique_ptr<PaperCatalogueAhead> ahead = m_services.TakePaperAhead();
  const std::vector<PaperProbe> probes = CheckPaperFiles(
      folder, files, ahead.get(), PaperTitleCacheFile(m_platform.CacheFolder()));
  ahead.reset();  // the papers are listed once
  AddPaperFiles(files, probes);
}

void CLoginDlg::AddPaperFiles(const std::vector<std::string>& files,
                              const std::vector<PaperProbe>& probes) {
  // Listable papers in a row go to the page together; a log line waits for the calls of the
  // papers before it, so that lines and calls keep their order.
  std::vector<std::string> paths;
  std::vector<std::string> majors;
  for (size_t i = 0; i < files.size(); ++i) {
    const PaperProbe& probe = probes[i];
    const std::string major = probe.failure.empty() ? PaperMajor(probe) : std::string();
    if (!major.empty()) {
      paths.push_back(files[i]);
      majors.push_back(major);
      continue;
    }
    AddPapers(paths, majors);
    paths.clear();
    majors.clear();
    if (!probe.failure.empty()) {
      // One file the check could not take (out of memory) must not end the list.
      WriteLog("%s(%d):%s\n", "Tarnwell", __LINE__, platform::Utf8ToCodePage(probe.failure).c_str());
      continue;
    }
    // Each refused file is named with its reason, so that an operator can tell why a
    // paper is not listed.
    WriteLog("%s(%d):%s: %s; refused\n", "Tarnwell", __LINE__,
             platform::Utf8ToCodePage(files[i]).c_str(), PaperRefusal(probe).c_str());
  }
  AddPapers(paths, majors);
}

void CLoginDlg::AddPapers(const std::vector<std::string>& paths,
                          const std::vector<std::string>& majors) {
  size_t next = 0;
  while (next < paths.size()) {
    // Entry k of the list is the page's "radio<k>": the ids assume every call before takes.
    std::vector<std::pair<std::string, std::string>> calls;
    for (size_t k = next; k < paths.size(); ++k) {
      char radio[32];
      std::snprintf(radio, sizeof radio, "radio%zu", m_arrPaperFile.size() + (k - next));
      calls.emplace_back(majors[k], radio);
    }
    const std::vector<platform::HRESULT> results = CallScriptRun("AddPaper", calls);
    if (results.empty()) return;
    for (size_t k = 0; k < results.size() && next < paths.size(); ++k, ++next) {
      if (platform::Failed(results[k])) {
        // The paper is not listed; the calls after it were not made and go again with the
        // ids that follow the list as it is.
        m_messageBox(nullptr, m_services.GetErrorText(static_cast<uint32_t>(results[k])),
                     platform::MB_ICONSTOP | platform::MB_OK);
        continue;
      }
      m_arrPaperFile.push_back(paths[next]);
      m_arrMajor.push_back(majors[next]);
    }
  }
}
