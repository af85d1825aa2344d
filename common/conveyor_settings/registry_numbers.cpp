/*
 * Keeps, for a section and key, the text of the number last written there, and judges that text
 * only when value() is asked. read() goes through the file line by line under the current section;
 * written() and value() look up the same lower-cased pair, so written() can be true where value()
 * gives none.
 */
#include "common/conveyor_settings/registry_numbers.h"

#include "common/setting_number.h"
#include "common/text_helpers.h"

#include <fstream>
#include <limits>
#include <string_view>

namespace {

// The file is read in binary mode, so a line that ends in CR LF still carries its CR here.
std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool Registry_Numbers::read(const std::string& file) {
  numbers_.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = without_trailing_blanks(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const std::size_t end = text.rfind(']');
      // "[P2P_Server]" has its ']' at 11, so 10 characters are taken from position 1; without a
      // ']' the whole rest of the line is the name.
      section = to_lower_ascii(text.substr(1, end == std::string_view::npos || end == 0 ? text.size() - 1 : end - 1));
      continue;
    }
    std::string key;
    std::string_view value;
    if (text.front() == '"') {
      // "key"=value: the key's closing quote is the one right before '='.
      const std::size_t end = text.find("\"=", 1);
      if (end == std::string_view::npos) continue;
      key = to_lower_ascii(text.substr(1, end - 1));
      value = text.substr(end + 2);
      constexpr std::string_view dword = "dword:";
      if (value.substr(0, dword.size()) == dword) {
        numbers_[{section, key}] = Written{true, std::string(value.substr(dword.size()))};
        continue;
      }
    } else {
      // The older form: key=#decimal.
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      key = to_lower_ascii(text.substr(0, equals));
      value = text.substr(equals + 1);
      if (!value.empty() && value.front() == '#') {
        numbers_[{section, key}] = Written{false, std::string(value.substr(1))};
        continue;
      }
    }
    // The key now has a value that is not a number: "port"=dword:50 followed by "port"="x" leaves
    // no number for port.
    numbers_.erase({section, key});
  }
  return true;
}

bool Registry_Numbers::written(const std::string& section, const std::string& key) const {
  return numbers_.count({to_lower_ascii(section), to_lower_ascii(key)}) != 0;
}

std::optional<std::uint32_t> Registry_Numbers::value(const std::string& section, const std::string& key) const {
  const auto at = numbers_.find({to_lower_ascii(section), to_lower_ascii(key)});
  if (at == numbers_.end()) return std::nullopt;
  const Written& w = at->second;
  if (w.dword) return parse_setting_dword(w.text);
  // "#-1" is within these bounds, and the cast below makes it 4294967295.
  const auto number = parse_setting_number(w.text, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::uint32_t>::max());
  if (!number) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

