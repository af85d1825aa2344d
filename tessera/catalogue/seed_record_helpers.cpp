// The record helpers of SeedFileListLoader.
#include "lookout/core/config_reader.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/common/record_name.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/path_helpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

std::string SeedFileListLoader::make_sysfile_path(const std::string& name, const std::string& folder) {
  return record_file_path(folder, name);
}

std::uint64_t SeedFileListLoader::parse_size(const std::string& text) {
  if (text.empty()) return 0;
  std::uint64_t unit = 0;
  switch (text.back()) {
    case 'B': case 'b': unit = 1; break;
    case 'K': case 'k': unit = 1024; break;
    case 'M': case 'm': unit = 1048576; break;
    case 'G': case 'g': unit = 1073741824; break;
    default: break;
  }
  if (unit == 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::atoi(text.c_str())));
  const std::string number = text.substr(0, text.size() - 1);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::atoi(number.c_str()))) * unit;
}

std::int64_t SeedFileListLoader::parse_time(const std::string& text) {
  if (text.size() < 8) return 0;
  const int year = std::atoi(text.substr(0, 4).c_str());
  const int month = std::atoi(text.substr(4, 2).c_str());
  const int day = std::atoi(text.substr(6, 2).c_str());
  if (year == 0 || month == 0 || day == 0) {
    KX_LOG_WARN(class_logger(), "invalid time string: " << text);
    return 0;
  }
  int hour = 12;
  int minute = 0;
  if (text.size() >= 13 && text[8] == ' ') {
    hour = std::atoi(text.substr(9, 2).c_str());
    minute = std::atoi(text.substr(11, 2).c_str());
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 0;
  t.tm_isdst = 0;
  return static_cast<std::int64_t>(std::mktime(&t));
}

bool SeedFileListLoader::read_dir_index(const std::string& record_path) {
  ConfigReader record;
  if (!record.load(record_path)) {
    KX_LOG_DEBUG(class_logger(), "failed to load seedfile index '" << record_path << "'.");
    return false;
  }
  const int mid = record.get_int("mid", 0);
  if (mid > 0) return true;
  KX_LOG_DEBUG(class_logger(), "mid of seedfile index '" << record_path << "' is:" << mid);
  return false;
}

bool SeedFileListLoader::check_md5(const std::string& path) {
  if (path_exists(path + ".idx", true) || path_exists(path + ".qcid", true)) return true;
  const std::string md5_path = path + ".md5";
  if (!path_exists(md5_path, true)) {
    KX_LOG_WARN(class_logger(), "md5 file of '" << path << "' not found, md5sum check failed.");
    return false;
  }
  std::string text;
  if (!FileUtil::read_md5_file(md5_path, text)) {
    KX_LOG_WARN(class_logger(), "failed to read md5sum from file '" << path << "'.");
    return false;
  }
  std::uint8_t expected[16];
  std::size_t length = sizeof expected;
  if (!hex_to_bytes(text, expected, &length)) {
    KX_LOG_WARN(class_logger(), "md5sum " << text << " is invalid!");
    return false;
  }
  std::uint8_t actual[16];
  std::uint32_t actual_length = sizeof actual;
  if (!FileUtil::calc_file_md5(path, actual, actual_length)) {
    KX_LOG_WARN(class_logger(), "failed to calc md5sum from file " << path);
    return false;
  }
  if (std::memcmp(expected, actual, sizeof actual) != 0) {
    KX_LOG_WARN(class_logger(), "readed md5sum(" << text << ") different from calculated md5sum for file " << path);
    return false;
  }
  KX_LOG_INFO(class_logger(), "successfully verify md5sum of file " << path << " is [" << text << "]!");
  return true;
}
