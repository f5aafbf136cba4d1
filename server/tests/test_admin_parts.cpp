// The moderation API's small parts on their own: JSON written and checked, the token's
// comparison and header form, query decoding, and the brake's window.
#include <gtest/gtest.h>

#include "AdminApi.h"
#include "Json.h"

using namespace commentary;

TEST(AdminJson, QuoteEscapesWhatCouldEndTheStringOrReadAsMarkup) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"评论", "\"评论\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"<img src=x onerror=alert(1)>", "\"\\u003cimg src=x onerror=alert(1)\\u003e\""},
      {"a&b", "\"a\\u0026b\""},
      {"bad \xff byte", "\"bad \\ufffd byte\""},
      {"cut \xe8\xaf", "\"cut \\ufffd\\ufffd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
      {"emoji \xf0\x9f\x98\x80", "\"emoji \xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(json::Quote(in), out) << in;
  // Members come out in the order they were added. Add writes "x" as a quoted string, while AddRaw
  // puts its text in as it stands, so "[]" becomes an array.
  EXPECT_EQ(json::Object().Add("n", std::int64_t{-3}).Add("b", true).Add("s", "x").AddRaw("a", "[]").Done(),
            "{\"n\":-3,\"b\":true,\"s\":\"x\",\"a\":[]}");
}

TEST(AdminJson, IsObjectAcceptsOneWellFormedObjectOnly) {
  for (const char* good : {"{}", " { } ", "{\"a\":1}", "{\"a\":[1,2.5e-3,-0,true,false,null,\"x\"]}",
                           "{\"a\":{\"b\":{\"c\":\"\\u00e9\\n\"}}}", "{\"名\":\"值\"}"}) {
    EXPECT_TRUE(json::IsObject(good)) << good;
  }
  // Near misses of the accepted forms: a trailing comma, a leading zero, a point without digits,
  // an unknown escape, a raw control byte, a byte that is not UTF-8, a second document, a string
  // left open.
  for (const char* bad : {"", "[]", "1", "\"x\"", "{", "{\"a\":}", "{\"a\" 1}", "{a:1}", "{\"a\":1,}",
                          "{\"a\":01}", "{\"a\":1.}", "{\"a\":\"\\x\"}", "{\"a\":\"\x01\"}",
                          "{\"a\":\"\xff\"}", "{} {}", "{\"a\":tru}", "{\"a\":\"open}"}) {
    EXPECT_FALSE(json::IsObject(bad)) << bad;
  }
  // The text is well formed, 40 objects inside each other, so only a depth limit can refuse it.
  // Three levels are accepted above.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 40; ++i) deep += "}";
  EXPECT_FALSE(json::IsObject(deep));  // nested too deep
}

TEST(AdminToken, MatchesOnlyTheWholeTokenAndReadsTheBearerForm) {
  const AdminToken token("abcdefghijklmnop0123");
  EXPECT_TRUE(token.Matches("abcdefghijklmnop0123"));
  // A prefix, one character more, another case, another last character and the token twice over: a
  // comparison that stops at the shorter length would let some of these through.
  for (const char* wrong : {"", "a", "abcdefghijklmnop012", "abcdefghijklmnop01234", "Abcdefghijklmnop0123",
                            "abcdefghijklmnop0124", "abcdefghijklmnop0123abcdefghijklmnop0123"}) {
    EXPECT_FALSE(token.Matches(wrong)) << wrong;
  }
  EXPECT_FALSE(AdminToken().Matches(""));  // no token: nothing matches, not even nothing
  // The scheme's name is read in either case and blanks around the token are dropped. Another
  // scheme, or no blank after the name, gives "", which Matches refuses.
  EXPECT_EQ(AdminToken::FromHeader("Bearer abc"), "abc");
  EXPECT_EQ(AdminToken::FromHeader("bearer   abc  "), "abc");
  EXPECT_EQ(AdminToken::FromHeader("Basic abc"), "");
  EXPECT_EQ(AdminToken::FromHeader("Bearer"), "");
  EXPECT_EQ(AdminToken::FromHeader("Bearerabc"), "");
}

TEST(AdminQuery, PercentEscapesAreDecodedAndStrayPercentsKept) {
  EXPECT_EQ(PercentDecode("%E7%AC%AC3%E9%A2%98"), "第3题");
  EXPECT_EQ(PercentDecode("a%26b%2Bc%25"), "a&b+c%");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  // G is no hex digit and %4 is cut short, so both stay as they were written.
  EXPECT_EQ(PercentDecode("%G1%4"), "%G1%4");
  EXPECT_EQ(PercentDecode("%4a%4A"), "JJ");
}

TEST(AdminBrake, FiveFailuresInAMinuteHoldTheAddressUntilTheFirstAgesOut) {
  FailureBrake brake;
  // The times are handed in, so the test moves through minutes without sleeping.
  const auto t0 = FailureBrake::Clock::now();
  using std::chrono::seconds;
  for (int i = 0; i < 4; ++i) brake.Failed("10.0.0.1", t0 + seconds(i));
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(4)), 0);
  brake.Failed("10.0.0.1", t0 + seconds(4));
  // Five failures, at seconds 0 to 4. The first leaves the window at 60, so at 5 the wait is 60 -
  // 5 = 55.
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(5)), 55);
  EXPECT_EQ(brake.WaitSeconds("10.0.0.2", t0 + seconds(5)), 0);
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(59)), 1);
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(60)), 0);  // the first has aged out
  brake.Failed("10.0.0.1", t0 + seconds(60));  // five again within the minute
  // The window now holds the failures at 1, 2, 3, 4 and 60; the oldest leaves at 61, one second
  // on.
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(60)), 1);
  brake.Succeeded("10.0.0.1");
  EXPECT_EQ(brake.WaitSeconds("10.0.0.1", t0 + seconds(60)), 0);
  // Failures spread wider than five a minute never add up to a hold.
  for (int i = 0; i < 20; ++i) {
    // At 16 seconds apart a minute holds four at most: at 64 those from 16, 32, 48 and 64 count,
    // and the one from 0 is gone.
    brake.Failed("10.0.0.3", t0 + seconds(16 * i));
    EXPECT_EQ(brake.WaitSeconds("10.0.0.3", t0 + seconds(16 * i)), 0) << i;
  }
}
