// The paper catalogue's parts: the walk of the paper folder, the check of each candidate
// file, and which folders a walk has already entered. CLoginDlg::FindPapers puts them
// together and lists the papers on the login page.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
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
// line of plain text.
void CollectPaperFiles(const std::string& folder, VisitedFolders& visited,
                       std::vector<std::string>& files);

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
// the results are in the order of `files`.
std::vector<PaperProbe> ProbePaperFiles(const std::vector<std::string>& files);

// The non-empty "major" of "/Root" in a checked file, or "".
std::string PaperMajor(const PaperProbe& probe);

// True when `path` names a plain file (links followed). Anything else (a pipe, a device)
// could block or never end when read, and is never a paper.
bool IsRegularFile(const std::string& path);
