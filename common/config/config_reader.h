// ConfigReader: the key=value settings-file engine shared by the publish service, the console
// and relocator.
//
// File format: one setting a line, "key=value". A line whose very first byte is '#' is a
// comment; a line without '=' is ignored; the key is the text before the first '=', the value
// the rest of the line (it may hold '='); the space character (only) is trimmed from both ends
// of each. CR LF and LF line ends are both read; LF is written. Keys are kept sorted and looked
// up in ASCII case-insensitive order (`less_nocase`). When a key is repeated in exactly the same
// case, the first line wins; keys that differ only in case are both kept, and a lookup then
// prefers the entry whose key matches exactly, else the first of them in the table.
//
// Not thread-safe: a shared instance needs its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ConfigReader {
 public:
  // What differs between the programs that link the engine.
  struct Profile {
    // Longest line read, line end excluded: a longer line is skipped whole (with a WARN), never
    // split, since a split piece would read as a cut value. Far above any setting; the console
    // stores all its publish directories on one line.
    std::size_t max_line;
    // The naming constructor loads the file at once.
    bool load_on_construct;
    // Failures of load are logged at WARN by the logger "ConfigReader".
    bool log_load_failures;
  };
  static constexpr std::size_t k_max_line = 1 << 20;
  static constexpr Profile publish_service{k_max_line, false, true};
  static constexpr Profile console{k_max_line, true, false};
  static constexpr Profile relocator{k_max_line, true, false};

  using Entry = std::pair<std::string, std::string>;

  explicit ConfigReader(const Profile& profile = publish_service);
  explicit ConfigReader(std::string file_name, const Profile& profile = publish_service);

  // Reads the file (the given name replaces the stored one first). False, keeping the table as
  // it was, when the name is empty or the file cannot be opened or read. Lines that are no
  // settings never make it fail. After a failure other than a missing file, saves to the
  // stored name are refused until a load succeeds: the file exists, and writing the table over
  // it would lose what it holds.

  bool load();
  bool load(std::string file_name);
  // Takes the settings from text in a settings file's format, as load would read them from a
  // file holding it (for a file just written from that text). The stored name stays.
  void load_text(std::string_view text);

  // Writes "## DO NOT MODIFY!!" and then every entry in table order, through a temporary file
  // in the same folder that is renamed over the target. False, leaving the old file untouched,
  // when any step fails, or when the stored name's file exists but could not be loaded (see
  // load). A given name is used for this write only.
  bool save() const;
  bool save(const std::string& file_name) const;

  // The stored value; `default_value` ("" when null) when the key is null or absent.
  std::string get_string(std::string_view key, std::string_view default_value = {}) const;
  std::string get_string(const char* key, const char* default_value = nullptr) const;
  // The value converted as atoi does (leading white space, optional sign, digits; 0 without
  // digits; clamped to the int range); `default_value` when the key is null or absent.
  int get_int(std::string_view key, int default_value) const;
  int get_int(const char* key, int default_value) const;
  // The same for 64-bit values (file times, sizes); clamped to the int64 range.
  std::int64_t get_int64(std::string_view key, std::int64_t default_value) const;

  // Replaces the value of the key (found case-insensitively; the stored key keeps its case) or
  // inserts the pair in order. Refused (false) for a null key or value, for a key holding '=',
  // and for a key or value holding a line break: saved, such a pair would read back as other
  // settings.
  bool set_string(std::string_view key, std::string_view value);
  bool set_string(const char* key, const char* value);
  bool set_int(std::string_view key, int value);

  const std::string& file_name() const { return file_name_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The stored name's file exists but the last load could not read it.
  bool save_refused() const { return unreadable_; }

 private:
  bool read_file(std::vector<Entry>& table);
  const Entry* find(std::string_view key) const;
  static void parse_line(std::string_view line, std::vector<Entry>& table);
  // One whole line (without its LF): parsed, or skipped with a WARN when longer than the limit.
  void take_line(std::string& line, std::size_t line_number, bool overlong, std::vector<Entry>& table) const;
  static void insert(std::vector<Entry>& table, std::string key, std::string value);

  Profile profile_;
  std::string file_name_;
  std::vector<Entry> entries_;
  bool unreadable_ = false;
};

// Appends to `pieces` every maximal run of `text` holding none of `delimiters`; empty pieces
// never appear. The console stores its '|'-joined lists with these two.
void split_string(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces);

// The elements with `separator` between each two; empty elements stay.
std::string join_strings(const std::vector<std::string>& items, std::string_view separator);
