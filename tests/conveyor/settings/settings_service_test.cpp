// The settings service: where it takes the settings file from, and what stops it.
#include "conveyor/settings/settings_service.h"

#include "conveyor/settings/settings.h"
#include "tests/support/captured_ace_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Calls init with a C style argument vector. The words are taken by value because argv points into
// their writable buffers, which have to live until init returns. The closing null is not counted
// in argc, and there is no program name: the first word is already an option.
int init_with(Settings_Service& service, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return service.init(static_cast<int>(words.size()), argv.data());
}

}  // namespace

TEST(Settings_Service, TakesTheSettingsFileFromTheServiceListElseTheDefault) {
  kxtest::Temp_Dir dir("kx-settings-service");
  const std::string list = dir.file("dt_services.conf");
  const std::string settings = dir.file("mine.conf");
  std::ofstream(list) << "[Settings_Service]\r\n\"conf\"=\"" << settings << "\"\r\n";
  std::ofstream(settings) << "[P2P_Server]\n\"port\"=dword:00002000\n";
  {
    kxtest::Captured_Ace_Log log;
    Settings_Service service;
    EXPECT_EQ(init_with(service, {"--config", list}), 0);
    EXPECT_EQ(service.settings_file(), settings);
    // The value is hexadecimal: 0x2000 is 8192, which differs from the default 8080 and so proves
    // that mine.conf was read.
    EXPECT_EQ(Settings::instance().port, 0x2000);
    EXPECT_EQ(service.fini(), 0);
    EXPECT_EQ(Settings::instance().port, 8080) << "fini deletes the settings";
    EXPECT_NE(log.text().find("Settings_Service::init\n"), std::string::npos);
    EXPECT_NE(log.text().find("init settings\n"), std::string::npos);
  }

  // A list without the section, and a list that is missing: the default file, and warnings.
  std::ofstream(list, std::ios::trunc) << "[Logger_Service]\n\"conf\"=\"x\"\n";
  // Both cases must give the same result: init succeeds, because a service list that cannot be
  // used is worth a warning but does not stop the service.
  for (const std::string& file : {list, dir.file("absent.conf")}) {
    kxtest::Captured_Ace_Log log;
    Settings_Service service;
    EXPECT_EQ(init_with(service, {"-f", file}), 0);
    EXPECT_EQ(service.settings_file(), "../conf/settings.conf");
    EXPECT_NE(log.text().find("load config failed.\n"), std::string::npos) << log.text();
    service.fini();
  }
}

TEST(Settings_Service, OnlyABadArgumentVectorStopsIt) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"-f"}, "-f requires an argument\n"},
      {{"--config"}, "-f requires an argument\n"},
      {{"-x", "y"}, "parse error\n"},
  };
  // The long option without its value is reported under the short name, since both are one option.
  // Init fails in each case, so there is no fini to call.
  for (auto& c : cases) {
    kxtest::Captured_Ace_Log log;
    Settings_Service service;
    EXPECT_EQ(init_with(service, c.words), -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("parse argv failed.\n"), std::string::npos) << log.text();
  }
  // A long name is kept whole.
  const std::string long_name = "/nonexistent/" + std::string(400, 'n') + ".conf";
  kxtest::Captured_Ace_Log log;
  Settings_Service service;
  // The name has 418 characters (13 + 400 + 5) and the file does not exist. Init still returns 0,
  // and comparing the whole string shows that nothing was cut off.
  EXPECT_EQ(init_with(service, {"-f", long_name}), 0);
  EXPECT_EQ(service.service_list(), long_name);
  service.fini();
}
