#include "common/avg_speed_stat.h"
#include "common/recently_counter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A unit-aligned moment of the controlled clock (ms).
constexpr std::int64_t t0 = 1'700'000'000'000;

struct Query {
  std::uint32_t units;
  std::int64_t now;
  std::uint32_t want;
};

}  // namespace

TEST(SlidingWindows, NewObjectsAnswerZero) {
  RecentlyCounter counter;
  AvgSpeedStat speed;
  for (std::uint32_t n : {0u, 1u, 5u, 9u}) {
    EXPECT_EQ(counter.sum_recent_counter(n, t0), 0u);
    EXPECT_EQ(speed.get_avg_speed(n, t0), 0u);
  }
}

TEST(SlidingWindows, UnitModes) {
  struct Case {
    std::uint32_t mode, unit_ms;
  } cases[] = {{0, 1000}, {1, 60000}, {7, 1000}, {2, 1000}};
  for (const auto& c : cases) {
    RecentlyCounter counter(c.mode);
    AvgSpeedStat speed(c.mode);
    EXPECT_EQ(counter.get_unit_ms(), c.unit_ms) << c.mode;
    EXPECT_EQ(speed.get_unit_ms(), c.unit_ms) << c.mode;
    counter.set_unit_mode(1);
    counter.set_unit_mode(c.mode);
    EXPECT_EQ(counter.get_unit_ms(), c.unit_ms) << c.mode;
  }
}

// Counts 1, 2, 4, 8 in four consecutive one-second units, the last at t0 + 3100.
TEST(RecentlyCounter, SumsTheUnitsThatFallInsideTheWindow) {
  RecentlyCounter counter;
  counter.add(1, t0 + 100);
  counter.add(2, t0 + 1100);
  counter.add(4, t0 + 2100);
  counter.add(3, t0 + 3100);
  counter.add(5, t0 + 3900);  // same unit as the previous record
  const Query queries[] = {
      {1, t0 + 3950, 8},   {2, t0 + 3950, 12},  {5, t0 + 3950, 15},
      {9, t0 + 3950, 15},  // more than five units count as five
      {1, t0 + 4500, 0},   // the newest unit has passed
      {2, t0 + 4500, 8},   {5, t0 + 4500, 15},
      {3, t0 + 6950, 0},   // three units since the latest record leave nothing of three
      {5, t0 + 6950, 12},  // ...and two of five: the newest slot and the one before
      {5, t0 + 3800, 0},   // before the latest record
      {5, t0 + 3900 + 5001, 0},
  };
  for (const auto& q : queries) {
    EXPECT_EQ(counter.sum_recent_counter(q.units, q.now), q.want)
        << "n=" << q.units << " now=t0+" << q.now - t0;
  }
}

TEST(RecentlyCounter, AGapEmptiesSkippedUnitsAndANegativeCounterCountsAsItIs) {
  RecentlyCounter counter;
  counter.add(100, t0);
  counter.add(10, t0 + 2000);  // unit t0+1000 had nothing
  EXPECT_EQ(counter.sum_recent_counter(2, t0 + 2000), 10u);
  EXPECT_EQ(counter.sum_recent_counter(3, t0 + 2000), 110u);
  counter.add(-3, t0 + 3000);
  EXPECT_EQ(counter.sum_recent_counter(2, t0 + 3000), 7u);
  counter.add(1, t0 + 60000);  // far beyond five units: all older slots are gone
  EXPECT_EQ(counter.sum_recent_counter(5, t0 + 60000), 1u);
}

TEST(RecentlyCounter, MinuteUnits) {
  RecentlyCounter counter(1);
  counter.add(2, t0);
  counter.add(3, t0 + 60000);
  EXPECT_EQ(counter.sum_recent_counter(2, t0 + 61000), 5u);
  EXPECT_EQ(counter.sum_recent_counter(1, t0 + 61000), 3u);
  EXPECT_EQ(counter.sum_recent_counter(2, t0 + 121000), 3u);
}

TEST(AvgSpeedStat, OneSlotFromTheStartOfItsUnitCountsAWholeUnit) {
  AvgSpeedStat speed;
  speed.add_bytes(1024, t0);
  EXPECT_EQ(speed.get_avg_speed(1, t0 + 500), 1u);
  AvgSpeedStat minutes(1);
  minutes.add_bytes(60 * 1024, t0);
  EXPECT_EQ(minutes.get_avg_speed(1, t0 + 500), 1u);
}

// Slot A: 10240 bytes at t0. Slot B: 10240 bytes at t0 + 1200.
TEST(AvgSpeedStat, ElapsedTimeFollowsTheSlotsWalked) {
  AvgSpeedStat speed;
  speed.add_bytes(10240, t0);
  speed.add_bytes(10240, t0 + 1200);
  const Query queries[] = {
      // B up to its latest record (200 ms) and A's whole unit: 20480 B in 1.2 s
      {2, t0 + 1300, 16},
      // B alone, from its start to the end of its unit: 10240 B in 0.8 s
      {1, t0 + 1300, 12},
      // one unit later: that unit (1 s) and B from its start (0.8 s)
      {2, t0 + 2300, 5},
      {1, t0 + 2300, 0},
      // B's 200 ms, A's unit and three empty slots of a whole unit each: 20480 B in 4.2 s
      {5, t0 + 1300, 4},
      {9, t0 + 1300, 4},
      {2, t0 + 1100, 0},   // before B's latest record
      {2, t0 + 1200 + 2001, 0},
  };
  for (const auto& q : queries) {
    EXPECT_EQ(speed.get_avg_speed(q.units, q.now), q.want)
        << "n=" << q.units << " now=t0+" << q.now - t0;
  }
}

TEST(AvgSpeedStat, RecordsInOneUnitAddUp) {
  AvgSpeedStat speed;
  speed.add_bytes(1024, t0 + 500);
  speed.add_bytes(1024, t0 + 900);
  // 2048 bytes from the first record to the end of the unit (500 ms): 4 KiB/s
  EXPECT_EQ(speed.get_avg_speed(1, t0 + 950), 4u);
}
