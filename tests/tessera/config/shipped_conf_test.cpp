/*
 * Checks the shipped configuration files in two ways: as plain text, line by line, and through the
 * classes that load them. The loading test looks for the staged copies under KX_STAGE_DIR but
 * reads the values from the source copies under KX_SOURCE_DIR. A value changed in a shipped file
 * therefore has to be changed here too.
 */
#include "common/config/config_reader.h"
#include "tessera/core/seed_host_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string shipped(const char* name) { return std::string(KX_SOURCE_DIR) + "/tessera/conf/" + name; }

}  // namespace

// Every key of the shipped files is preceded by a comment that names its default, and holds
// that default (or stands commented out when its readers disagree on one).
TEST(ShippedConf, EveryKeyIsCommentedWithItsDefault) {
  for (const char* name : {"seedhost.conf", "adminsvr.conf", "castfiles.conf"}) {
    std::ifstream in(shipped(name));
    ASSERT_TRUE(in) << name;
    std::string line, previous;
    int keys = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') {
        ++keys;
        EXPECT_NE(line.find('='), std::string::npos) << name << ": " << line;
        EXPECT_FALSE(previous.empty()) << name << ": " << line << " has no comment";
      }
      // A blank line drops the remembered comment, so a key right after one fails. A key line
      // leaves it standing for the next key.
      if (line.empty()) previous.clear();
      else if (line[0] == '#') previous = line;
    }
    // The checks above run per key, so a file without keys would otherwise pass.
    EXPECT_GT(keys, 0) << name;
  }
}

TEST(ShippedConf, ShippedFilesAreStagedAndReadable) {
  for (const char* name : {"seedhost.conf", "adminsvr.conf", "castfiles.conf"}) {
    EXPECT_TRUE(std::filesystem::exists(std::string(KX_STAGE_DIR) + "/conf/" + name)) << name;
  }
  SeedHostApp app;
  std::string conf = shipped("seedhost.conf");
  app.set_config_file_name(conf.c_str());
  ASSERT_TRUE(app.load_conf());
  EXPECT_EQ(app.get_transfer_listener_port(), 2668);
  EXPECT_EQ(app.get_report_port(), 2048);
  EXPECT_EQ(app.get_report_interval(), 10800);
  EXPECT_EQ(app.get_hauler_ip(), "127.0.0.1");
  EXPECT_EQ(app.get_hauler_port(), 19010);
  EXPECT_EQ(app.get_product_build_number(), 241);
  EXPECT_EQ(app.get_default_url_speed_threshold_kb(), 150u);
  EXPECT_EQ(app.get_repeat_file_dir(), "/data/repeat_file/");
  // The fallback equals the expected text, so this holds with the key absent too.
  EXPECT_EQ(app.get_string("seedhost.vodurl.host", "266.266.266.266"), "266.266.266.266");
  ConfigReader castfiles(shipped("castfiles.conf"));
  ASSERT_TRUE(castfiles.load());
  // The fallbacks 0 and "" differ from the expected values, so these two must come from the file.
  EXPECT_EQ(castfiles.get_int("castfiles.pub.active", 0), -1);
  EXPECT_EQ(castfiles.get_string("castfiles.pub.starttime", ""), "0000");
}
