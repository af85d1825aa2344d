// What the advert query listener needs of the catalogue: a published file found by its CID,
// with the four adverts the operator set for it.
#pragma once

#include "tessera/core/id_helpers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct Published_File {
  std::array<std::uint8_t, id_size> cid{};
  // Each may be empty: the listener then sends the operator's default advert of that kind.
  std::string buf_adv;      // shown while the player buffers
  std::string pause_adv;    // shown while it is paused
  std::string running_adv;  // the running (marquee) text
  std::string text_adv;     // the text link
};

class Published_File_Lookup {
 public:
  virtual ~Published_File_Lookup() = default;
  // The published file with this CID; none when no published file has it. Called on the
  // event-loop thread, the only thread on which the catalogue changes.
  virtual std::optional<Published_File> find_published_by_cid(const std::uint8_t cid[id_size]) const = 0;
};
