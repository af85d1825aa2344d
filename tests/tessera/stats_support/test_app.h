// An application object loaded from a main configuration that a test writes into a temporary
// folder of its own; the folder goes with the object.
#pragma once

#include "tessera/core/seed_host_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace stats_test {

// The folder name joins the process id with the running test's suite and name, so test processes
// running side by side keep apart. Two calls with the same `what` in one test give the same path,
// and the second wipes what the first left there. Outside a test there is no test info and "x"
// stands in.
inline std::filesystem::path temp_folder(const std::string& what) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("kx-") + what + "-" + std::to_string(::getpid()) + "-" +
                     (info ? std::string(info->test_suite_name()) + "." + info->name() : "x");
  for (char& c : name) {
    // Parameterized tests carry '/' in their names, which would split the name into nested
    // folders.
    if (c == '/') c = '_';
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class Test_App {
 public:
  using Settings = std::initializer_list<std::pair<const std::string, std::string>>;

  explicit Test_App(Settings settings) : Test_App(std::map<std::string, std::string>(settings)) {}
  explicit Test_App(const std::map<std::string, std::string>& settings) : dir_(temp_folder("stats-app")) {
    const std::filesystem::path conf = dir_ / "seedhost.conf";
    {
      // The inner scope closes the stream, so the settings are on disk before load_conf reads
      // them.
      std::ofstream out(conf);
      for (const auto& [key, value] : settings) out << key << "=" << value << "\n";
    }
    app_ = std::make_unique<SeedHostApp>();
    app_->set_config_file_name(conf.c_str());
    EXPECT_TRUE(app_->load_conf());
  }
  ~Test_App() {
    // The application is destroyed while its folder still exists.
    app_.reset();
    std::filesystem::remove_all(dir_);
  }
  Test_App(const Test_App&) = delete;
  Test_App& operator=(const Test_App&) = delete;

  SeedHostApp& app() { return *app_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<SeedHostApp> app_;
};

}  // namespace stats_test
