// The guard around entries from the platform: what is thrown is reported and goes no
// further; entries are counted, callbacks that are no entry are not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Guard.h"

namespace {

// The reporter lambda captures this, so the object must stay in place while it is registered; a
// copy would not receive the reports, and its destructor would unregister the original.
struct Reports {
  Reports() {
    platform::SetGuardReporter([this](const std::string& where, const std::string& what) {
      seen.push_back(where + ": " + what);
    });
  }
  // Clearing the reporter here keeps a later throw from writing into a destroyed vector.
  ~Reports() { platform::SetGuardReporter(nullptr); }
  std::vector<std::string> seen;
};

TEST(Guard, ReportsWhatIsThrownAndCountsOnlyEntries) {
  struct Row {
    bool entry;  // RunGuarded, otherwise RunCaught
    bool throwsStd;
    bool throwsOther;
    bool ok;
    const char* report;  // "" none
    uint64_t counted;
  } rows[] = {
      {true, false, false, true, "", 1},
      {true, true, false, false, "click: bad page", 1},
      {true, false, true, false, "click: unknown exception", 1},
      {false, false, false, true, "", 0},
      {false, true, false, false, "page load: bad page", 0},
      {false, false, true, false, "page load: unknown exception", 0},
  };
  for (const Row& row : rows) {
    Reports reports;
    // The count runs on from row to row and test to test, so only the difference is compared: 1
    // for RunGuarded, even when the body throws, and 0 for RunCaught.
    const uint64_t before = platform::GuardedEntryCount();
    bool ran = false;
    auto body = [&] {
      ran = true;
      if (row.throwsStd) throw std::runtime_error("bad page");
      // An int carries no what() text, which is why these rows expect "unknown exception" after
      // the place name.
      if (row.throwsOther) throw 7;
    };
    const bool ok = row.entry ? platform::RunGuarded("click", body) : platform::RunCaught("page load", body);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ok, row.ok) << row.report;
    EXPECT_EQ(platform::GuardedEntryCount() - before, row.counted) << row.report;
    if (*row.report) {
      EXPECT_EQ(reports.seen, std::vector<std::string>{row.report});
    } else {
      EXPECT_TRUE(reports.seen.empty());
    }
  }
}

TEST(Guard, TheFallbackStandsWhenTheCallbackThrows) {
  Reports reports;
  EXPECT_EQ(platform::RunCaughtOr<int>("policy", -1, [] { return 4; }), 4);
  // The explicit return type is needed: a body that only throws would be deduced as void.
  EXPECT_EQ(platform::RunCaughtOr<int>("policy", -1, []() -> int { throw std::logic_error("no"); }), -1);
  // Exactly one report: the call that returned 4 adds none.
  EXPECT_EQ(reports.seen, std::vector<std::string>{"policy: no"});
}

}  // namespace

namespace {

// The reporter itself throws here, so the callback's exception and the reporter's must both be
// stopped, through either way in.
TEST(Guard, AReporterThatFailsStopsInTheGuardToo) {
  platform::SetGuardReporter([](const std::string&, const std::string&) {
    throw std::runtime_error("the log is full");
  });
  bool ok = true;
  EXPECT_NO_THROW(ok = platform::RunCaught("timer", [] { throw std::runtime_error("tick"); }));
  EXPECT_FALSE(ok);
  EXPECT_NO_THROW(ok = platform::RunGuarded("click", [] { throw 7; }));
  EXPECT_FALSE(ok);
  platform::SetGuardReporter(nullptr);
}

}  // namespace
