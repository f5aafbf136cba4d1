#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/Profile.h"
#include "support/TestFiles.h"

using platform::IniProfile;
using testing_support::TempDir;

TEST(IniProfileTest, ValuesComeBackExactlyAsWritten) {
  TempDir dir;
  const std::string path = dir / "sub/profile.ini";
  const std::string values[] = {
      " bob",     "bob ",  "  ",      "\tname\t", " a b ",  "x\\s",   "\\",
      "tail\\",   "a=b",   "[x]",     "; not a comment", "line\nbreak\r", "",
      "\xe5\xbc\xa0 \xe4\xb8\x89 ",  // a UTF-8 name with inner and outer blanks
  };
  int n = 0;
  for (const std::string& value : values) {
    IniProfile writer(path);
    const std::string entry = "v" + std::to_string(n++);
    ASSERT_TRUE(writer.WriteProfileString("Private", entry, value));
    IniProfile reader(path);  // a fresh read of the file, as the next start would
    EXPECT_EQ(reader.GetProfileString("Private", entry, "(none)"), value) << entry;
  }
  // Every value written so far is still there, read afresh.
  IniProfile reader(path);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(reader.GetProfileString("Private", "v" + std::to_string(i), "(none)"), values[i]);
}

TEST(IniProfileTest, APipeInTheProfilesPlaceReadsAsEmptyWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  IniProfile profile(path);
  // A read that waited for a writer would never return here.
  EXPECT_EQ(profile.GetProfileString("Private", "name", "(none)"), "(none)");
  EXPECT_EQ(profile.GetProfileInt("Private", "save", 7), 7);
}

TEST(IniProfileTest, AProfileLinkedFromElsewhereStillLoads) {
  TempDir dir;
  testing_support::WriteFile(dir / "real.ini", "[Private]\nname=alice\n");
  ASSERT_EQ(symlink((dir / "real.ini").c_str(), (dir / "profile.ini").c_str()), 0);
  IniProfile profile(dir / "profile.ini");
  EXPECT_EQ(profile.GetProfileString("Private", "name", "(none)"), "alice");
}
