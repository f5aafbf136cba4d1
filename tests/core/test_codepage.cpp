#include <gtest/gtest.h>

#include "platform/CodePage.h"

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

TEST(CodePage, LiteralsAreCodePageBytesAndRoundTrip) {
  // This file is compiled with the system's code-page literals: "用户" is GBK D3 C3 BB A7.
  const std::string cp = "用户";
  EXPECT_EQ(cp, "\xD3\xC3\xBB\xA7");
  EXPECT_EQ(CodePageToUtf8(cp), "\xE7\x94\xA8\xE6\x88\xB7");
  EXPECT_EQ(Utf8ToCodePage("\xE7\x94\xA8\xE6\x88\xB7"), cp);
}

TEST(CodePage, TextOutsideGbkIsKept) {
  // An emoji and a rare CJK extension-B character exist in GB18030 as four-byte forms.
  const std::string utf8 = "\xF0\x9F\x98\x80\xF0\xA0\x80\x80";
  std::string cp = Utf8ToCodePage(utf8);
  EXPECT_EQ(cp.size(), 8u);
  EXPECT_EQ(CodePageToUtf8(cp), utf8);
}

TEST(CodePage, InvalidBytesAreReplacedNeverDropped) {
  // A lone lead byte inside text, and a cut sequence at the end.
  EXPECT_EQ(CodePageToUtf8("a\x81 b"), "a\xEF\xBF\xBD b");
  EXPECT_EQ(CodePageToUtf8("a\x80" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(CodePageToUtf8("ab\xD3"), "ab\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToCodePage("x\xFFy"), "x\x84\x31\xA4\x37y");
  EXPECT_EQ(Utf8ToCodePage("x\xE7\x94"), "x\x84\x31\xA4\x37\x84\x31\xA4\x37");
}
