// What the advert query listener needs of the catalogue: a published file found by its CID,
// with the four adverts the operator set for it.
#pragma once

#include "tessera/core/id_helpers.h"

#include <algorithm>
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

// The lookup over the seed-file catalogue: `Catalogue::find_published_by_cid(cid)` gives
// the catalogue's entry of a published file (with `cid` and the four advert texts `buf_adv`,
// `pause_adv`, `running_adv`, `text_adv`), or null. The entry is copied: the answer must not
// hold on to a record that the catalogue may drop.
template <class Catalogue>
class Catalogue_File_Lookup final : public Published_File_Lookup {
 public:
  explicit Catalogue_File_Lookup(Catalogue& catalogue) : catalogue_(catalogue) {}

  std::optional<Published_File> find_published_by_cid(const std::uint8_t cid[id_size]) const override {
    const auto* entry = catalogue_.find_published_by_cid(cid);
    if (entry == nullptr) return std::nullopt;
    Published_File file;
    std::copy_n(entry->cid.begin(), id_size, file.cid.begin());
    file.buf_adv = entry->buf_adv();
    file.pause_adv = entry->pause_adv();
    file.running_adv = entry->running_adv();
    file.text_adv = entry->text_adv();
    return file;
  }

 private:
  Catalogue& catalogue_;
};
