// Pins the process's time zone (TZ) for a scope and restores the old setting afterwards, for
// tests of local-time texts.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace kxtest {

class Time_Zone {
 public:
  explicit Time_Zone(const char* zone) {
    const char* old = ::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Time_Zone() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  Time_Zone(const Time_Zone&) = delete;
  Time_Zone& operator=(const Time_Zone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace kxtest
