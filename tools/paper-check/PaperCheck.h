// What the client will do with one paper file: whether the login lists it, and how the exam
// will run its sections, problems, asks, options and pictures. Every text here is in the
// system code page, as the client's own texts are; the caller converts for the terminal.
#pragma once
#include <string>
#include <vector>

struct PaperFinding {
  enum Level { kNote, kWarning, kError };
  Level level;
  std::string text;
};

struct PaperReport {
  std::string path;        // as given (code page)
  bool listed = false;     // the login offers it
  std::string major;       // its name in the login's list
  bool loaded = false;     // well-formed: the rest of the report is about its content
  std::vector<std::string> summary;     // paper and section lines, in the exam's order
  std::vector<std::string> details;     // one line per problem and ask (verbose output)
  std::vector<PaperFinding> findings;   // in document order within each section
  int Count(PaperFinding::Level level) const;
  // Listed, and nothing will stop a section or show a question other than as written.
  bool RunsAsWritten() const { return listed && Count(PaperFinding::kError) == 0; }
};

// `path` is the file's name on disk (UTF-8, as the login reads it).
PaperReport CheckPaper(const std::string& path);
