/*
 * Checks which port is taken from a conveyor settings file, and how the outcome of reading it is
 * reported. Each case writes a file into a temporary folder of its own, loads it through
 * Conveyor_Settings_File, then compares the port and the import state. The second test runs the
 * shared spelling table and asks Registry_Numbers about the same files, so the two readers cannot
 * drift apart.
 */
#include "common/conveyor_settings/conveyor_settings_file.h"

#include "common/conveyor_settings/registry_numbers.h"
#include "platform/logging/log.h"
#include "tests/common/conveyor_settings/port_spellings.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Import = Conveyor_Settings_File::Import;

TEST(ConveyorSettingsFile, ReadsThePortAsConveyorDoes) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    // The result of load(), which is separate from the import state: a well-formed file without
    // the P2P_Server section gives -1 although its import is done.
    int load;
    std::uint16_t port;
    Import state;
    // An empty string means that the log is not checked, not that it must be empty.
    const char* logged;  // a line of the reader's logger, or ""
  };
  // The dword digits are hexadecimal: 00002328 is 9000, and 00011170 is 70000, which is above
  // 65535 and so leaves the default 8080. A malformed line anywhere fails the whole import, even
  // after a good port line.
  const Case cases[] = {
      {"dword form", "; c\n[P2P_Server]\n\"port\"=dword:00002328\n", 0, 9000, Import::done, "import config complete."},
      {"older line form", "[P2P_Server]\nport=#9000\n", 0, 9000, Import::done, ""},
      {"CR LF", "[P2P_Server]\r\n\"port\"=dword:00000050\r\n", 0, 80, Import::done, ""},
      {"port 0 taken", "[P2P_Server]\n\"port\"=dword:00000000\n", 0, 0, Import::done, ""},
      {"too large", "[P2P_Server]\n\"port\"=dword:00011170\n", 0, 8080, Import::done, "invalid port setting."},
      {"trailing garbage after dword", "[P2P_Server]\n\"port\"=dword:1f91x\n", 0, 8080, Import::done,
       "invalid port setting."},
      {"trailing garbage after #", "[P2P_Server]\nport=#9000x\n", 0, 8080, Import::done, "invalid port setting."},
      {"text value ignored", "[P2P_Server]\n\"port\"=\"9000\"\n", 0, 8080, Import::done, ""},
      {"no port key", "[P2P_Server]\n\"max_connections\"=dword:00000190\n", 0, 8080, Import::done, ""},
      {"no section", "[Stats]\n\"session_stat\"=dword:00000001\n", -1, 8080, Import::done,
       "Can't open P2P_Server section."},
      {"malformed section line", "[P2P_Server]\n\"port\"=dword:00002328\n[Stats\n", -1, 8080, Import::failed,
       "load failed. file="},
      {"no file", nullptr, -1, 8080, Import::missing, "load failed. file="},
  };
  for (const Case& c : cases) {
    kxtest::Temp_Dir dir("conveyor-settings");
    const std::string file = dir.file("settings.conf");
    if (c.content != nullptr) std::ofstream(file, std::ios::binary) << c.content;
    kxtest::Captured_Log log("ConveyorSettingsTest");
    Conveyor_Settings_File settings(kxlog::get("ConveyorSettingsTest"));
    EXPECT_EQ(settings.load(file), c.load) << c.what;
    EXPECT_EQ(settings.port(), c.port) << c.what;
    EXPECT_EQ(settings.import_state(), c.state) << c.what;
    if (*c.logged != '\0') {
      bool found = false;
      for (const auto& line : log.lines()) found = found || line.text.find(c.logged) != std::string::npos;
      EXPECT_TRUE(found) << c.what << ": " << c.logged;
    }
  }
}

// Section and key in any letter case, a later line of one key replacing an earlier: the reader
// that the console and wallpass share, and the strict number reader that every reader consults.
TEST(ConveyorSettingsFile, PortSpelledInAnyCase) {
  for (const kxtest::Port_Spelling& c : kxtest::port_spellings) {
    SCOPED_TRACE(c.what);
    kxtest::Temp_Dir dir("conveyor-settings");
    const std::string file = dir.file("settings.conf");
    std::ofstream(file, std::ios::binary) << c.content;
    Conveyor_Settings_File settings(kxlog::get("ConveyorSettingsTest"));
    // The result is not looked at here; the port and the state below carry the check.
    settings.load(file);
    EXPECT_EQ(settings.port(), c.port);
    EXPECT_EQ(settings.import_state(), c.imports ? Import::done : Import::failed);
    // A refused file has no numbers to compare, so the strict reader is asked only about files
    // that import.
    if (!c.imports) continue;
    Registry_Numbers numbers;
    ASSERT_TRUE(numbers.read(file));
    for (const auto& [section, key] : {std::pair{"P2P_Server", "port"}, std::pair{"p2p_SERVER", "PORT"}}) {
      const std::optional<std::uint32_t> value = numbers.value(section, key);
      // Registry_Numbers hands back the bare number, if there is one, so the range check and the
      // default are applied here. 65536 becomes 8080 this way.
      EXPECT_EQ(value && *value <= 65535 ? *value : 8080u, c.port) << section << "/" << key;
    }
  }
}

}  // namespace
