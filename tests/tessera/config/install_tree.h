// A temporary install tree (bin, conf, dat) whose bin/ is the working directory while a test
// runs, as the service's own folder is, so that "../conf" and "../dat" resolve inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class Install_Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kx-tree-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* sub : {"bin", "conf", "dat"}) std::filesystem::create_directories(root_ / sub);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "bin");
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(root_);
  }

  // Writes a file below the tree's root, creating its folders.
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  std::filesystem::path root_;

 private:
  std::filesystem::path old_dir_;
};
