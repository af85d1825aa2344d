// Loads an application's main settings from a temporary file holding the given text.
#pragma once

#include "tessera/core/seed_host_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace result_channel_test {

inline void load_settings(SeedHostApp& app, const std::string& text) {
  std::string path = std::filesystem::temp_directory_path() / ("kx-channel-" + std::to_string(::getpid()) + ".conf");
  std::ofstream(path) << "# test\n" << text;
  app.set_config_file_name(path.c_str());
  ASSERT_TRUE(app.load_conf());
  std::filesystem::remove(path);
}

}  // namespace result_channel_test
