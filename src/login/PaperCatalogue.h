// The paper catalogue's helpers: which folders a walk has already entered, and what a
// candidate paper file offers. The walk itself is CLoginDlg::FindPapers.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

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

// True when `path` names a plain file (links followed). Anything else (a pipe, a device)
// could block or never end when read, and is never a paper.
bool IsRegularFile(const std::string& path);

// The major of the paper file at `path` (the name as it is on disk): true with `major`
// (code page) set when the file is well-formed XML, as the paper would load, and its
// document element "Root" carries a non-empty "major".
bool ReadPaperMajor(const std::string& path, std::string& major);
