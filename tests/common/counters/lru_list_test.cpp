/*
 * Exercises LRU_List with capacities of two and zero, so that a single further put shows which
 * entry is dropped.
 */
#include "common/lru_list.h"

#include <gtest/gtest.h>

#include <string>

TEST(LRU_List, DropsTheLeastRecentlyUsedEntry) {
  LRU_List<std::string, int> list(2);
  EXPECT_TRUE(list.put("a", 1));
  EXPECT_TRUE(list.put("b", 2));
  ASSERT_NE(list.get("a"), nullptr);  // a becomes the most recent
  EXPECT_TRUE(list.put("c", 3));      // so b goes
  EXPECT_EQ(list.get("b"), nullptr);
  ASSERT_NE(list.get("a"), nullptr);
  EXPECT_EQ(*list.get("c"), 3);
  EXPECT_EQ(list.size(), 2u);
  // The lookups of a, a again and c count as hits and the one of b as a miss; put counts as
  // neither.
  EXPECT_EQ(list.hits(), 3u);
  EXPECT_EQ(list.misses(), 1u);
}

TEST(LRU_List, ReplacingAValueKeepsOneEntryAndRefreshesIt) {
  LRU_List<int, int> list(2);
  list.put(1, 10);
  list.put(2, 20);
  list.put(1, 11);  // 1 is now the most recent
  list.put(3, 30);  // so 2 goes
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.get(2), nullptr);
  EXPECT_EQ(*list.get(1), 11);
  EXPECT_TRUE(list.erase(1));
  EXPECT_FALSE(list.erase(1));
  EXPECT_EQ(list.size(), 1u);
}

TEST(LRU_List, ZeroCapacityHoldsNothing) {
  LRU_List<int, int> list(0);
  // With no room for any entry, put reports failure.
  EXPECT_FALSE(list.put(1, 1));
  EXPECT_EQ(list.size(), 0u);
}
