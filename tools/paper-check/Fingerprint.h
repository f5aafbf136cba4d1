// One short fingerprint of the papers a login would list from a paper folder, so that an
// invigilator can compare the seats of a room at a glance.
#pragma once
#include <string>

struct PaperSetFingerprint {
  bool ok = false;       // every listed paper could be read
  std::string text;      // "xxxx-xxxx-xxxx-xxxx"
  int papers = 0;        // how many papers the login lists
  std::string failure;   // what could not be read (UTF-8), when !ok
};

// Walks `folder` as the login does and takes each listed paper's name below the folder,
// its title (major) and its bytes. The order of the walk and the folder's own place do
// not count: the same papers copied elsewhere give the same fingerprint.
PaperSetFingerprint FingerprintPapers(const std::string& folder);
