// A temporary install tree (bin, conf, dat) whose bin/ is the working directory while a test
// runs, as the service's own folder is, so that "../conf" and "../dat" resolve inside it.
#pragma once

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class Install_Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<kxtest::Temp_Dir>("kx-tree");
    root_ = tree_->path();
    for (const char* sub : {"bin", "conf", "dat"}) std::filesystem::create_directories(root_ / sub);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "bin");
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    tree_.reset();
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
  std::unique_ptr<kxtest::Temp_Dir> tree_;
  std::filesystem::path old_dir_;
};
