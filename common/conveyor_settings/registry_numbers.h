// The numbers of a file in the registry import format (ACE_Registry_ImpExp) as they are written.
// The importer turns "key"=dword:<hex> and key=#<decimal> into integers however the text goes
// on: "dword:1f91x" reads as 0x1f91, "#500x" as 500, nine hexadecimal digits lose the first.
// Reading the written text lets a reader take only whole numbers of their form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

class Registry_Numbers {
 public:
  // Reads the lines of file that set numbers, as the importer reads them: "[Section]" opens a
  // section, "key"=dword:<text> and key=#<text> set a number, a later line of the same key
  // replaces it (a text then unsets it). Section and key names match in any letter case, as
  // every reader of conveyor's files finds them, so "Port" after "port" replaces it too. False
  // when the file cannot be read.
  bool read(const std::string& file);

  // What section/key was last set to as a number: its value when the text after "dword:" is one
  // to eight hexadecimal digits, or the text after '#' a whole decimal number of 32 bits (a
  // negative one wraps, as the importer reads it); else none. written() tells a key set to a
  // number that is not whole from one never set.
  std::optional<std::uint32_t> value(const std::string& section, const std::string& key) const;
  bool written(const std::string& section, const std::string& key) const;

 private:
  struct Written {
    bool dword;        // "dword:" form; else '#'
    std::string text;  // after "dword:" or '#', trailing blanks dropped
  };
  std::map<std::pair<std::string, std::string>, Written> numbers_;  // by section and key, lower-cased
};

