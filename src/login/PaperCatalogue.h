// The paper catalogue's parts: the walk of the paper folder, the check of each candidate
// file, and which folders a walk has already entered. CLoginDlg::FindPapers puts them
// together and lists the papers on the login page.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "xml/XmlCursor.h"

// The folders one walk has entered, by device and inode: a folder reached again through a
// link (a loop, or two links to one folder) is walked only once.
class VisitedFolders {
 public:
  // True the first time `folder` is entered; false when it was walked already or cannot
  // be looked at.
  bool Enter(const std::string& folder);

 private:
  std::set<std::pair<dev_t, ino_t>> m_seen;
};

// The order in which a folder's entries are walked, the same on every copy of the folder:
// runs of ASCII digits compare as numbers ("模拟 2" before "模拟 10"), everything else by
// code point (byte by byte of the UTF-8 name); names equal by that rule ("07", "7") fall
// back to their bytes, so the order is total.
bool NaturalNameLess(const std::string& a, const std::string& b);

// Walks `folder` depth first, each folder's entries (files and folders interleaved) in
// NaturalNameLess order, and appends the path of every file whose extension is ".xml" in
// any case. Each folder entered and each file's extension (upper case) is logged as one
// line of plain text, unless `log` is false (the walk done ahead on a worker thread).
void CollectPaperFiles(const std::string& folder, VisitedFolders& visited,
                       std::vector<std::string>& files, bool log = true);

// What the check of one candidate file found.
struct PaperProbe {
  XmlDocumentPtr skeleton;  // the file's document element; null when it would not load
  std::string failure;      // an unexpected failure of the check itself, for the log
  std::string refusal;      // why the file would not load, when skeleton is null
};

// Why a checked file is not listed ("declares entities", "has no major" ...); empty when it
// is a paper.
std::string PaperRefusal(const PaperProbe& probe);

// Checks the files, a few at once on worker threads (they only read files and parse);
// the results are in the order of `files`. Once `stop` is set, files not yet begun are left
// unchecked.
std::vector<PaperProbe> ProbePaperFiles(const std::vector<std::string>& files,
                                        const std::atomic<bool>* stop = nullptr);

// The non-empty "major" of "/Root" in a checked file, or "".
std::string PaperMajor(const PaperProbe& probe);

// True when `path` names a plain file (links followed). Anything else (a pipe, a device)
// could block or never end when read, and is never a paper.
bool IsRegularFile(const std::string& path);

// What tells a file's contents apart without reading them: a file whose path and state are
// the same as when it was read is taken to hold what it held then.
struct PaperFileState {
  uint64_t size = 0, inode = 0, device = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const PaperFileState& o) const {
    return size == o.size && inode == o.inode && device == o.device &&
           modifiedNs == o.modifiedNs && changedNs == o.changedNs;
  }
};
// False when the file cannot be looked at.
bool ReadPaperFileState(const std::string& path, PaperFileState& state);

// The titles of papers read before, kept in a small file of the user's cache folder, so
// that a paper whose file has not changed is not parsed again. It can only save a parse:
// a title is given only for a path whose state is exactly the one recorded with it.
class PaperTitleCache {
 public:
  // Reads `file`; one that is missing, unreadable or damaged gives an empty cache.
  void Load(const std::string& file);
  // The title (UTF-8, as the paper holds it) recorded for `path` in `state`, or null.
  const std::string* Find(const std::string& path, const PaperFileState& state) const;
  void Put(const std::string& path, const PaperFileState& state, const std::string& title);
  // Forgets every path that begins with `prefix`.
  void DropUnder(const std::string& prefix);
  bool operator==(const PaperTitleCache& o) const { return m_entries == o.m_entries; }
  // Replaces `file` atomically (a new file renamed over it), mode 0600, its folder made
  // (0700) when missing. False when it could not be written.
  bool Save(const std::string& file) const;

 private:
  struct Entry {
    PaperFileState state;
    std::string title;
    bool operator==(const Entry& o) const { return state == o.state && title == o.title; }
  };
  std::map<std::string, Entry> m_entries;
};

// The cache file of a cache folder; "" (no cache) for an empty folder.
std::string PaperTitleCacheFile(const std::string& cacheFolder);

// The catalogue's work begun at program start, overlapping the browser's start: on worker
// threads it walks the paper folder (writing no log line) and checks every candidate file,
// taking the titles of unchanged papers from the cache. Nothing of it is seen: the login
// walks the folder again on the main thread, with its log lines, and takes from here only
// the checks of files whose state is still the one they were checked in.
class PaperCatalogueAhead {
 public:
  PaperCatalogueAhead(std::string folder, std::string cacheFile);
  // Stops the work at the next file (a start-up that ends before the login) and waits.
  ~PaperCatalogueAhead();
  PaperCatalogueAhead(const PaperCatalogueAhead&) = delete;
  PaperCatalogueAhead& operator=(const PaperCatalogueAhead&) = delete;

  struct Checked {
    PaperFileState state;  // read before the file was checked
    PaperProbe probe;
  };
  const std::string& Folder() const { return m_folder; }
  const std::string& CacheFile() const { return m_cacheFile; }
  // Waits for the work, then hands over what it found (once; empty after).
  std::map<std::string, Checked> Take(PaperTitleCache& cache);

 private:
  void Work();
  std::string m_folder, m_cacheFile;
  std::atomic<bool> m_stop{false};
  std::map<std::string, Checked> m_checked;
  PaperTitleCache m_cache;
  std::thread m_thread;
};

// The checks of `files`, in their order, for the login's list: from `ahead` (when it walked
// `folder`) where a file's state is unchanged, else from the title cache where it records
// the file's present state, else parsed now, a few at once. The cache file is then rewritten
// with the titles of the papers found, when they differ from what it held.
std::vector<PaperProbe> CheckPaperFiles(const std::string& folder,
                                        const std::vector<std::string>& files,
                                        PaperCatalogueAhead* ahead, const std::string& cacheFile);
