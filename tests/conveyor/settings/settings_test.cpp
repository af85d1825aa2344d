// Settings read from generated files: every range at its edges, the flags, the two line forms,
// values of the wrong kind, missing sections and files, and what the ACE log says.
#include "conveyor/settings/settings.h"

#include "tests/common/conveyor_settings/port_spellings.h"
#include "tests/support/captured_ace_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>

namespace {

// Everything a test needs to know about one load: the settings after it, what it logged, and its
// return value. A refused value shows in the log and in the kept default, not in the result, so
// most tests look at all three.
struct Loaded {
  Settings settings;
  std::string ace_log;
  int result;
};

// Writes the text to a settings file of its own and loads it into a new Settings object, so no
// value carries over from one case to the next. The file is written in binary mode so that line
// ends such as CR LF reach the reader unchanged.
Loaded load_text(const std::string& text) {
  kxtest::Temp_Dir dir("kx-settings");
  std::string file = dir.file("settings.conf");
  std::ofstream(file, std::ios::binary) << text;
  Loaded loaded;
  // The capture starts before the load and its text is taken before the function returns, so
  // ace_log holds the lines of this load alone.
  kxtest::Captured_Ace_Log log;
  loaded.settings.set_file_name(file);
  loaded.result = loaded.settings.load();
  loaded.ace_log = log.text();
  return loaded;
}

// Makes one line in the quoted hexadecimal form, padded to eight digits: port 65536 becomes
// "port"=dword:00010000. Eight is also the longest form the reader accepts, as the nine digit case
// further down shows.
std::string dword(const std::string& key, unsigned long value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lx", value);
  return "\"" + key + "\"=dword:" + hex + "\n";
}

using Getter = std::function<long long(const Settings&)>;

// A number key with its allowed range. Low and high are both inclusive and are given as written in
// the file. The field may hold another scale: unit is the factor between the two, so block_size 8
// is expected in the settings as 8 * 32768 = 262144.
struct Bounded {
  const char* section;
  const char* key;
  unsigned long low;
  unsigned long high;
  Getter get;
  long long unit;
};

// Used by two tests, the one for the range edges and the one for letter case. A key added here is
// covered by both. The getters return long long, so that fields of different integer types can be
// compared in the same way.
const Bounded bounded_keys[] = {
    {"P2P_Server", "port", 0, 65535, [](const Settings& s) { return s.port; }, 1},
    {"P2P_Server", "max_connections", 100, 4000, [](const Settings& s) { return s.max_connections; }, 1},
    {"P2P_Server", "max_connections_per_source", 1, 4000,
     [](const Settings& s) { return s.max_connections_per_source; }, 1},
    {"P2P_Server", "low_speed_threshold", 5120, 20480, [](const Settings& s) { return s.low_speed_threshold; }, 1},
    {"P2P_Server", "high_data_threshold", 10485760, 104857600,
     [](const Settings& s) { return s.high_data_threshold; }, 1},
    {"P2P_Server", "long_time_threshold", 60000, 1200000, [](const Settings& s) { return s.long_time_threshold; }, 1},
    {"P2P_Server", "low_speed_decision_time", 5000, 60000,
     [](const Settings& s) { return s.low_speed_decision_time; }, 1},
    {"P2P_Server", "max_request_length", 65536, 67108864, [](const Settings& s) { return s.max_request_length; }, 1},
    {"File_System", "block_size", 1, 8, [](const Settings& s) { return s.block_size; }, 32768},
    {"File_System", "block_count", 4000, 16000, [](const Settings& s) { return s.block_count; }, 1},
    {"File_System", "io_count", 20, 2000, [](const Settings& s) { return s.io_count; }, 1},
    {"File_System", "elimination_percents", 5, 50, [](const Settings& s) { return s.elimination_percents; }, 1},
    {"Hubs", "ping_port", 1, 65535, [](const Settings& s) { return s.ping_port; }, 1},
    {"Hubs", "probe_port", 1, 65535, [](const Settings& s) { return s.probe_port; }, 1},
    {"Hubs", "rera_port", 1, 65535, [](const Settings& s) { return s.rera_port; }, 1},
};

}  // namespace

TEST(Settings, EveryBoundedKeyTakesItsBoundsAndReportsWhatLiesOutside) {
  const Settings defaults;
  for (const Bounded& b : bounded_keys) {
    // Read from an object that has loaded nothing, so the test follows the defaults in the code
    // and does not repeat them.
    const long long fallback = b.get(defaults);
    struct Try {
      unsigned long value;
      bool taken;
    };
    // The edges and their neighbours. For max_connections these are 100 and 4000, which are taken,
    // and 4001 and 99, which are refused.
    std::vector<Try> tries = {{b.low, true}, {b.high, true}, {b.high + 1, false}};
    // With a low bound of 0, as for port, there is no smaller unsigned value: 0 - 1 would wrap to
    // the largest one and test the upper side again.
    if (b.low > 0) tries.push_back({b.low - 1, false});
    for (const Try& t : tries) {
      SCOPED_TRACE(std::string(b.key) + "=" + std::to_string(t.value));
      Loaded loaded = load_text("[" + std::string(b.section) + "]\n" + dword(b.key, t.value));
      // A value outside its range does not make the load fail; only that key falls back.
      EXPECT_EQ(loaded.result, 0);
      const std::string message = "invalid " + std::string(b.key) + " setting.\n";
      if (t.taken) {
        // The file's number is scaled before the comparison. A taken value must also leave no
        // complaint about its key in the log.
        EXPECT_EQ(b.get(loaded.settings), static_cast<long long>(t.value) * b.unit);
        EXPECT_EQ(loaded.ace_log.find(message), std::string::npos) << loaded.ace_log;
      } else {
        EXPECT_EQ(b.get(loaded.settings), fallback);
        EXPECT_NE(loaded.ace_log.find(message), std::string::npos) << loaded.ace_log;
      }
    }
  }
}

TEST(Settings, DefaultsAreThoseOfTheShippedFile) {
  Settings defaults;
  std::ifstream shipped(std::string(KX_SOURCE_DIR) + "/conveyor/conf/settings.conf", std::ios::binary);
  // The shipped text goes through the same loader as the generated ones, so a value there that is
  // out of range or malformed shows up in the log checks at the end.
  Loaded loaded = load_text(std::string(std::istreambuf_iterator<char>(shipped), {}));
  ASSERT_EQ(loaded.result, 0);
  const Settings& s = loaded.settings;
  // These values are written out on purpose. The loops below only prove that file and code agree,
  // and would still pass if both were changed together.
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.max_connections, 400u);
  EXPECT_EQ(s.max_connections_per_source, 100u);
  EXPECT_EQ(s.block_size, 131072u);
  EXPECT_EQ(s.max_upload_speed, Settings::no_upload_limit);
  EXPECT_FALSE(s.dual_line || s.cut_slow || s.cut_high || s.cut_long || s.session_stat);
  // The fields are compared through pointers to members, in one loop for each field type, because
  // a braced list in a range for needs elements of a single type. A new setting has to join the
  // list of its own type.
  for (auto field : {&Settings::port, &Settings::ping_port, &Settings::probe_port, &Settings::rera_port})
    EXPECT_EQ(s.*field, defaults.*field);
  for (auto field : {&Settings::max_connections, &Settings::max_connections_per_source, &Settings::low_speed_threshold, &Settings::high_data_threshold,
                     &Settings::long_time_threshold, &Settings::low_speed_decision_time, &Settings::block_size,
                     &Settings::block_count, &Settings::io_count, &Settings::elimination_percents})
    EXPECT_EQ(s.*field, defaults.*field);
  for (auto field : {&Settings::ping_hub, &Settings::ping_hub_telecom, &Settings::ping_hub_netcom,
                     &Settings::probe_host, &Settings::rera_hub, &Settings::rera_hub_telecom, &Settings::rera_hub_netcom})
    EXPECT_EQ(s.*field, defaults.*field);
  EXPECT_EQ(loaded.ace_log.find("invalid"), std::string::npos) << loaded.ace_log;
  EXPECT_EQ(loaded.ace_log.find("Can't open"), std::string::npos) << loaded.ace_log;
}

// A flag is on for any number except 0, which is why 5, 2, 3 and 7 are used beside 1. For the
// upload limit 0 has a meaning of its own: no limit.
TEST(Settings, FlagsAndTheUploadLimit) {
  Loaded on = load_text("[P2P_Server]\n" + dword("dual_line", 5) + dword("cut_slow", 1) + dword("cut_high", 2) +
                        dword("cut_long", 3) + dword("max_upload_speed", 1) + "[Stats]\n" + dword("session_stat", 7));
  EXPECT_TRUE(on.settings.dual_line && on.settings.cut_slow && on.settings.cut_high && on.settings.cut_long);
  EXPECT_TRUE(on.settings.session_stat);
  EXPECT_EQ(on.settings.max_upload_speed, 1);
  for (const char* line : {"dual line enabled.\n", "cut slow speed enabled.\n", "cut high data enabled.\n",
                           "cut long time enabled.\n", "max_upload_speed_ setting.\n", "session stat enabled.\n"})
    EXPECT_NE(on.ace_log.find(line), std::string::npos) << line;

  Loaded off = load_text("[P2P_Server]\n" + dword("dual_line", 0) + dword("max_upload_speed", 0) + "[Stats]\n" +
                         dword("session_stat", 0));
  EXPECT_FALSE(off.settings.dual_line);
  EXPECT_FALSE(off.settings.session_stat);
  EXPECT_EQ(off.settings.max_upload_speed, Settings::no_upload_limit);
  // Zero is a valid setting and the quiet one: neither a flag that is off nor an upload without
  // limit writes a line to the log.
  EXPECT_EQ(off.ace_log.find("enabled"), std::string::npos) << off.ace_log;
  EXPECT_EQ(off.ace_log.find("max_upload_speed_"), std::string::npos) << off.ace_log;
}

// One file mixes good and bad lines, so it also shows that a line which is passed over or refused
// does not disturb the ones after it.
TEST(Settings, LineFormsAndValuesOfTheWrongKind) {
  // The older "key=#decimal" form; CR LF line ends; a quoted text where a number belongs is
  // passed over silently; a negative number is outside every range.
  Loaded loaded = load_text(
      "[P2P_Server]\r\nport=#9090\r\n\"max_connections\"=\"500\"\r\nlow_speed_threshold=#-5\r\n"
      "; comment\r\n[File_System]\r\n\"block_count\"=dword:00001388\r\n[Hubs]\r\n\"ping_hub\"=\"hub.example\"\r\n"
      "\"probe_host\"=\"\"\r\n\"rera_hub\"=dword:00000001\r\n");
  EXPECT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.settings.port, 9090);
  // The quoted 500 would be within the range, but it is text. The default 400 stays, and the check
  // further down makes sure that the log does not mention the key.
  EXPECT_EQ(loaded.settings.max_connections, 400u);
  // -5 does have the form of a number, so unlike the quoted text it is reported as invalid when
  // the default 10240 is kept.
  EXPECT_EQ(loaded.settings.low_speed_threshold, 10240u);
  // Hexadecimal 1388 is 5000 in decimal, inside the range from 4000 to 16000.
  EXPECT_EQ(loaded.settings.block_count, 5000u);
  EXPECT_EQ(loaded.settings.ping_hub, "hub.example");
  EXPECT_EQ(loaded.settings.probe_host, Settings().probe_host);
  // The reverse of the quoted number: a number where a host name belongs leaves the default in
  // place, again without a line in the log.
  EXPECT_EQ(loaded.settings.rera_hub, Settings().rera_hub);
  EXPECT_NE(loaded.ace_log.find("invalid low_speed_threshold setting.\n"), std::string::npos);
  EXPECT_NE(loaded.ace_log.find("invalid probe_host setting.\n"), std::string::npos);
  EXPECT_EQ(loaded.ace_log.find("max_connections"), std::string::npos) << loaded.ace_log;
  EXPECT_EQ(loaded.ace_log.find("rera_hub"), std::string::npos) << loaded.ace_log;
}

// A number is taken only when its text is a whole number of its form; anything else keeps the
// default and is reported with the key, flags and the upload limit included.
TEST(Settings, NumbersThatAreNotWholeKeepTheDefaultAndNameTheKey) {
  // The bad port lines spell 1f91, which is 8081, one above the default 8080. A reader that took
  // the leading digits and ignored the rest would give 8081 and be noticed. When a key is
  // repeated, the last line decides: a bad line followed by 1f92 gives 8082 with no report, while
  // 1f92 followed by a quoted text gives the default. Leading zeros do not mean octal: #0500 is
  // 500.
  struct Case {
    const char* lines;
    Getter get;
    // Flags are compared as 0 or 1, and the upload limit with its no-limit constant, so one
    // numeric field serves all rows.
    long long expected;
    const char* reported;  // the key named on the ACE log; none: nothing is reported
  } cases[] = {
      {"\"port\"=dword:1f91x\n", [](const Settings& s) { return s.port; }, 8080, "port"},
      {"\"port\"=dword:\n", [](const Settings& s) { return s.port; }, 8080, "port"},
      {"\"port\"=dword:000001f91\n", [](const Settings& s) { return s.port; }, 8080, "port"},  // nine digits
      {"\"port\"=dword: 1f91\n", [](const Settings& s) { return s.port; }, 8080, "port"},
      {"\"port\"=dword:0x1f91\n", [](const Settings& s) { return s.port; }, 8080, "port"},
      {"\"port\"=dword:+1f91\n", [](const Settings& s) { return s.port; }, 8080, "port"},
      {"\"port\"=dword:00001F91  \r\n", [](const Settings& s) { return s.port; }, 8081, nullptr},
      {"\"port\"=dword:1f91x\n\"port\"=dword:00001f92\n", [](const Settings& s) { return s.port; }, 8082, nullptr},
      {"\"port\"=dword:00001f92\n\"port\"=\"8083\"\n", [](const Settings& s) { return s.port; }, 8080, nullptr},
      {"max_connections=#500x\n", [](const Settings& s) { return s.max_connections; }, 400, "max_connections"},
      {"max_connections=#\n", [](const Settings& s) { return s.max_connections; }, 400, "max_connections"},
      {"max_connections=# 500\n", [](const Settings& s) { return s.max_connections; }, 400, "max_connections"},
      {"max_connections=#+500\n", [](const Settings& s) { return s.max_connections; }, 400, "max_connections"},
      {"max_connections=#0500\n", [](const Settings& s) { return s.max_connections; }, 500, nullptr},
      {"dual_line=#1x\n", [](const Settings& s) { return s.dual_line; }, 0, "dual_line"},
      {"cut_long=#4294967296\n", [](const Settings& s) { return s.cut_long; }, 0, "cut_long"},
      {"\"max_upload_speed\"=dword:1000z\n", [](const Settings& s) { return s.max_upload_speed; },
       Settings::no_upload_limit, "max_upload_speed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Loaded loaded = load_text(std::string("[P2P_Server]\n") + c.lines);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(c.get(loaded.settings), c.expected);
    if (c.reported) {
      EXPECT_NE(loaded.ace_log.find("invalid " + std::string(c.reported) + " setting.\n"), std::string::npos)
          << loaded.ace_log;
    } else {
      // Looks for the word alone and not for one key, so a complaint about anything in the file
      // fails the case.
      EXPECT_EQ(loaded.ace_log.find("invalid"), std::string::npos) << loaded.ace_log;
    }
  }
}

TEST(Settings, MissingSectionsAndFiles) {
  // A file with a single section still loads with result 0. The value 8 gives 8 * 32768 = 262144,
  // so the section that is there is read although others are absent.
  Loaded only_files = load_text("[File_System]\n" + dword("block_size", 8));
  EXPECT_EQ(only_files.result, 0);
  EXPECT_EQ(only_files.settings.block_size, 262144u);
  EXPECT_NE(only_files.ace_log.find("Can't open P2P_Server section."), std::string::npos);
  EXPECT_NE(only_files.ace_log.find("Can't open Stats section."), std::string::npos);
  EXPECT_EQ(only_files.ace_log.find("Can't open File_System section."), std::string::npos);
  // The Hubs section is the exception: its absence is not logged, unlike that of P2P_Server and
  // Stats.
  EXPECT_EQ(only_files.ace_log.find("Hubs"), std::string::npos) << only_files.ace_log;
  EXPECT_NE(only_files.ace_log.find("import config complete. file="), std::string::npos);

  Settings missing;
  kxtest::Captured_Ace_Log log;
  missing.set_file_name("/nonexistent/settings.conf");
  // Only a file that cannot be read makes the load fail. The object stays usable with its
  // defaults, as the port shows.
  EXPECT_EQ(missing.load(), -1);
  EXPECT_NE(log.text().find("load failed. file=/nonexistent/settings.conf"), std::string::npos) << log.text();
  EXPECT_EQ(missing.port, 8080);
}

// Section and key names match in any letter case, every key of every section (numbers, flags and
// hosts alike), and the port of every spelling is the one the other readers take.
TEST(Settings, NamesMatchInAnyLetterCase) {
  const Settings defaults;
  auto upper = [](std::string text) {
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
  };
  for (const Bounded& b : bounded_keys) {
    SCOPED_TRACE(b.key);
    // Low and high differ from every default, so a key that was not found shows.
    const unsigned long value = b.get(defaults) == static_cast<long long>(b.low) * b.unit ? b.high : b.low;
    Loaded loaded = load_text("[" + upper(b.section) + "]\n" + dword(upper(b.key), value));
    EXPECT_EQ(b.get(loaded.settings), static_cast<long long>(value) * b.unit);
    EXPECT_EQ(loaded.ace_log.find("invalid"), std::string::npos) << loaded.ace_log;
  }
  // Both line forms and section names in lower and upper case appear in one file, to cover the
  // flags and the host, which the table of bounded keys does not hold.
  Loaded flags = load_text("[p2p_server]\nCut_Long=#1\n\"DUAL_LINE\"=dword:00000001\n[STATS]\n" +
                           dword("Session_Stat", 1) + "[hubs]\n\"Ping_Hub\"=\"hub.example\"\n");
  EXPECT_TRUE(flags.settings.cut_long && flags.settings.dual_line && flags.settings.session_stat);
  EXPECT_EQ(flags.settings.ping_hub, "hub.example");
  // The warning uses the name as the code spells it, not as the file does, so this is the text to
  // look for whatever the case in the file.
  EXPECT_EQ(flags.ace_log.find("Can't open P2P_Server"), std::string::npos) << flags.ace_log;
  EXPECT_EQ(flags.ace_log.find("Can't open Stats"), std::string::npos) << flags.ace_log;

  // Each entry of the shared table is a whole file with its expected outcome. The port is checked
  // even when the import is expected to fail with -1, so the entry also fixes which port is in
  // force then.
  for (const kxtest::Port_Spelling& c : kxtest::port_spellings) {
    SCOPED_TRACE(c.what);
    Loaded loaded = load_text(c.content);
    EXPECT_EQ(loaded.result, c.imports ? 0 : -1);
    EXPECT_EQ(loaded.settings.port, c.port);
  }
}
