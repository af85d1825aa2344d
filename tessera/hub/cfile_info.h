// CFileInfo: a file that the outside transfer program reports as sent, queued from the transfer
// listener to the transfer hand-off thread by value.
#pragma once

#include "tessera/core/id_helpers.h"

#include <cstdint>
#include <string>

struct CFileInfo {
  std::string address;
  std::uint16_t port = 0;
  std::uint8_t cid[id_size] = {};
  std::uint8_t gcid[id_size] = {};
  std::uint64_t file_size = 0;
};
