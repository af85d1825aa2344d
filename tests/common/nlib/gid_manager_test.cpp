/*
 * Checks the table of fixed gids and the GID_Manager, which ties each gid to one name. The manager
 * is a single instance that keeps its registrations from one test to the next, so the tests add
 * names of their own and do not assume which new number comes first.
 */
#include "common/nlib/gid_manager.h"

#include "common/nlib/gid_table.h"

#include <gtest/gtest.h>

namespace {

using NLib::GID_Manager;

TEST(GID_Table, NamesAndNumbersAfterRegistration) {
  NLib::register_fixed_gids();
  NLib::register_fixed_gids();  // a second call changes nothing
  const struct {
    NLib::GID gid;
    const char* name;
  } expected[] = {
      {101, "RSE::complete"},
      {102, "RSE::io_error"},
      {111, "DE::objects_not_empty"},
      {0, "main_facade"},
      {1, "startup"},
      {2, "shutdown"},
      {3, "gcid_query_result"},
      {4, "bcid_insert_result"},
      {201, "Shub_Proxy"},
      {202, "File_Object_Database_Proxy"},
      {211, "Publisher_Mediaitor"},
  };
  // Must hold before the loop, which reads both tables with the same index and so also fixes their
  // order.
  ASSERT_EQ(NLib::fixed_gids.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(NLib::fixed_gids[i].gid, expected[i].gid) << i;
    EXPECT_EQ(GID_Manager::instance().name_of(expected[i].gid), expected[i].name);
  }
  EXPECT_EQ(NLib::RSE::complete, 101);
  EXPECT_EQ(NLib::DE::objects_not_empty, 111);
  EXPECT_EQ(NLib::GIDS::publisher_mediaitor, 211);
  for (NLib::GID unnamed : {7, -1, 999}) EXPECT_EQ(GID_Manager::instance().name_of(unnamed), "");
}

TEST(GID_Manager, NewGidsCountFromAThousandAndSkipTakenNumbers) {
  GID_Manager& m = GID_Manager::instance();
  const NLib::GID first = m.new_gid("test.first");
  // Only a lower bound, since earlier calls in the process may have used up numbers.
  EXPECT_GE(first, 1000);
  // Occupies the next number in line: if first is 1000, 1001 is now taken and second has to be
  // 1002.
  m.register_gid(first + 1, "test.fixed.above");
  const NLib::GID second = m.new_gid("test.second");
  EXPECT_EQ(second, first + 2);
  EXPECT_EQ(m.name_of(first), "test.first");
  EXPECT_EQ(m.name_of(second), "test.second");
}

TEST(GID_ManagerDeathTest, EachGidAndEachNameOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each call below reuses just one half of this pair, so each one trips a different check.
  GID_Manager::instance().register_gid(5000, "test.once");
  EXPECT_DEATH(GID_Manager::instance().register_gid(5001, "test.once"), "string_gid_map_.find");
  EXPECT_DEATH(GID_Manager::instance().register_gid(5000, "test.other"), "gid_string_map_.find");
}

}  // namespace
