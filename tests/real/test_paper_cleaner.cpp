// The paper cleaner in real WebKit when its page cannot be had: a call waits for the page's
// load at most once, so that a question page full of texts fills at once (as plain text)
// instead of holding the candidate's clock and keys for a wait per text; a page that loads
// after that wait still cleans the texts that come later.
#include "platform/gtk/PaperCleaner.h"

#include <optional>
#include <string>

#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::gtk::PaperCleaner;

// Texts in a row, more than a question page holds.
constexpr int kTexts = 40;

class PaperCleanerTest : public GtkFixture {
 protected:
  // The real library: its cleaner page is the one the client uses.
  std::string PageLibrary() const override { return TARNWELL_BINARY_DIR "/res/Resource.dll"; }

  static std::string Text(int i) { return "<b onclick=\"x()\">text " + std::to_string(i) + "</b>"; }
  static std::string Cleaned(int i) { return "<b>text " + std::to_string(i) + "</b>"; }
};

gint64 NowMs() { return g_get_monotonic_time() / 1000; }

// Pages that never come: each text of many gets nothing, and only the first waits.
TEST_F(PaperCleanerTest, APageThatDoesNotComeIsWaitedForOnceNotOncePerText) {
  struct Case {
    const char* what;
    std::string page;
    int timeoutMs;
    // Far below kTexts waits of the timeout, far above one wait: time is the only witness of
    // how a wait ended.
    int allTextsWithinMs;
  } cases[] = {
      // Refused by the view: no load ever starts, the wait runs out.
      {"a load that never starts", "http://127.0.0.1:9/cleaner.html", 1500, 20 * 1500},
      // The library has no such page: the load fails, nothing to wait for.
      {"a load that fails", Url("no-such-cleaner.html"), 60000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaperCleaner cleaner(c.timeoutMs);
    const gint64 start = NowMs();
    for (int i = 0; i < kTexts; ++i) EXPECT_EQ(cleaner.Clean(c.page, Text(i)), std::nullopt) << i;
    EXPECT_LT(NowMs() - start, c.allTextsWithinMs);
    EXPECT_EQ(cleaner.LoadWaitsForTest(), 1);
  }
}

// The cleaner page loads after the first text's wait ran out (a wait of no time at all): the
// texts meanwhile get nothing without a wait of their own, the later ones are cleaned.
TEST_F(PaperCleanerTest, APageThatLoadsAfterItsWaitStillCleansLaterTexts) {
  PaperCleaner cleaner(0);
  const std::string page = Url("cleaner.html");
  EXPECT_EQ(cleaner.Clean(page, Text(0)), std::nullopt);
  int i = 1;
  std::optional<std::string> clean;
  ASSERT_TRUE(WaitFor([&] { return (clean = cleaner.Clean(page, Text(i++))).has_value(); }, 60000))
      << "the cleaner page never loaded";
  EXPECT_GT(i, 2) << "the page loaded within a wait of no time";
  EXPECT_EQ(clean, Cleaned(i - 1));
  for (int j = i; j < i + kTexts; ++j) EXPECT_EQ(cleaner.Clean(page, Text(j)), Cleaned(j)) << j;
  EXPECT_EQ(cleaner.LoadWaitsForTest(), 1);
}

// A fresh view (here for another page address, after a failed load) is waited for once more.
TEST_F(PaperCleanerTest, AFreshViewAfterAFailedLoadIsWaitedForAgainOnce) {
  PaperCleaner cleaner;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cleaner.Clean(Url("no-such-cleaner.html"), Text(i)), std::nullopt);
  EXPECT_EQ(cleaner.LoadWaitsForTest(), 1);
  for (int i = 0; i < kTexts; ++i) EXPECT_EQ(cleaner.Clean(Url("cleaner.html"), Text(i)), Cleaned(i)) << i;
  EXPECT_EQ(cleaner.LoadWaitsForTest(), 2);
}

}  // namespace
}  // namespace gtktest
