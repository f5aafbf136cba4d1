// The server's list cache on its own: bounded however many questions are listed, the
// newest list kept, and a list read before a comment's commit never kept after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Protocol.h"

namespace {

std::shared_ptr<const commentary::ListCache::Entry> EntryOf(const std::string& xml) {
  auto entry = std::make_shared<commentary::ListCache::Entry>();
  entry->xml = xml;
  return entry;
}

}  // namespace

TEST(ListCache, StaysBoundedKeepsTheNewestAndRefusesAListOlderThanACommit) {
  using commentary::ListCache;
  ListCache cache;
  const std::size_t offered = ListCache::kMaxEntries * 3;
  for (std::size_t i = 0; i < offered; ++i) {
    const std::string qid = "q" + std::to_string(i);
    std::uint64_t generation = 0;
    ASSERT_EQ(cache.Find(qid, generation), nullptr) << qid;
    cache.Offer(qid, EntryOf("list of " + qid), generation);
    const auto found = cache.Find(qid, generation);
    ASSERT_NE(found, nullptr) << qid;
    EXPECT_EQ(found->xml, "list of " + qid);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < offered; ++i) {
    std::uint64_t generation = 0;
    const auto found = cache.Find("q" + std::to_string(i), generation);
    if (found) {
      ++kept;
      EXPECT_EQ(found->xml, "list of q" + std::to_string(i));
    }
  }
  // Full, and no fuller: each new list put out one old one (every shard got well over its
  // share of the questions).
  EXPECT_EQ(kept, ListCache::kMaxEntries);

  // Offering again a question that is kept replaces its list without putting out another.
  std::uint64_t generation = 0;
  const std::string last = "q" + std::to_string(offered - 1);
  cache.Find(last, generation);
  cache.Offer(last, EntryOf("newer list"), generation);
  EXPECT_EQ(cache.Find(last, generation)->xml, "newer list");

  // A list read before a commit (an older generation) is not kept once the commit dropped it.
  const std::string qid = "posted-to";
  cache.Find(qid, generation);
  const std::uint64_t before = generation;
  cache.Drop(qid);
  cache.Offer(qid, EntryOf("stale list"), before);
  EXPECT_EQ(cache.Find(qid, generation), nullptr);
}
