// Reading the statistics files back as another SQLite connection would, and a clock and time
// zone the tests set.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace stattest {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query on the file (no column names), or nothing while the file cannot be read
// (missing, locked, no such table).
std::optional<Rows> query(const std::string& file, const std::string& sql);
// Runs statements on the file; false on any error.
bool exec(const std::string& file, const std::string& sql);

// Sets the process's time zone (TZ) for local-time conversions.
void set_time_zone(const char* tz);
// Sets it on construction: the first member of a fixture, so the times its other members
// compute are already local to it.
struct Time_Zone {
  explicit Time_Zone(const char* tz) { set_time_zone(tz); }
};
// Seconds since 1970 of a local date and time.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace stattest
