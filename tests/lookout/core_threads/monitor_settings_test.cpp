/*
 * Runs the settings store against a real monitor.dat in a temporary install tree. The store is one
 * instance for the whole process, so the fixture sets the application paths before a test first
 * asks for it and destroys it at the end. Destroying also saves, so tests change values, destroy
 * the store and then read the file as text. InitDefaultSettings gives a list its default entry
 * when the file has no count for it, and a store that could not be read is not written back.
 */
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A console install tree: bin/ beside dat/.
class MonitorSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree_.path() / "bin");
    fs::create_directories(tree_.path() / "dat");
    init_app_paths((tree_.path() / "bin").string());
  }
  // The tests destroy the store themselves, but a failed ASSERT leaves early and would pass its
  // values on to the next test. Destroying when there is no instance must therefore be harmless.
  // It happens while tree_ still exists, so a last save has a place to go.
  void TearDown() override { CMonitorSettings::destroy(); }

  std::string dat_file() const { return (tree_.path() / "dat" / "monitor.dat").string(); }
  std::string read_dat() const {
    std::ifstream in(dat_file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  kxtest::Temp_Dir tree_{"monitor-settings"};
};

TEST_F(MonitorSettingsTest, FirstStartGetsTheDefaultsAndWritesThemAtShutdown) {
  CMonitorSettings& store = CMonitorSettings::instance();
  // A key that the store does not hold gives back the caller's fallback, as here before any
  // defaults are set.
  EXPECT_EQ(store.get_int("seedhost.cdn.bind.port", 8080), 8080);
  EXPECT_EQ(store.get_string("seedhost.seedfile.ext", ".rm|.rmvb|.wmv"), ".rm|.rmvb|.wmv");
  InitDefaultSettings();
  EXPECT_FALSE(fs::exists(dat_file())) << "defaults reach the file at the next save";
  CMonitorSettings::destroy();

  const std::string saved = read_dat();
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // file begins with the header.
  EXPECT_EQ(saved.rfind("## DO NOT MODIFY!!\n", 0), 0u);
  for (const char* line :
       {"seedhost.authdomain.config.count=1\n", "seedhost.authdomain.config.0.valid=1\n",
        "seedhost.authdomain.config.0.type=1\n", "seedhost.authdomain.config.0.domain=default\n",
        "seedhost.ipfilter.config.count=1\n", "seedhost.ipfilter.config.0.valid=1\n",
        "seedhost.ipfilter.config.0.type=1\n", "seedhost.ipfilter.config.0.beginip=default\n",
        "seedhost.ipfilter.config.0.endip=default\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  }
}

TEST_F(MonitorSettingsTest, NonZeroListCountStays) {
  // The file has Windows line ends. The values must come out without the carriage return, and the
  // store writes plain newlines when it saves.
  std::ofstream(dat_file()) << "seedhost.authdomain.config.count=2\r\n"
                               "seedhost.authdomain.config.0.valid=0\r\n"
                               "seedhost.authdomain.config.0.domain=example.org\r\n"
                               "seedhost.seedfile.dir.list=/srv/a|/srv/b\r\n";
  InitDefaultSettings();
  CMonitorSettings& store = CMonitorSettings::instance();
  // The count stays at 2 although only entry 0 is present and is marked not valid: the defaults
  // look at the count, not at the entries.
  EXPECT_EQ(store.get_int("seedhost.authdomain.config.count", 0), 2);
  EXPECT_EQ(store.get_string("seedhost.authdomain.config.0.domain"), "example.org");
  EXPECT_EQ(store.get_int("seedhost.ipfilter.config.count", 0), 1) << "the other list gets its default";
  CMonitorSettings::destroy();
  EXPECT_NE(read_dat().find("seedhost.seedfile.dir.list=/srv/a|/srv/b\n"), std::string::npos);
}

TEST_F(MonitorSettingsTest, UnreadableStoreIsNeverWritten) {
  // A link to itself makes opening fail, which differs from a missing file: that is a normal first
  // start and may be written.
  ASSERT_EQ(::symlink(dat_file().c_str(), dat_file().c_str()), 0);  // unreadable even for root
  InitDefaultSettings();
  CMonitorSettings& store = CMonitorSettings::instance();
  store.set_string("seedhost.cdn.bind.ip", "10.0.0.1");
  EXPECT_FALSE(store.save());
  CMonitorSettings::destroy();
  // Replacing the path by a new file would have removed the link, so its presence shows that
  // nothing was saved over it.
  EXPECT_TRUE(fs::is_symlink(dat_file()));
}

// Saves on one thread while another reads: each call holds the store's lock.
TEST_F(MonitorSettingsTest, SavesAgainstAReadingThread) {
  CMonitorSettings& store = CMonitorSettings::instance();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      int n = store.get_int("n", 0);
      // Before the first set_int the key is missing and gives the fallback 0; afterwards the
      // values run from 0 to 199.
      EXPECT_GE(n, 0);
      store.get_string("seedhost.seedfile.dir.list");
    }
  });
  for (int i = 0; i < 200; ++i) {
    // The lock covers single calls, not this group, so the reader may see a new n beside the
    // previous list and does not compare the two.
    store.set_int("n", i);
    store.set_string("seedhost.seedfile.dir.list", "/srv/" + std::to_string(i));
    EXPECT_TRUE(store.save());
  }
  stop = true;
  reader.join();
  CMonitorSettings::destroy();
  EXPECT_NE(read_dat().find("n=199\n"), std::string::npos);
}

}  // namespace
