// tarnwell-paper-check: tells an operator, before an exam, what the client will do with a
// paper file. It uses the client's own XML loading and paper listing, so its answer is the
// client's. Texts are built in the system code page like the client's and converted to
// UTF-8 for the terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PaperCheck.h"
#include "app/Log.h"
#include "platform/CodePage.h"

namespace {

constexpr int kRuns = 0;
constexpr int kDoesNotRun = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "Usage: tarnwell-paper-check [--verbose] [--strict] PAPER...\n"
    "       tarnwell-paper-check --help\n"
    "\n"
    "Checks exam paper files as the client will use them: whether the login lists\n"
    "the paper (well-formed XML, document element Root with a non-empty major, a\n"
    "name ending in .xml), the problems of each section in the order the exam runs\n"
    "them (SingAsk, MulAsk, ShareSingAsk, SelectMulAsk), and everything that makes\n"
    "the exam differ from what the file seems to say: problems without asks and\n"
    "asks without options (they end a section early), comments or text among\n"
    "problems, asks and options (they are taken for problems, asks and options),\n"
    "extra asks in single- and multiple-choice problems, options beyond the 36th,\n"
    "pictures (image0 to image9) that are not Base64 JPEG data or skip a number,\n"
    "asks without qid or without a right option, a time that falls back to 120\n"
    "minutes, and a continue flag other than \"1\".\n"
    "\n"
    "  --verbose  also list every ask with its options and pictures\n"
    "  --strict   warnings count as failures for the exit status\n"
    "\n"
    "Each line says error (the paper will not run as written), warning (it runs,\n"
    "but not quite as the file suggests) or note.\n"
    "\n"
    "Exit status: 0 every paper is listed and will run as written (warnings\n"
    "allowed unless --strict), 1 some paper will not, 2 wrong usage.\n";

void Print(const std::string& codePageText) {
  const std::string text = platform::CodePageToUtf8(codePageText);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

const char* LevelName(PaperFinding::Level level) {
  switch (level) {
    case PaperFinding::kError: return "error";
    case PaperFinding::kWarning: return "warning";
    default: return "note";
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false, strict = false, options = true;
  std::vector<std::string> papers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsageText, stdout);
      return kRuns;
    } else if (options && (arg == "--verbose" || arg == "-v")) {
      verbose = true;
    } else if (options && arg == "--strict") {
      strict = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tarnwell-paper-check: unknown option %s\n\n%s", arg.c_str(),
                   kUsageText);
      return kUsage;
    } else {
      papers.push_back(arg);
    }
  }
  if (papers.empty()) {
    std::fprintf(stderr, "tarnwell-paper-check: no paper given\n\n%s", kUsageText);
    return kUsage;
  }
  // The XML layer logs what it does not find; an operator's check leaves no log behind.
  g_strLogPath = "/dev/null";

  int status = kRuns;
  for (size_t n = 0; n < papers.size(); ++n) {
    const PaperReport report = CheckPaper(papers[n]);
    if (n) Print("\n");
    Print(report.path + "\n");
    if (report.listed) Print("  listed by the login as \"" + report.major + "\"\n");
    for (const std::string& line : report.summary) Print("  " + line + "\n");
    if (verbose)
      for (const std::string& line : report.details) Print("  " + line + "\n");
    for (const PaperFinding& finding : report.findings)
      Print(std::string("  ") + LevelName(finding.level) + ": " + finding.text + "\n");
    const int errors = report.Count(PaperFinding::kError);
    const int warnings = report.Count(PaperFinding::kWarning);
    const bool runs = report.RunsAsWritten() && !(strict && warnings > 0);
    char tally[96];
    std::snprintf(tally, sizeof tally, " (%d error%s, %d warning%s)\n", errors,
                  errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    Print(std::string("  ") +
          (runs ? "result: will run as written" : "result: will NOT run as written") + tally);
    if (!runs) status = kDoesNotRun;
  }
  return status;
}
