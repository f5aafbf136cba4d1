// The snapshot of a page's elements that answers reads without asking the page: its lookup
// must count elements as the page's own lookup does, and it must answer only while nothing
// has happened since it was taken.
#include <gtest/gtest.h>

#include <string>

#include "platform/ElementSnapshot.h"

namespace {

using platform::ElementSnapshot;
using platform::SnapshotStamp;

// Records as the page sends them: handle, flags, display, id, name.
std::string Record(int handle, const char* flags, const char* display, const char* id,
                   const char* name) {
  return std::to_string(handle) + "\x01" + flags + "\x01" + display + "\x01" + id + "\x01" +
         name + "\x02";
}

TEST(ElementSnapshot, LooksUpByIdOrNameAndCountsSharedOnesAsSeveral) {
  ElementSnapshot snapshot;
  const std::string page = Record(0, "IC", "", "radio0", "answer") +
                           Record(1, "I", "none", "radio1", "answer") +
                           Record(2, "", "inline", "xiayiwen", "") +
                           Record(3, "", "", "twin", "") + Record(4, "", "", "", "twin") +
                           Record(5, "", "", "same", "same");
  ASSERT_TRUE(snapshot.Parse(page, {7, 3}));
  EXPECT_EQ(snapshot.Size(), 6u);
  using M = ElementSnapshot::Match;
  struct Row {
    const char* name;
    M match;
    int handle;
  } rows[] = {
      {"radio0", M::Found, 0}, {"radio1", M::Found, 1}, {"xiayiwen", M::Found, 2},
      {"answer", M::Several, -1},  // a radio group's shared name
      {"twin", M::Several, -1},    // one element's id is another's name
      {"same", M::Found, 5},       // id and name of one element count once
      {"nosuch", M::Missing, -1},
      {"", M::Missing, -1},        // elements without an id never match the empty name
  };
  for (const Row& row : rows) {
    ElementSnapshot::Lookup found = snapshot.Find(row.name);
    EXPECT_EQ(found.match, row.match) << row.name;
    if (row.match == M::Found) {
      ASSERT_NE(found.element, nullptr);
      EXPECT_EQ(found.element->handle, row.handle) << row.name;
    }
  }
  const platform::SnapshotElement* first = snapshot.ByHandle(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isInput);
  EXPECT_TRUE(first->checked);
  EXPECT_EQ(first->name, "answer");
  EXPECT_FALSE(snapshot.ByHandle(1)->checked);
  EXPECT_EQ(snapshot.ByHandle(1)->display, "none");
  EXPECT_EQ(snapshot.ByHandle(9), nullptr);

  // A display set afterwards is no longer known; the rest still is.
  snapshot.ForgetDisplay(1);
  EXPECT_FALSE(snapshot.ByHandle(1)->displayKnown);
  EXPECT_TRUE(snapshot.ByHandle(2)->displayKnown);
  EXPECT_EQ(snapshot.Find("radio1").match, M::Found);
}

TEST(ElementSnapshot, AnswersOnlyAtTheMomentItWasTakenAt) {
  ElementSnapshot snapshot;
  ASSERT_TRUE(snapshot.Parse(Record(0, "I", "", "a", ""), {4, 10}));
  EXPECT_TRUE(snapshot.IsValid({4, 10}));
  EXPECT_FALSE(snapshot.IsValid({5, 10}));  // another exchange with the page
  EXPECT_FALSE(snapshot.IsValid({4, 11}));  // another entry into the system
  snapshot.Clear();
  EXPECT_FALSE(snapshot.IsValid({4, 10}));
  EXPECT_EQ(snapshot.Size(), 0u);
  // An empty page is a snapshot too: every lookup misses.
  ASSERT_TRUE(snapshot.Parse("", {1, 1}));
  EXPECT_TRUE(snapshot.IsValid({1, 1}));
  EXPECT_EQ(snapshot.Find("a").match, ElementSnapshot::Match::Missing);
}

TEST(ElementSnapshot, MalformedTextGivesNoSnapshot) {
  const std::string good = Record(0, "", "", "a", "");
  const std::string cases[] = {
      "0\x01\x01\x01" "a",                 // a record without its end
      "0\x01\x01" "a\x02",                 // a field short
      "0\x01\x01\x01" "a\x01" "b\x01" "c\x02",  // a field too many
      "x\x01\x01\x01" "a\x01\x02",         // handle not a number
      "-1\x01\x01\x01" "a\x01\x02",        // no such handle
      "1x\x01\x01\x01" "a\x01\x02",        // trailing text after the handle
  };
  for (const std::string& text : cases) {
    ElementSnapshot snapshot;
    ASSERT_TRUE(snapshot.Parse(good, {1, 1}));
    EXPECT_FALSE(snapshot.Parse(good + text, {1, 1})) << text;
    EXPECT_FALSE(snapshot.IsValid({1, 1}));
    EXPECT_EQ(snapshot.Find("a").match, ElementSnapshot::Match::Missing);
  }
}

}  // namespace
