// tarnwell-paper-check: tells an operator, before an exam, what the client will do with a
// paper file. It uses the client's own XML loading and paper listing, so its answer is the
// client's. Texts are built in the system code page like the client's and converted to
// UTF-8 for the terminal.
#include <libxml/xmlerror.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Fingerprint.h"
#include "PaperCheck.h"
#include "base/Log.h"
#include "login/PaperCatalogue.h"
#include "platform/CodePage.h"

namespace {

// The XML library's own messages (a failed character conversion, say) would run into the
// report; what is wrong with a paper is told in the report's words instead.
void Silent(void*, const char*, ...) {}

// Exit statuses, matching the last paragraph of the usage text. Usage errors return kUsage before
// a paper is checked; after that the answer is kRuns or kDoesNotRun.
constexpr int kRuns = 0;
constexpr int kDoesNotRun = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "Usage: tarnwell-paper-check [--verbose] [--strict] PAPER|FOLDER...\n"
    "       tarnwell-paper-check --fingerprint FOLDER\n"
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
    "A FOLDER (such as the installation's paper folder) is walked as the login\n"
    "walks it: every file ending in .xml below it, in any case, at any depth.\n"
    "Papers that the login would list under the same name are pointed out.\n"
    "\n"
    "  --verbose  also list every ask with its options and pictures\n"
    "  --strict   warnings count as failures for the exit status\n"
    "  --fingerprint  print one short fingerprint of the papers the login would\n"
    "             list from FOLDER (their names below it, titles and contents) and\n"
    "             how many they are; equal on two seats when they hold the same\n"
    "             papers\n"
    "\n"
    "Each line says error (the paper will not run as written), warning (it runs,\n"
    "but not quite as the file suggests) or note.\n"
    "\n"
    "Exit status: 0 every paper is listed and will run as written (warnings\n"
    "allowed unless --strict), 1 some paper will not, 2 wrong usage.\n";

// Takes code page text only: UTF-8 passed in here would be converted a second time. Messages to
// stderr and the fingerprint line therefore bypass it.
void Print(const std::string& codePageText) {
  const std::string text = platform::CodePageToUtf8(codePageText);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The buffer holds the longest case, as two ints of up to 11 characters and the fixed words stay
// under 50. Tally(1, 0) gives " (1 error, 0 warnings)".
std::string Tally(int errors, int warnings) {
  char text[96];
  std::snprintf(text, sizeof text, " (%d error%s, %d warning%s)", errors, errors == 1 ? "" : "s",
                warnings, warnings == 1 ? "" : "s");
  return text;
}

// kNote falls to the default, and so would a level added to the enum without its own case here.
const char* LevelName(PaperFinding::Level level) {
  switch (level) {
    case PaperFinding::kError: return "error";
    case PaperFinding::kWarning: return "warning";
    default: return "note";
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false, strict = false, fingerprint = false, options = true;
  std::vector<std::string> papers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--" every argument is a paper, which lets a file name begin with a dash. A lone "-"
    // is also taken as a path, because the unknown-option test needs more than one character.
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsageText, stdout);
      return kRuns;
    } else if (options && (arg == "--verbose" || arg == "-v")) {
      verbose = true;
    } else if (options && arg == "--strict") {
      strict = true;
    } else if (options && arg == "--fingerprint") {
      fingerprint = true;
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
  // The first call covers this thread, the second sets the default for threads started later. Both
  // must come before the first paper is parsed.
  xmlSetGenericErrorFunc(nullptr, Silent);
  xmlThrDefSetGenericErrorFunc(nullptr, Silent);

  if (fingerprint) {
    struct stat st {};
    // The fingerprint has no findings to list or to judge, so --verbose and --strict are refused
    // here rather than ignored.
    if (papers.size() != 1 || verbose || strict) {
      std::fprintf(stderr, "tarnwell-paper-check: --fingerprint takes one folder alone\n\n%s",
                   kUsageText);
      return kUsage;
    }
    std::string folder = papers[0];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "tarnwell-paper-check: not a folder: %s\n", folder.c_str());
      return kUsage;
    }
    const PaperSetFingerprint print = FingerprintPapers(folder);
    if (!print.ok) {
      std::fprintf(stderr, "tarnwell-paper-check: %s\n", print.failure.c_str());
      return kDoesNotRun;
    }
    std::printf("%s  %d paper%s\n", print.text.c_str(), print.papers, print.papers == 1 ? "" : "s");
    // A folder without papers still prints its line, but the status is 1, so a script does not
    // take an empty seat for a good one.
    return print.papers > 0 ? kRuns : kDoesNotRun;
  }

  // Shared by all arguments and only ever changed to kDoesNotRun, so a good paper cannot hide an
  // earlier bad one.
  int status = kRuns;
  // True until something is printed; it puts a blank line between blocks but none before the
  // first. The paper reports and the folder summaries share it.
  bool first = true;
  // Prints one paper's block and lowers status if needed, then returns the findings so that the
  // folder loop can count listed papers and group them by name.
  auto report = [&](const std::string& path) -> PaperReport {
    const PaperReport r = CheckPaper(path);
    if (!first) Print("\n");
    first = false;
    Print(r.path + "\n");
    if (r.listed) Print("  listed by the login as \"" + r.major + "\"\n");
    for (const std::string& line : r.summary) Print("  " + line + "\n");
    if (verbose)
      for (const std::string& line : r.details) Print("  " + line + "\n");
    for (const PaperFinding& finding : r.findings)
      Print(std::string("  ") + LevelName(finding.level) + ": " + finding.text + "\n");
    const int errors = r.Count(PaperFinding::kError);
    const int warnings = r.Count(PaperFinding::kWarning);
    // A listed paper with no errors and two warnings passes normally and fails under --strict; the
    // tally printed is the same either way.
    const bool runs = r.RunsAsWritten() && !(strict && warnings > 0);
    Print(std::string("  ") +
          (runs ? "result: will run as written" : "result: will NOT run as written") +
          Tally(errors, warnings) + "\n");
    if (!runs) status = kDoesNotRun;
    return r;
  };
  // A copy, since trailing slashes are trimmed from it below.
  for (std::string arg : papers) {
    struct stat st {};
    // A path that cannot be examined is also handed to report, so a mistyped name gets its own
    // result block and the remaining arguments are still checked.
    if (stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      report(arg);
      continue;
    }
    while (arg.size() > 1 && arg.back() == '/') arg.pop_back();
    // Starts empty for each argument, so a folder given twice is walked and reported twice. Shared
    // names are likewise looked for only within one argument.
    VisitedFolders visited;
    std::vector<std::string> files;
    CollectPaperFiles(arg, visited, files);
    int listed = 0, warnings = 0;
    // Listed papers grouped by the name the login shows. The map keeps the names sorted, so the
    // warnings below come out in a stable order.
    std::map<std::string, std::vector<std::string>> byMajor;
    for (const std::string& file : files) {
      const PaperReport r = report(file);
      // An unlisted file has already been printed and has set the status inside report; it is only
      // left out of the count and the grouping.
      if (!r.listed) continue;
      ++listed;
      byMajor[r.major].push_back(r.path);
    }
    if (!first) Print("\n");
    first = false;
    // The argument comes from the command line in UTF-8, so it is converted first to suit Print.
    Print(platform::Utf8ToCodePage(arg) + "/\n");
    char line[128];
    std::snprintf(line, sizeof line, "  %d of %zu paper file%s listed by the login\n", listed,
                  files.size(), files.size() == 1 ? "" : "s");
    Print(line);
    for (const auto& [major, paths] : byMajor) {
      if (paths.size() < 2) continue;
      // Counts shared names, not papers: three papers under one name make one warning with three
      // paths. The papers' own warnings were already weighed in report.
      ++warnings;
      std::string text = "  warning: listed twice or more under one name, \"" + major + "\":";
      for (const std::string& path : paths) text += " " + path;
      Print(text + "\n");
    }
    // Fails even without --strict. It is needed for a folder with no paper files, where report
    // never ran and status would otherwise stay 0.
    if (listed == 0) {
      Print("  error: the login lists no paper from this folder\n");
      status = kDoesNotRun;
    } else if (strict && warnings > 0) {
      status = kDoesNotRun;
    }
  }
  return status;
}
