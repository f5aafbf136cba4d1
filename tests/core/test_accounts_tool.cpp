// The operators' accounts tool, run as the built program on a temporary installation
// folder, and checked against the login's own credential check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "login/Credentials.h"
#include "platform/CodePage.h"
#include "support/RunProgram.h"

namespace {

// Taken from the build folder, so the tests run the program that was just built and not an
// installed copy.
const std::string kTool = std::string(TARNWELL_BINARY_DIR) + "/tools/tarnwell-accounts";

// Reads bytes without line-end translation, so two results can be compared for an unchanged file.
// A file that cannot be opened gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

using testing_support::RunResult;

// Each test starts with an empty install/res folder and no accounts.xml. The standard input file
// and the log lie beside install, so ResEntries shows only what the test or the tool put into res.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/accounts-tool-XXXXXX";
    // mkdtemp replaces the X's in place, so the string must be writable, and afterwards it holds
    // the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_work = pattern;
    m_dir = m_work + "/install";
    std::filesystem::create_directories(m_dir + "/res");
    // The log path is a global of the test process, so the old value is kept for TearDown to put
    // back. The tool is a separate process and does not see this assignment.
    m_savedLog = g_strLogPath;
    g_strLogPath = m_work + "/log.txt";
  }
  void TearDown() override {
    g_strLogPath = m_savedLog;
    // With an error code, remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_work, ec);
  }

  // Runs the tool with the given arguments and standard input (a file, so not a terminal).
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = m_work + "/stdin";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the tool starts. Each call truncates the file, so a run without input never sees the
    // password of the run before.
    std::ofstream(in, std::ios::binary) << input;
    RunResult result = testing_support::RunProgram(kTool, args, in, m_work);
    EXPECT_TRUE(result.exited);
    // Whatever happened, no hash is ever shown.
    EXPECT_EQ(result.out.find("$y$"), std::string::npos);
    // "$y$" opens a yescrypt hash in crypt format. Both streams are searched, since an error
    // message could carry a hash as easily as a listing.
    EXPECT_EQ(result.err.find("$y$"), std::string::npos);
    return result;
  }

  std::string File() const { return m_dir + "/res/accounts.xml"; }
  // The directory iterator gives names in no fixed order. That is enough for callers that expect
  // no entry or a single one; an expectation of several would need a sort.
  std::vector<std::string> ResEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir + "/res"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string m_work, m_dir, m_savedLog;
};

// The tool's arguments, input and output are UTF-8, while VerifyCredentials takes code-page text.
// The tests therefore give the tool these converted copies and the login check the plain literals.
const std::string kZhangUtf8 = platform::CodePageToUtf8("张三");
const std::string kZhangPasswordUtf8 = platform::CodePageToUtf8("密码1");

}  // namespace

// The steps build on one file: each run relies on the accounts the runs before it left behind.
TEST_F(ToolTest, AddListVerifyReplaceRemove) {
  RunResult r = Run({m_dir, "add", "alice"}, "s3cret\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "account added: alice\n");
  // A line end written by a Windows editor is not part of the password.
  r = Run({m_dir, "add", kZhangUtf8}, kZhangPasswordUtf8 + "\r\n");
  EXPECT_EQ(r.status, 0) << r.err;

  r = Run({m_dir, "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "alice\n" + kZhangUtf8 + "\n");
  EXPECT_EQ(r.err, "");

  EXPECT_TRUE(VerifyCredentials(File(), "alice", "s3cret"));
  EXPECT_TRUE(VerifyCredentials(File(), "张三", "密码1"));
  // Each password is also tried with the other name, so a check that accepted any stored password
  // would fail here.
  EXPECT_FALSE(VerifyCredentials(File(), "alice", "密码1"));
  EXPECT_FALSE(VerifyCredentials(File(), "张三", "s3cret"));

  const std::string text = ReadFile(File());
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find(kZhangPasswordUtf8), std::string::npos);
  EXPECT_NE(text.find("name=\"" + kZhangUtf8 + "\""), std::string::npos);  // UTF-8 XML
  struct stat info{};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  // The mask drops the file type bits. A file the tool creates is writable by its owner, readable
  // by its group and closed to others.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ResEntries(), std::vector<std::string>{"accounts.xml"});  // no temporary left

  // Adding a name that exists sets its new password.
  r = Run({m_dir, "add", "alice"}, "n3w-pass\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "password changed: alice\n");
  EXPECT_FALSE(VerifyCredentials(File(), "alice", "s3cret"));
  EXPECT_TRUE(VerifyCredentials(File(), "alice", "n3w-pass"));
  // The name still appears once and in its old place, so the new password replaced the entry and
  // did not add a second one.
  EXPECT_EQ(Run({m_dir, "list"}).out, "alice\n" + kZhangUtf8 + "\n");

  r = Run({m_dir, "remove", "alice"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "account removed: alice\n");
  EXPECT_EQ(Run({m_dir, "list"}).out, kZhangUtf8 + "\n");
  EXPECT_FALSE(VerifyCredentials(File(), "alice", "n3w-pass"));
  EXPECT_TRUE(VerifyCredentials(File(), "张三", "密码1"));

  // Removing a name that is already gone is an error and must leave the file the same byte for
  // byte.
  const std::string before = ReadFile(File());
  r = Run({m_dir, "remove", "alice"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no account named alice"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(File()), before);
}

// Status 2 stands for a wrong command line, bad account names included; status 1 for a proper
// command that fails on its password or its folder.
TEST_F(ToolTest, WrongUsageAndBadInputChangeNothing) {
  struct Row {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  };
  // The length rows sit one past their limits: 257 characters against 256, and 1025 against 1024.
  // "\xE5\xBC" is a three-byte UTF-8 sequence cut after two bytes, and \xFF occurs nowhere in
  // UTF-8. Empty input holds no line at all, while "\n" holds an empty one, hence two different
  // messages.
  const Row rows[] = {
      {{}, "", 2, "Usage:"},
      {{"@DIR"}, "", 2, "Usage:"},
      {{"@DIR", "rename", "bob"}, "", 2, "unknown command"},
      {{"@DIR", "add"}, "", 2, "add takes one account name"},
      {{"@DIR", "remove", "a", "b"}, "", 2, "remove takes one account name"},
      {{"@DIR", "list", "bob"}, "", 2, "list takes no name"},
      {{"@DIR", "add", ""}, "pw\n", 2, "the name is empty"},
      {{"@DIR", "add", " bob"}, "pw\n", 2, "begins or ends with a blank"},
      {{"@DIR", "add", "a\tb"}, "pw\n", 2, "control character"},
      {{"@DIR", "add", "\xE5\xBC"}, "pw\n", 2, "not UTF-8"},
      {{"@DIR", "add", std::string(257, 'n')}, "pw\n", 2, "longer than 256"},
      {{"@DIR", "add", "bob"}, "", 1, "no password on standard input"},
      {{"@DIR", "add", "bob"}, "\n", 1, "the password is empty"},
      {{"@DIR", "add", "bob"}, "\xFF\xFE\n", 1, "not UTF-8"},
      {{"@DIR", "add", "bob"}, std::string(1025, 'p') + "\n", 1, "longer than 1024"},
      {{"@DIR/missing", "list"}, "", 1, "is not a folder"},
      {{"@DIR/missing", "add", "bob"}, "pw\n", 1, "is not a folder"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args;
    // A leading "@DIR" stands for the install folder and the rest of the argument is kept:
    // "@DIR/missing" becomes m_dir + "/missing", and "@DIR" alone becomes m_dir.
    for (const std::string& a : row.args)
      args.push_back(a.rfind("@DIR", 0) == 0 ? m_dir + a.substr(4) : a);
    const RunResult r = Run(args, row.input);
    EXPECT_EQ(r.status, row.status) << row.message;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << row.message << ": " << r.err;
    EXPECT_EQ(r.out, "") << row.message;
  }
  // Checked after all rows, so neither an accounts file nor a temporary may be left by any of
  // them.
  EXPECT_TRUE(ResEntries().empty());
}

// Help that was asked for goes to standard output with status 0, unlike the usage errors. For a
// missing accounts file the remark goes to standard error, so a reader of the listing sees no
// names.
TEST_F(ToolTest, HelpAndAnEmptyListAreNoErrors) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: tarnwell-accounts DIR add NAME"), std::string::npos);
  r = Run({m_dir, "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no accounts file yet"), std::string::npos);
}

TEST_F(ToolTest, ExistingFileKeepsItsModeAndOtherContent) {
  std::ofstream(File(), std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Accounts>\n  <!-- room 3 -->\n"
         "  <Account name=\"bob\" hash=\"$6$Tarnwell7153$zYSaJSxSmOmoECP.xxy8LxtqVnYgh2K.gK0I4l8n75Vg"
         "tROa87BUDixYciVuClf5AuQIdnJ2W6GWGasrBj8xY1\"/>\n</Accounts>\n";
  // Deliberately not the 0640 of a newly created file, so the check at the end can tell a kept
  // mode from a default one.
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);
  EXPECT_EQ(Run({m_dir, "add", "carol"}, "c4rol\n").status, 0);
  EXPECT_NE(ReadFile(File()).find("<!-- room 3 -->"), std::string::npos);
  // The other account stays as it was (the login refuses its SHA-512 hash, but the tool
  // leaves the operator's entries alone).
  EXPECT_NE(ReadFile(File()).find("<Account name=\"bob\" hash=\"$6$Tarnwell7153$zYSaJSxSmOmoECP."),
            std::string::npos);
  EXPECT_FALSE(VerifyCredentials(File(), "bob", "open sesame"));
  EXPECT_TRUE(VerifyCredentials(File(), "carol", "c4rol"));
  struct stat info{};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A packaged installation links res/accounts.xml into its settings folder: the tool
// rewrites the file the link names and leaves the link in place.
TEST_F(ToolTest, ALinkedAccountsFileIsRewrittenWhereTheLinkPoints) {
  const std::string settings = m_work + "/etc";
  std::filesystem::create_directories(settings);
  std::ofstream(settings + "/accounts.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Accounts/>\n";
  ASSERT_EQ(chmod((settings + "/accounts.xml").c_str(), 0640), 0);
  // A relative target is resolved from the folder of the link: from install/res, two steps up lead
  // to the work folder, and then into etc.
  ASSERT_EQ(symlink("../../etc/accounts.xml", File().c_str()), 0);

  EXPECT_EQ(Run({m_dir, "add", "dave"}, "d4ve-pass\n").status, 0);
  struct stat link{};
  // lstat looks at the link itself; stat would follow it and report the file behind it.
  ASSERT_EQ(lstat(File().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
  EXPECT_TRUE(VerifyCredentials(settings + "/accounts.xml", "dave", "d4ve-pass"));
  struct stat info{};
  ASSERT_EQ(stat((settings + "/accounts.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Run({m_dir, "list"}).out, "dave\n");
}

TEST_F(ToolTest, RefusesToRewriteAFileItCannotRead) {
  // In turn: an Account element that is never closed, a well-formed file with another root
  // element, and a document type that declares an entity.
  const std::string rows[] = {
      "<Accounts><Account name=\"bob\"></Accounts>",
      "<Users/>",
      "<!DOCTYPE Accounts [<!ENTITY x \"y\">]><Accounts/>",
  };
  for (const std::string& content : rows) {
    std::ofstream(File(), std::ios::binary) << content;
    const RunResult r = Run({m_dir, "add", "carol"}, "c4rol\n");
    EXPECT_EQ(r.status, 1) << content;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(File()), content);
    // A missing file lists as empty with status 0; one that cannot be read must not look the same.
    EXPECT_EQ(Run({m_dir, "list"}).status, 1) << content;
  }
}

// The tool reads the file as the login does: a file the login's parse refuses is refused
// by the tool too, with the parse's reason, and left as it is.
TEST_F(ToolTest, RefusesTheFilesTheLoginRefusesWithTheReason) {
  // The tool itself makes the account, so the rows below carry a working hash and differ from a
  // good file only in the part to be refused.
  ASSERT_EQ(Run({m_dir, "add", "alice"}, "s3cret\n").status, 0);
  const std::string text = ReadFile(File());
  // The blank after the name keeps the search from stopping at "<Accounts>". The slice below ends
  // two characters past the start of "/>", so it takes in the whole element.
  const size_t at = text.find("<Account ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string account = text.substr(at, text.find("/>", at) + 2 - at);
  std::string attributes, nesting;
  // The names a0 to a69 are all different, because a repeated attribute would make the file
  // ill-formed and refuse it for another reason. These 70 alone pass the limit of 64, as the 300
  // nested elements pass 256 levels.
  for (int i = 0; i < 70; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  for (int i = 0; i < 300; ++i) nesting += "<n>";
  for (int i = 0; i < 300; ++i) nesting += "</n>";
  struct Row {
    std::string content, reason;
  };
  // The first row cuts the closing "/>" off the account, adds the attributes and closes it again,
  // so the excess sits on the account element itself.
  const Row rows[] = {
      {"<Accounts>" + account.substr(0, account.size() - 2) + attributes + "/></Accounts>",
       "more than 64 attributes"},
      {"<Accounts>" + account + nesting + "</Accounts>", "nests deeper than 256 levels"},
      {"<!DOCTYPE Accounts [<!ENTITY x \"y\">]><Accounts>" + account + "</Accounts>",
       "declares a document type"},
  };
  // The same account outside those files logs in.
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << "<Accounts>" + account + "</Accounts>";
  ASSERT_TRUE(VerifyCredentials(File(), "alice", "s3cret"));
  // The login check and both commands see the same bytes, which shows that they agree on each
  // refusal.
  for (const Row& row : rows) {
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << row.content;
    EXPECT_FALSE(VerifyCredentials(File(), "alice", "s3cret")) << row.reason;
    const RunResult list = Run({m_dir, "list"});
    EXPECT_EQ(list.status, 1) << row.reason;
    EXPECT_NE(list.err.find(row.reason), std::string::npos) << list.err;
    const RunResult add = Run({m_dir, "add", "bob"}, "b0b-pass\n");
    EXPECT_EQ(add.status, 1) << row.reason;
    EXPECT_NE(add.err.find(row.reason), std::string::npos) << add.err;
    EXPECT_NE(add.err.find("; nothing was changed"), std::string::npos) << add.err;
    EXPECT_EQ(ReadFile(File()), row.content);
  }
}

namespace {

// Runs the tool on a new pseudo-terminal, answering each prompt in turn, and returns the
// exit status and everything the terminal showed.
struct TtyRun {
  // Stays -1 when the fork fails or a signal ends the tool, so it cannot pass for an exit status a
  // test expects.
  int status = -1;
  // Text up to and including each answered prompt is dropped along the way; what remains at the
  // end is what followed the last answered prompt.
  std::string screen;
};

// Each pair in the dialogue is a prompt to wait for and the text to type, used strictly in order.
// forkpty makes the new terminal the child's standard input, output and error, so the tool finds a
// terminal where Run gives it a file.
TtyRun RunOnTerminal(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& dialogue) {
  TtyRun run;
  // The pointers borrow from kTool and args, which outlive the call. execv does not change the
  // strings, so casting const away is sound, and the list must end in a null pointer.
  std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(kTool.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process; 127 is the shell's status for a command that cannot be run.
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  size_t step = 0;
  for (;;) {
    // The 20 seconds apply to each wait for output, not to the whole run.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) {
      ADD_FAILURE() << "the tool stopped answering: " << run.screen;
      // Without the kill, the waitpid below could wait forever for a tool that hangs.
      kill(pid, SIGKILL);
      break;
    }
    char chunk[256];
    const ssize_t n = read(master, chunk, sizeof chunk);
    // On Linux, reading the master side fails with EIO once the other side is closed, so an error
    // is a normal end here, just as 0 is.
    if (n <= 0) break;  // the tool has closed the terminal
    run.screen.append(chunk, static_cast<size_t>(n));
    // The search runs over the collected text and not the latest chunk, because a prompt may
    // arrive split over two reads.
    if (step < dialogue.size() && run.screen.find(dialogue[step].first) != std::string::npos) {
      const std::string& answer = dialogue[step].second;
      EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      // Dropping the answered prompt makes the next search start behind it, so old text cannot
      // match again.
      run.screen.erase(0, run.screen.find(dialogue[step].first) + dialogue[step].first.size());
      ++step;
    }
  }
  close(master);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only for a process that exited by itself.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST_F(ToolTest, OnATerminalThePasswordIsAskedTwiceWithoutEcho) {
  TtyRun run = RunOnTerminal({m_dir, "add", "dave"}, {{"New password for dave: ", "Tty-pass1\n"},
                                                      {"Type it again: ", "Tty-pass1\n"}});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_EQ(run.screen.find("Tty-pass1"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("account added: dave"), std::string::npos) << run.screen;
  EXPECT_TRUE(VerifyCredentials(File(), "dave", "Tty-pass1"));

  const std::string before = ReadFile(File());
  // The account exists by now, so an unchanged file also means that its first password stays in
  // force.
  run = RunOnTerminal({m_dir, "add", "dave"}, {{"New password for dave: ", "Other-1\n"},
                                               {"Type it again: ", "Other-2\n"}});
  EXPECT_EQ(run.status, 1) << run.screen;
  EXPECT_NE(run.screen.find("the two passwords differ"), std::string::npos) << run.screen;
  // "Other-" begins both answers, so one search covers an echo of either.
  EXPECT_EQ(run.screen.find("Other-"), std::string::npos) << run.screen;
  EXPECT_EQ(ReadFile(File()), before);
}
