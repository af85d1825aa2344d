// An advert configuration from the console, as the result channel carries it to the service
// thread: the default adverts, or the adverts of the files that its items name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Advert_Config_Item {
  bool is_dir = false;  // the item names a directory: every path below it matches
  std::string path;
};

struct Advert_Config_Request {
  std::uint8_t m_is_default = 0;  // not 0: the four texts become the default adverts
  std::vector<Advert_Config_Item> items;
  std::string buffer_adv;
  std::string pause_adv;
  std::string running_adv;
  std::string text_adv;

  // Whether a file's path is named by an item: a directory item by a prefix, a file item by the
  // whole path; plain byte comparisons, case-sensitive.
  bool matches(const std::string& path) const;
};
