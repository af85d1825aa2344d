/*
 * Turns settings text into a table sorted by case-insensitive key, answers lookups from it and
 * writes it back to disk. Files and in-memory text are both cut into lines that pass through
 * take_line, parse_line and insert into a fresh table, which replaces entries_ only once it is
 * complete, so a failed load keeps the old settings. Lookups and changes share equal_keys, a
 * binary search that depends on the sort order. read_file records in unreadable_ that a file
 * exists but could not be read, and save refuses the stored name while that holds.
 */
#include "common/config/config_reader.h"

#include "platform/files/atomic_file.h"
#include "platform/logging/log.h"
#include "common/text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

log4cplus::Logger& config_reader_logger() {
  static log4cplus::Logger instance = kxlog::get("ConfigReader");
  return instance;
}

struct File_Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string_view trim_blanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Opens a regular file for reading; anything else fails with errno set. Opening without
// blocking keeps a FIFO in a settings path (for instance beside a media file) from holding the
// reader, and the lock of whoever called it, until some writer appears.
std::FILE* open_settings_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check is made on the open descriptor, not on the name, so it concerns the very file that
  // will be read. A directory gives EISDIR, a FIFO or device EINVAL; read_file therefore counts
  // them as existing but unreadable.
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (error != 0) {
    ::close(fd);
    // close may change errno, and read_file decides by it whether saving stays allowed.
    errno = error;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The range of entries whose key equals `key` case-insensitively.
template <typename Table>
auto equal_keys(Table& table, std::string_view key) {
  // For an absent key the range is empty and marks the place where the key belongs, so insert and
  // set_string can use its end as the insertion point without breaking the order.
  auto first = std::lower_bound(table.begin(), table.end(), key,
                                [](const auto& e, std::string_view k) { return less_nocase(e.first, k); });
  auto last = first;
  while (last != table.end() && compare_nocase(last->first, key) == 0) ++last;
  return std::make_pair(first, last);
}

// atoi's rules without its undefined overflow: the result saturates at the int range.
int parse_int(std::string_view text) {
  return static_cast<int>(std::clamp<std::int64_t>(parse_leading_int64(text), INT_MIN, INT_MAX));
}

}  // namespace

ConfigReader::ConfigReader(const Profile& profile) : profile_(profile) {}

ConfigReader::ConfigReader(std::string file_name, const Profile& profile)
    : profile_(profile), file_name_(std::move(file_name)) {
  // The result is dropped here; save_refused() still tells the caller about a file that exists but
  // could not be read.
  if (profile_.load_on_construct) load();
}

bool ConfigReader::load(std::string file_name) {
  // The new name stays even when the load fails, so a later save() without a name goes to it.
  file_name_ = std::move(file_name);
  return load();
}

bool ConfigReader::load() {
  if (file_name_.empty()) {
    if (profile_.log_load_failures) KX_LOG_WARN(config_reader_logger(), "Configuration file name not specified!");
    return false;
  }
  std::vector<Entry> table;
  if (!read_file(table)) return false;
  entries_ = std::move(table);
  unreadable_ = false;
  return true;
}

bool ConfigReader::read_file(std::vector<Entry>& table) {
  std::unique_ptr<std::FILE, File_Closer> file(open_settings_file(file_name_));
  if (!file) {
    int error = errno;
    // A missing file leaves saving allowed, since there is nothing to overwrite.
    unreadable_ = error != ENOENT;
    if (profile_.log_load_failures) {
      KX_LOG_WARN(config_reader_logger(), "open  (r) :" << file_name_ << " error,error:" << error);
    }
    return false;
  }
  // Whole lines up to the profile's limit; a line ends at LF, and a CR right before it belongs
  // to the line end.
  std::string line;
  std::size_t line_number = 0;
  bool overlong = false;
  // A line longer than 8191 bytes arrives in several chunks, gathered in `line` until one ends
  // with LF.
  char chunk[8192];
  bool at_end = false;
  while (!at_end) {
    if (std::fgets(chunk, sizeof chunk, file.get()) == nullptr) {
      at_end = true;
      // Nothing is pending, so the file ended right after a line end. Otherwise the last line
      // lacks its LF and is still handled below.
      if (line.empty() && !overlong) break;
    } else {
      std::size_t n = std::strlen(chunk);
      // fgets stops after LF; a NUL byte in the file cuts the chunk, which only shortens a line.
      const bool ends_line = n > 0 && chunk[n - 1] == '\n';
      if (!overlong) {
        // The 2 extra bytes leave room for CR and LF, so a line of exactly max_line bytes is kept.
        // Beyond that the gathered text is released and further chunks are dropped up to the LF,
        // which bounds memory and keeps the line count right.
        if (line.size() + n > profile_.max_line + 2) {
          overlong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(chunk, n);
        }
      }
      if (!ends_line) continue;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    take_line(line, ++line_number, overlong, table);
    line.clear();
    overlong = false;
  }
  // A read error midway is no shorter settings file.
  if (std::ferror(file.get())) {
    int error = errno;
    unreadable_ = true;
    if (profile_.log_load_failures) {
      KX_LOG_WARN(config_reader_logger(), "read  (r) :" << file_name_ << " error,error:" << error);
    }
    return false;
  }
  return true;
}

void ConfigReader::take_line(std::string& line, std::size_t line_number, bool overlong,
                             std::vector<Entry>& table) const {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The size test catches lines that slipped through the reader's 2-byte margin, and it is the
  // sole limit for load_text, which passes overlong as false.
  if (overlong || line.size() > profile_.max_line) {
    KX_LOG_WARN(config_reader_logger(), "line " << line_number << " of " << file_name_ << " is longer than " << profile_.max_line
                                  << " bytes, skipped");
  } else {
    parse_line(line, table);
  }
}

void ConfigReader::load_text(std::string_view text) {
  std::vector<Entry> table;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line(text.substr(0, end));
    take_line(line, ++line_number, false, table);
    // Steps over the LF as well; the minimum covers a last line without one, where end + 1 would
    // pass the end of the text.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  entries_ = std::move(table);
}

void ConfigReader::parse_line(std::string_view line, std::vector<Entry>& table) {
  // Tested before trimming, so " #a=1" with a leading space is no comment but a setting with the
  // key "#a".
  if (line.empty() || line.front() == '#') return;
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  if (line.back() == '\n') line.remove_suffix(1);
  // " a = b=c " gives the key "a" and the value "b=c".
  insert(table, std::string(trim_blanks(line.substr(0, equals))),
         std::string(trim_blanks(line.substr(equals + 1))));
}

void ConfigReader::insert(std::vector<Entry>& table, std::string key, std::string value) {
  auto [first, last] = equal_keys(table, key);
  // The first line of a repeated key wins; a key differing only in case is a separate entry.
  if (std::any_of(first, last, [&](const Entry& e) { return e.first == key; })) return;
  // Placing it after its case variants keeps them in file order. The lines Port=1, port=2, Port=3
  // leave Port=1 and port=2, and a lookup of PORT then gives 1.
  table.emplace(last, std::move(key), std::move(value));
}

const ConfigReader::Entry* ConfigReader::find(std::string_view key) const {
  auto [first, last] = equal_keys(entries_, key);
  if (first == last) return nullptr;
  auto exact = std::find_if(first, last, [&](const Entry& e) { return e.first == key; });
  // The pointer leads into entries_ and holds only until the table is changed or reloaded.
  return exact != last ? &*exact : &*first;
}

std::string ConfigReader::get_string(std::string_view key, std::string_view default_value) const {
  const Entry* entry = find(key);
  return entry != nullptr ? entry->second : std::string(default_value);
}

std::string ConfigReader::get_string(const char* key, const char* default_value) const {
  // A string_view must not be built from a null pointer, so both nulls are settled before the
  // other overload is called.
  std::string_view fallback = default_value != nullptr ? std::string_view(default_value) : std::string_view();
  if (key == nullptr) return std::string(fallback);
  return get_string(std::string_view(key), fallback);
}

int ConfigReader::get_int(std::string_view key, int default_value) const {
  const Entry* entry = find(key);
  return entry != nullptr ? parse_int(entry->second) : default_value;
}

std::int64_t ConfigReader::get_int64(std::string_view key, std::int64_t default_value) const {
  const Entry* entry = find(key);
  return entry != nullptr ? parse_leading_int64(entry->second) : default_value;
}

int ConfigReader::get_int(const char* key, int default_value) const {
  return key != nullptr ? get_int(std::string_view(key), default_value) : default_value;
}

bool ConfigReader::set_string(std::string_view key, std::string_view value) {
  if (key.find('=') != std::string_view::npos || holds_line_break(key) || holds_line_break(value)) {
    KX_LOG_WARN(config_reader_logger(), "setting refused, its key or value would break the file: " << key);
    return false;
  }
  auto [first, last] = equal_keys(entries_, key);
  if (first == last) {
    entries_.emplace(last, std::string(key), std::string(value));
    return true;
  }
  auto exact = std::find_if(first, last, [&](const Entry& e) { return e.first == key; });
  (exact != last ? exact : first)->second.assign(value);
  return true;
}

bool ConfigReader::set_string(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return false;
  return set_string(std::string_view(key), std::string_view(value));
}

bool ConfigReader::set_int(std::string_view key, int value) { return set_string(key, std::to_string(value)); }

bool ConfigReader::save() const { return save(file_name_); }

bool ConfigReader::save(const std::string& file_name) const {
  if (file_name.empty()) return false;
  // Only the stored name is refused; the table can still be written under another name.
  if (unreadable_ && file_name == file_name_) {
    KX_LOG_ERROR(config_reader_logger(), "save of " << file_name << " refused: the file exists but could not be read");
    return false;
  }
  // The leading '#' makes the next load skip this line as a comment.
  std::string text = "## DO NOT MODIFY!!\n";
  for (const Entry& e : entries_) {
    text.append(e.first).append(1, '=').append(e.second).append(1, '\n');
  }

  // Readers in other processes see the old file or the new one, never a part.
  std::string temp_name = temporary_template(file_name);
  // mkstemp writes the final name into temp_name, which the rename and the unlink below rely on.
  int fd = ::mkstemp(temp_name.data());
  if (fd < 0) {
    KX_LOG_WARN(config_reader_logger(), "open  (w) :" << file_name << " error,error:" << errno);
    return false;
  }
  struct stat old_file;
  // mkstemp creates the file for its owner alone, and the rename would carry that mode to the
  // target; so the old file's permission bits are taken over, or 0644 for a new file.
  mode_t mode = ::stat(file_name.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
  // The data is flushed to disk before the rename, so that a crash cannot leave the target name on
  // a file whose content was never stored.
  bool written = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  int error = errno;
  // close can report a late write error. Its code is taken only when all earlier steps succeeded,
  // so the log names the first failure.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temp_name.c_str(), file_name.c_str()) == 0) return true;
  if (written) error = errno;
  ::unlink(temp_name.c_str());
  KX_LOG_WARN(config_reader_logger(), "write  (w) :" << file_name << " error,error:" << error);
  return false;
}

void split_string(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces) {
  std::vector<std::string> found;
  split_tokens(text, delimiters, found);
  // Pieces are appended after what the caller's vector already holds.
  pieces.insert(pieces.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

std::string join_strings(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // "a", "" and "b" joined with "|" give "a||b", which split_string would read back as just "a"
    // and "b".
    if (i > 0) joined.append(separator);
    joined.append(items[i]);
  }
  return joined;
}
