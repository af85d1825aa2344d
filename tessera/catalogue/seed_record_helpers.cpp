// The record helpers of SeedFileListLoader.
#include "common/config/config_reader.h"
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "common/record_name.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Moves a file in place of any file at `to`, copying across file systems.
bool move_replacing(const std::string& from, const std::string& to, int& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  if (error != EXDEV) return false;
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  // The source is removed only after the whole copy succeeded. If the removal fails, the result is
  // false although `to` already holds the new content.
  if (!ec) std::filesystem::remove(from, ec);
  error = ec.value();
  return !ec;
}

}  // namespace

std::string SeedFileListLoader::sysfile_folder() {
  return SeedHostApp::instance().get_string("system.file.path", "../sysfile/");
}

std::string SeedFileListLoader::make_sysfile_path(const std::string& name, const std::string& folder) {
  return record_file_path(folder, name);
}

std::string SeedFileListLoader::record_path(const std::string& media_path, const char* ext, const std::string& folder) {
  return media_record_path(folder, media_path, ext);
}

Media_Record_Paths SeedFileListLoader::record_paths(const std::string& media_path, const std::string& folder) {
  return media_record_paths(folder, media_path);
}

// The last character picks the unit: "10K" gives 10 × 1024 = 10240, while "512" has no unit
// letter, so all of it is the number. Text without leading digits counts as 0. atoi yields an int,
// so the number before the unit must fit one.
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

// Takes YYYYMMDD, optionally followed by a space and HHMM, as local time and returns seconds since
// the epoch. Text that is too short, or whose year, month or day reads as zero, gives 0.
std::int64_t SeedFileListLoader::parse_time(const std::string& text) {
  if (text.size() < 8) return 0;
  const int year = std::atoi(text.substr(0, 4).c_str());
  const int month = std::atoi(text.substr(4, 2).c_str());
  const int day = std::atoi(text.substr(6, 2).c_str());
  if (year == 0 || month == 0 || day == 0) {
    KX_LOG_WARN(class_logger(), "invalid time string: " << text);
    return 0;
  }
  // Without a time part the day stands for its noon.
  int hour = 12;
  int minute = 0;
  if (text.size() >= 13 && text[8] == ' ') {
    hour = std::atoi(text.substr(9, 2).c_str());
    minute = std::atoi(text.substr(11, 2).c_str());
  }
  std::tm t{};
  // tm counts years from 1900 and months from 0, so year 2000, month 3 become 100 and 2. mktime
  // carries values beyond their range over: month 13 becomes January of the next year.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 0;
  // The fields are read as standard time, in summer too.
  t.tm_isdst = 0;
  return static_cast<std::int64_t>(std::mktime(&t));
}

bool SeedFileListLoader::write_dir_index(const std::string& dir, int mid) {
  KX_LOG_DEBUG(class_logger(), "dir_full is:" << dir);
  if (dir.empty() || dir.back() != '/') {
    KX_LOG_WARN(class_logger(), "dir_full is:" << dir << ",last char is not '/',error!");
    return false;
  }
  // The slash is cut off, so the record of "/data/films/" is named after "/data/films".
  const std::string record = record_path(dir.substr(0, dir.size() - 1), ".idx", sysfile_folder());
  const std::string text = std::string(SeedFileInfo::kIndexHeader) + "\nmid=" + std::to_string(mid) + "\n";
  if (write_file_atomically(record, text, Durability::deferred) != Atomic_Write_Result::ok) {
    KX_LOG_WARN(class_logger(), "can not open seed index file '" << record << "' in write mode.and errno is:" << errno);
    return false;
  }
  return true;
}

// Tries to write an index for each directory, even one that is not there: mid=1 marks a directory
// that was found, mid=0 one that was not, and read_dir_index accepts only the first. A failed
// write is logged and the loop goes on, so the result is true in either case.
bool SeedFileListLoader::write_dir_indexes(const std::vector<std::string>& dirs) {
  for (std::string dir : dirs) {
    KX_LOG_DEBUG(class_logger(), "try to write dir inx file,dir is:" << dir << "' ...");
    if (dir.empty() || dir.back() != '/') dir += '/';
    int mid = 0;
    if (is_directory(dir)) {
      KX_LOG_DEBUG(class_logger(), dir << ":FindFirstFile success:");
      mid = 1;
    } else {
      KX_LOG_WARN(class_logger(), dir << ":FindFirstFile error:" << errno);
    }
    if (!write_dir_index(dir, mid)) KX_LOG_WARN(class_logger(), "create dir:" << dir << " index file error");
  }
  return true;
}

// The media file goes first, and its records follow only once it has moved. The target keeps just
// the file name, so a file of that name already in the timeout folder is replaced.
bool SeedFileListLoader::move_to_timeout_dir(const std::string& path) {
  if (path.empty()) return false;
  std::string target = SeedHostApp::instance().get_timeout_file_dir();
  if (target.empty()) return false;
  if (target.back() != '/') target += '/';
  target += get_file_name(path);
  int error = 0;
  if (!move_replacing(path, target, error)) {
    KX_LOG_WARN(class_logger(), "failed to remove file '" << path << "', errno=" << error);
    // The records stay with the file that stayed: moved away, it would be hashed at every scan.
    return false;
  }
  const std::string folder = sysfile_folder();
  // Both names are taken before either record moves: the second follows the first.
  const std::string index = record_path(path, ".idx", folder);
  const std::string qcid = record_path(path, ".qcid", folder);
  // The result rests on the media file alone: a record that does not exist or cannot be moved is
  // passed over. The .conf file lies beside the media file, not in the record folder.
  move_replacing(index, target + ".idx", error);
  move_replacing(qcid, target + ".qcid", error);
  move_replacing(path + ".conf", target + ".conf", error);
  return true;
}

bool SeedFileListLoader::read_dir_index(const std::string& record_path) {
  ConfigReader record;
  if (!record.load(record_path)) {
    KX_LOG_DEBUG(class_logger(), "failed to load seedfile index '" << record_path << "'.");
    return false;
  }
  // A record without a mid entry reads as 0 and is refused like one written for an absent
  // directory.
  const int mid = record.get_int("mid", 0);
  if (mid > 0) return true;
  KX_LOG_DEBUG(class_logger(), "mid of seedfile index '" << record_path << "' is:" << mid);
  return false;
}

bool SeedFileListLoader::check_md5(const std::string& path) {
  // A file with an .idx or .qcid beside it passes without its .md5 being read or its content
  // hashed.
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
  // Hashing a large file takes long, so the callback lets a stop request end it early. That
  // returns false too, but without a warning, since the file was not found to differ.
  if (!FileUtil::calc_file_md5(path, actual, actual_length, [] { return stop_requested(); })) {
    if (!stop_requested()) KX_LOG_WARN(class_logger(), "failed to calc md5sum from file " << path);
    return false;
  }
  if (std::memcmp(expected, actual, sizeof actual) != 0) {
    KX_LOG_WARN(class_logger(), "readed md5sum(" << text << ") different from calculated md5sum for file " << path);
    return false;
  }
  KX_LOG_INFO(class_logger(), "successfully verify md5sum of file " << path << " is [" << text << "]!");
  return true;
}
