// The text form of the registry files: one "key=value" a line, '#' comment lines, LF or CR LF
// line ends. Values escape '\' as "\\" and line breaks as "\n" and "\r", so that any UTF-8 text
// survives a round trip; keys are lower-case words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

namespace svc {

class Key_Value_File {
 public:
  // Replaces the content with the parsed text. False with a reason naming the line when a
  // line has no '=', an empty or repeated key.
  bool parse(const std::string& text, std::string& error);

  // The file text: the header as a comment line, then the keys in sorted order.
  std::string format(const std::string& header) const;

  void set(const std::string& key, const std::string& value);
  void set_number(const std::string& key, uint32_t value);
  bool has(const std::string& key) const;

  // The value of a key that must be there.
  bool get_text(const std::string& key, std::string& value, std::string& error) const;

  // A decimal number without sign (blanks around it allowed) of at most 32 bits.
  bool get_number(const std::string& key, uint32_t& value, std::string& error) const;

  // False with a reason when a key outside the list is present (a typing mistake in a
  // hand-edited file is then reported rather than ignored).
  bool check_keys(std::initializer_list<const char*> known, std::string& error) const;

 private:
  std::map<std::string, std::string> values_;
};

// Reads a whole file of at most max_size bytes. False with errno in err (EFBIG when larger).
bool read_small_file(const std::string& path, size_t max_size, std::string& text, int& err);

}  // namespace svc
