// The monitor endpoint as the publish service listens on it and the console dials it: one
// reading of seedhost.conf for both, the port by the strict rule.
#include "common/config/monitor_endpoint.h"

#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole value must be plain digits between 1 and 65535; a sign, trailing text, 0 or 65536
// gives the default. A missing line is normal and stays silent, whereas a line with an empty value
// is a mistake and warns.
TEST(MonitorEndpoint, PortIsAWholeNumberInRangeElse7352WithOneWarning) {
  const struct {
    const char* line;
    std::uint16_t port;
    bool warned;
  } rows[] = {
      {"", 7352, false},
      {"seedhost.monitor.port=7353", 7353, false},
      {"seedhost.monitor.port= 7354 ", 7354, false},  // the file trims blanks around a value
      {"seedhost.monitor.port=65535", 65535, false},
      {"seedhost.monitor.port=7355 # test", 7352, true},  // atoi would give 7355
      {"seedhost.monitor.port=+7356", 7352, true},
      {"seedhost.monitor.port=0", 7352, true},
      {"seedhost.monitor.port=65536", 7352, true},
      {"seedhost.monitor.port=", 7352, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // Captured anew for each row, so a warning from one row is not counted in the next.
    kxtest::Captured_Log log("Monitor_Endpoint");
    ConfigReader settings;
    settings.load_text(std::string(row.line) + "\n");
    EXPECT_EQ(Monitor_Endpoint::read(settings).port, row.port);
    // Read a second time on purpose: the port must be the same, and the count below must not grow.
    EXPECT_EQ(Monitor_Endpoint::read(settings).port, row.port);
    std::size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == log4cplus::WARN_LOG_LEVEL ? 1 : 0;
    EXPECT_EQ(warnings, row.warned ? 1u : 0u) << "one warning, however often it is read";
  }
}

TEST(MonitorEndpoint, ListenAddressAndTheAddressThatIsDialled) {
  const struct {
    const char* line;
    const char* bind_ip;
    const char* dial_ip;
    bool warned;
  } rows[] = {
      {"", "127.0.0.1", "127.0.0.1", false},
      {"seedhost.monitor.bind.ip=127.0.0.2", "127.0.0.2", "127.0.0.2", false},
      {"seedhost.monitor.bind.ip=10.1.2.3", "10.1.2.3", "10.1.2.3", false},
      {"seedhost.monitor.bind.ip=0.0.0.0", "0.0.0.0", "127.0.0.1", false},
      {"seedhost.monitor.bind.ip=", "127.0.0.1", "127.0.0.1", true},
      {"seedhost.monitor.bind.ip=monitor.example.net", "127.0.0.1", "127.0.0.1", true},
      {"seedhost.monitor.bind.ip=127.1", "127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    kxtest::Captured_Log log("Monitor_Endpoint");
    ConfigReader settings;
    settings.load_text(std::string(row.line) + "\n");
    const Monitor_Endpoint endpoint = Monitor_Endpoint::read(settings);
    EXPECT_EQ(endpoint.bind_ip, row.bind_ip);
    EXPECT_EQ(endpoint.dial_ip(), row.dial_ip);
    EXPECT_EQ(log.has(log4cplus::WARN_LOG_LEVEL, "seedhost.monitor.bind.ip"), row.warned);
  }
}

}  // namespace
