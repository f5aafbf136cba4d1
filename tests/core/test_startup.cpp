/*
 * Runs the application's start-up and shut-down on a fake platform, inside a temporary
 * installation folder. A test puts files into that folder, builds a TestApp whose program path
 * points there, calls InitInstance, and then checks the log file, the failure status and the state
 * left in the application. ExitInstance comes last, since it gives back what start-up took. The
 * log path, the current directory and PaperDocument outlive an application object, so the fixture
 * restores them after each test. The error text tests at the end need no folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "app/ExamApp.h"
#include "base/Log.h"
#include "pages/DHtmlViewSpec.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "xml/SafeXmlParser.h"
#include "support/TestFiles.h"

using namespace testing_support;
using platform::fake::FakePlatform;

namespace {

// An application whose program file lies in a test installation folder.
class TestApp : public CExamApp {
 public:
  TestApp(platform::Platform& p, std::string program) : CExamApp(p), m_program(std::move(program)) {}
  // Start-up derives the installation folder from this path, which is how a test steers it to its
  // own files. An empty string stands for a path that could not be read.
  std::string ProgramPath() override { return m_program; }

 private:
  std::string m_program;
};

struct StartupTest : ::testing::Test {
  TempDir dir;
  FakePlatform fake;
  // Both saved values are taken when the fixture is constructed, before a test can change them.
  std::string savedLog = g_strLogPath;
  std::string savedCwd = platform::GetCurrentDirectory();

  // Supplies the page library but no settings, so a test that does not write res/setup.xml gets
  // the missing-configuration case.
  void SetUp() override {
    std::filesystem::create_directories(dir / "res");
    std::filesystem::copy_file(std::string(TARNWELL_BINARY_DIR) + "/res/Resource.dll",
                               dir / "res/Resource.dll");
  }
  // Runs before the dir member is destroyed, so the process has left the temporary folder by then.
  // PaperDocument is reset here too because some tests end without calling ExitInstance.
  void TearDown() override {
    g_strLogPath = savedLog;
    platform::SetCurrentDirectory(savedCwd);
    PaperDocument.reset();
  }
  std::string Log() const { return LogCapture::StripStamps(Unix(ReadFile(dir / "res/log.txt"))); }
  static std::string Unix(std::string s) {
    std::string out;
    // Drops a carriage return only when a line feed follows: "a\r\nb\rc" becomes "a\nb\rc". The
    // bounds check keeps one that ends the text.
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
  }
  // The attributes are placed in the element as given; an empty string yields a setup element with
  // none.
  void WriteSetup(const std::string& attrs = "commentary=\"http://127.0.0.1:8765/commentary\"") {
    WriteFile(dir / "res/setup.xml", "<setup " + attrs + "/>");
  }
};

}  // namespace

TEST_F(StartupTest, MissingConfigurationLinesInOrder) {
  TestApp app(fake, dir / "tarnwell");
  EXPECT_FALSE(app.InitInstance());
  std::string log = Log();
  size_t init = log.find("Init...\n");
  size_t user = log.find("GetUserInfo ");
  size_t setup = log.find("Tarnwell(202):配置文件丢失！ \n");
  size_t ret = log.find("InitLoadXML Return.\n");
  ASSERT_NE(init, std::string::npos) << log;
  ASSERT_NE(setup, std::string::npos) << log;
  EXPECT_LT(init, user);
  // If the GetUserInfo line were missing, user would be npos, the largest size_t, and this
  // comparison would fail.
  EXPECT_LT(user, setup);
  EXPECT_LT(setup, ret);
  // A search with rfind from position 0 can match only at the very beginning.
  EXPECT_EQ(log.rfind(dir.Path() + "\n", 0), 0u);  // the folder is the first line of the run
  EXPECT_TRUE(fake.frames.empty());
  // Shut-down returns 0 even after a failed start; the failure is reported separately, through
  // StartupExitCode.
  EXPECT_EQ(app.ExitInstance(), 0);
}

// Each block has its own application, gone before the next one is built, while the files in the
// folder carry over from block to block.
TEST_F(StartupTest, FailedStartNamesTheFileAndAsksForAFailureStatus) {
  {
    TestApp app(fake, dir / "tarnwell");  // no res/setup.xml
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.StartupExitCode(), 1);
    EXPECT_EQ(app.StartupFailureLine(),
              "tarnwell: cannot start: " + (dir / "res/setup.xml") + " is missing or cannot be read\n");
    app.ExitInstance();
  }
  {
    // A pipe in the settings' place is refused at once, not waited on.
    ASSERT_EQ(mkfifo((dir / "res/setup.xml").c_str(), 0600), 0);
    TestApp app(fake, dir / "tarnwell");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_strStartupFailure, dir / "res/setup.xml");
    app.ExitInstance();
    std::filesystem::remove(dir / "res/setup.xml");
  }
  {
    WriteSetup();
    // A shared object that is no page library, and a pipe: neither is a page library.
    std::filesystem::remove(dir / "res/Resource.dll");
    for (bool pipe : {false, true}) {
      // mkfifo fails if the name exists, so the text file of the first round has to go before the
      // second. Removing a name that is not there is no error.
      std::filesystem::remove(dir / "res/Resource.dll");
      if (pipe) {
        ASSERT_EQ(mkfifo((dir / "res/Resource.dll").c_str(), 0600), 0);
      } else {
        WriteFile(dir / "res/Resource.dll", "not a library");
      }
      TestApp app(fake, dir / "tarnwell");
      EXPECT_FALSE(app.InitInstance());
      EXPECT_EQ(app.m_strStartupFailure, dir / "res/Resource.dll");
      EXPECT_EQ(app.StartupExitCode(), 1);
      app.ExitInstance();
    }
  }
  {
    // A cancelled login is a normal end.
    std::filesystem::remove(dir / "res/Resource.dll");
    // copy_file refuses an existing target, hence the removal of the last round's pipe just
    // before.
    std::filesystem::copy_file(std::string(TARNWELL_BINARY_DIR) + "/res/Resource.dll",
                               dir / "res/Resource.dll");
    TestApp app(fake, dir / "tarnwell");
    EXPECT_FALSE(app.InitInstance());
    // InitInstance returns false for a cancelled login as well as for a failure, so only the exit
    // code and the failure line tell the two apart.
    EXPECT_EQ(app.StartupExitCode(), 0);
    EXPECT_EQ(app.StartupFailureLine(), "");
    app.ExitInstance();
  }
}

TEST_F(StartupTest, SettingsLinkedFromElsewhereLoadAndAPipeForTheRecordIsPassedOver) {
  // As an installation whose settings live in another folder: links are followed.
  WriteFile(dir / "etc/setup.xml", "<setup commentary=\"http://h/c\"/>");
  std::filesystem::create_symlink(dir / "etc/setup.xml", dir / "res/setup.xml");
  // A pipe where the candidate record would be must not hold start-up.
  ASSERT_EQ(mkfifo((dir / "res/user.xml").c_str(), 0600), 0);
  TestApp app(fake, dir / "tarnwell");
  EXPECT_FALSE(app.InitInstance());  // the login ends without OK here
  EXPECT_EQ(app.m_strCommentaryUrl, "http://h/c");
  EXPECT_EQ(app.StartupExitCode(), 0);
  // This line shows that start-up got past the pipe and finished loading.
  EXPECT_NE(Log().find("InitLoadXML Return.\n"), std::string::npos);
  app.ExitInstance();
}

TEST_F(StartupTest, OddInstallationFolderIsLoggedInTheCodePageAndAddressedEncoded) {
  // The literal's bytes are read as code page text and converted, so the folder on disk has a
  // UTF-8 name, while the log is expected to hold the literal's own bytes.
  const std::string folder = dir / platform::CodePageToUtf8("考试 #1 100%");
  std::filesystem::create_directories(folder + "/res");
  std::filesystem::copy_file(std::string(TARNWELL_BINARY_DIR) + "/res/Resource.dll",
                             folder + "/res/Resource.dll");
  WriteFile(folder + "/res/setup.xml", "<setup/>");
  TestApp app(fake, folder + "/tarnwell");
  EXPECT_FALSE(app.InitInstance());  // the login ends without OK here
  const std::string log =
      LogCapture::StripStamps(Unix(ReadFile(folder + "/res/log.txt")));
  EXPECT_EQ(log.rfind(dir.Path() + "/考试 #1 100%\n", 0), 0u) << log;
  // The UTF-8 bytes are percent-encoded, and so are the blank (%20), the # (%23) and the % (%25),
  // which would otherwise have a meaning of their own in an address.
  EXPECT_EQ(app.PageAddress("login1.html"),
            "res://" + dir.Path() + "/%E8%80%83%E8%AF%95%20%231%20100%25/res/Resource.dll/login1.html");
  app.ExitInstance();
}

TEST_F(StartupTest, AnotherInstanceIsRaisedAndThisOneEnds) {
  fake.otherWindows[7] = {{"Ostrevan", 2}};  // another program's window: not an instance
  fake.otherWindows[9] = {{"Ostrevan", 1}};
  TestApp app(fake, dir / "tarnwell");
  EXPECT_FALSE(app.InitInstance());
  // The whole log is compared, so this also proves that start-up ended before its "Init..." line.
  EXPECT_EQ(Log(), dir.Path() + "\n激活找到的前一个程序 \n");
  EXPECT_EQ(fake.activated, std::vector<unsigned long>{9});
  EXPECT_TRUE(fake.modalPages.empty());
}

// With no matching window at all, start-up must carry on to "Init..." and raise nothing.
TEST_F(StartupTest, WindowWithOtherMarkerValueDoesNotCount) {
  fake.otherWindows[7] = {{"Ostrevan", 2}};
  TestApp app(fake, dir / "tarnwell");
  app.InitInstance();
  EXPECT_TRUE(fake.activated.empty());
  EXPECT_NE(Log().find("Init...\n"), std::string::npos);
}

TEST_F(StartupTest, ProgramPathThatCannotBeReadEndsSilently) {
  TestApp app(fake, "");
  EXPECT_FALSE(app.InitInstance());
  // SetUp has already created the res folder, so the log is not absent for want of a place to put
  // it.
  EXPECT_FALSE(FileExists(dir / "res/log.txt"));
}

TEST_F(StartupTest, MissingPageLibrary) {
  std::filesystem::remove(dir / "res/Resource.dll");
  // Settings are present, so only the library is lacking. The log ends without "Init...", which
  // places the library check ahead of reading the settings.
  WriteSetup();
  TestApp app(fake, dir / "tarnwell");
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(Log(), dir.Path() + "\nLost Resource.dll.\n");
}

TEST_F(StartupTest, DebugBannerOnlyForDebugOne) {
  const char* banner =
      "//---------------------------------\n// Waring...\n// Debug Mode\n"
      "//---------------------------------\n";
  struct Row {
    const char* czg;
    bool banner;
  } rows[] = {{nullptr, false}, {"<setup debug=\"1\"/>", true}, {"<setup debug=\"TRUE\"/>", false},
              {"not xml", false}, {"<other debug=\"1\"/>", false}};
  for (const Row& row : rows) {
    std::filesystem::remove(dir / "czg.xml");
    // Each row needs a fresh log, or the banner from the debug="1" row could be found again in
    // later ones.
    std::filesystem::remove(dir / "res/log.txt");
    if (row.czg) WriteFile(dir / "czg.xml", row.czg);
    WriteSetup();
    TestApp app(fake, dir / "tarnwell");
    app.InitInstance();
    std::string log = Log();
    size_t at = log.find(banner);
    EXPECT_EQ(at != std::string::npos, row.banner) << (row.czg ? row.czg : "(none)");
    if (row.banner) {
      EXPECT_LT(log.find("GetUserInfo "), at);
    }
    // Only the exact value 1 on a setup root counts; a missing file, "TRUE", unreadable XML or
    // another root leaves debug mode off.
    EXPECT_EQ(app.m_bDebug, row.banner);
    app.ExitInstance();
  }
}

// Looks at the application twice: after the login has ended, when the library and PaperDocument
// are still held although InitInstance returned false, and after ExitInstance, when they must be
// gone.
TEST_F(StartupTest, SetupIsReadAndTheLibraryLoadedThenEverythingGivenBack) {
  WriteSetup("PasswordKeyPhrase=\"Other\"");
  TestApp app(fake, dir / "tarnwell");
  // The login dialog ends without OK here: start-up stops after it.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.m_strCommentaryUrl, "");  // no commentary attribute: an empty address
  EXPECT_EQ(app.m_strPasswordKeyPhrase, "Other");
  EXPECT_EQ(app.m_strPageModulePath, dir / "res/Resource.dll");
  EXPECT_EQ(platform::GetCurrentDirectory(), dir.Path());
  EXPECT_TRUE(PaperDocument != nullptr);
  EXPECT_NE(Log().find("InitLoadXML Return.\n"), std::string::npos);
  app.ExitInstance();
  EXPECT_EQ(app.m_hPageModule, nullptr);
  EXPECT_EQ(PaperDocument, nullptr);
  EXPECT_EQ(app.m_pXmlHttp, nullptr);
}

TEST_F(StartupTest, KeyPhraseDefaultsWhenMissingOrEmpty) {
  for (const char* attrs : {"", "PasswordKeyPhrase=\"\""}) {
    WriteSetup(attrs);
    TestApp app(fake, dir / "tarnwell");
    // Set beforehand so that the default found afterwards must have been written by start-up, not
    // left over from construction.
    app.m_strPasswordKeyPhrase = "changed";
    app.InitInstance();
    EXPECT_EQ(app.m_strPasswordKeyPhrase, "Mirb7153");
    app.ExitInstance();
  }
}

TEST(ErrorText, SystemTextOrUnknownInOneStorage) {
  FakePlatform fake;
  CExamApp app(fake);
  // The text has to be checked before the next call, because that call overwrites what first
  // points to.
  const char* first = app.GetErrorText(0x80020006u);
  EXPECT_STREQ(first, "Unknown error 0x80020006");
  const char* second = app.GetErrorText(0x80070002u);
  EXPECT_STREQ(second, "No such file or directory");
  EXPECT_EQ(first, second);  // the same storage, the second text replacing the first
  EXPECT_STREQ(app.GetErrorText(0x1234ABCDu), "Unknown error 0x1234ABCD");
}

TEST(ErrorText, SystemTextOnlyForCodesBuiltFromAnErrorNumber) {
  FakePlatform fake;
  CExamApp app(fake);
  struct Row {
    uint32_t code;
    // Held as a std::string because strerror may reuse its buffer, and several of its results are
    // kept side by side here.
    std::string text;
  } rows[] = {
      {5u, "Unknown error 0x5"},  // a plain number is no failure code
      {2u, "Unknown error 0x2"},
      {0x80004005u, "Unknown error 0x80004005"},
      {static_cast<uint32_t>(platform::HResultFromErrno(EIO)), std::strerror(EIO)},
      {static_cast<uint32_t>(platform::E_OUTOFMEMORY), std::strerror(ENOMEM)},
      {static_cast<uint32_t>(platform::E_INVALIDARG), std::strerror(EINVAL)},
  };
  for (const Row& row : rows) EXPECT_EQ(app.GetErrorText(row.code), row.text) << std::hex << row.code;
  // The cursor's log names a failure by the same text.
  EXPECT_EQ(FailureDescription(platform::E_OUTOFMEMORY), std::strerror(ENOMEM));
  EXPECT_EQ(FailureDescription(platform::E_FAIL), "Unknown error 0x80004005");
}
