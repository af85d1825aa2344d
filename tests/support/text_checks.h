// Checks of what programs leave behind: lines of a log in order, counts of a text, the files
// of a folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

// Whether the parts occur in `text` in this order, each after the end of the one before.
inline ::testing::AssertionResult in_order(const std::string& text, std::initializer_list<std::string> parts) {
  std::string::size_type at = 0;
  for (const std::string& part : parts) {
    std::string::size_type found = text.find(part, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "no \"" << part << "\" in order in:\n" << text;
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

// How often `part` occurs in `text` (without overlaps).
inline int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The names of the files in `folder`, sorted, without the sanitizer reports of sanitizer builds.
inline std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".sanitizer") == std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kxtest
