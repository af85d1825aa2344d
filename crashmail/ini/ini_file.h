// The crash reporter's settings file ("CrashMail.ini"): sections of key=value lines. Section and
// key names compare without regard to case; setting a key changes its line in place or adds it
// at the end of its section, and every other line (other sections, comments) is kept as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crashmail {

class Ini_File {
 public:
  // Reads the file; false when it cannot be read (then the content is empty).
  bool load(const std::string& path);

  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  std::string get_string(const std::string& section, const std::string& key, const std::string& fallback) const;
  // A present key reads as its leading decimal number (0 when there is none).
  long long get_int(const std::string& section, const std::string& key, long long fallback) const;
  void set(const std::string& section, const std::string& key, const std::string& value);

  // Writes through a temporary file in the same folder that is then renamed over the file.
  bool save(const std::string& path) const;

 private:
  // Index of the section's header line, or npos.
  std::size_t find_section(const std::string& section) const;
  std::vector<std::string> lines_;
};

// The mkstemp() template of a temporary file beside path: ".kxtmp.<process id>.XXXXXX", the
// name every writer of the system gives its temporaries, so that a cleaner of the folder (the
// package's purge) tells them from the operator's own files.
std::string temporary_template(const std::string& path);

// Case-insensitive comparison of ASCII names.
bool same_name(const std::string& a, const std::string& b);

}  // namespace crashmail
