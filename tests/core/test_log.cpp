/*
 * Checks the log writer by capturing what WriteLog puts in the file that g_strLogPath names.
 * Captured output is compared either raw, with stamps and CR LF, or as text with the stamps gone
 * and plain line ends.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/Log.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

using namespace testing_support;

TEST(WriteLog, RecordIsStampTextAndCrLf) {
  LogCapture log;
  WriteLog("Init...\n");
  std::string raw = log.Raw();
  EXPECT_TRUE(std::regex_match(raw, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Init\.\.\.\r\n)")))
      << raw;
}

TEST(WriteLog, FormatWithoutLineEndRunsOnAndOrderIsKept) {
  LogCapture log;
  WriteLog("%s(%d):没有找到节点%s", "XmlCursor", 12, "/Root/X");
  WriteLog("%d:%s", 334, "FS_HTML_START:\n");
  WriteLog("a\nb\n");
  // The second stamp stands on the first record's line; every "\n" became CR LF.
  std::string raw = log.Raw();
  EXPECT_TRUE(std::regex_search(raw, std::regex("/Root/X\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d 334")));
  EXPECT_EQ(log.Text(), "XmlCursor(12):没有找到节点/Root/X334:FS_HTML_START:\na\nb\n");
  EXPECT_EQ(raw.find("\n\r"), std::string::npos);
}

TEST(WriteLog, CodePageBytesAreWrittenAsTheyAre) {
  LogCapture log;
  WriteLog("%s\n", "激活找到的前一个程序 ");
  EXPECT_NE(log.Raw().find("\xBC\xA4\xBB\xEE"), std::string::npos);  // 激活 in GBK
}

TEST(WriteLog, MissingFolderDropsTheRecordSilently) {
  TempDir dir;
  // The path is a global that outlives this test, so it is put back for the tests that follow.
  std::string saved = g_strLogPath;
  g_strLogPath = dir / "no-such-folder/res/log.txt";
  WriteLog("lost\n");
  EXPECT_FALSE(FileExists(g_strLogPath));
  g_strLogPath = saved;
}

TEST(WriteLog, PathIsReadAtEveryCall) {
  LogCapture first;
  WriteLog("one\n");
  {
    LogCapture second;
    WriteLog("two\n");
    EXPECT_EQ(second.Text(), "two\n");
  }
  // The inner capture has ended and the path names the first file again, so this record lands
  // behind "one".
  WriteLog("three\n");
  EXPECT_EQ(first.Text(), "one\nthree\n");
}
