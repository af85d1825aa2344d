// The peer id from an injected adapter list.
#include "conveyor/hub/peer_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using conveyor::Network_Adapter;

namespace {

Network_Adapter adapter(const std::string& name, std::vector<unsigned char> mac) {
  // Built from the iterator range, so zero bytes in the address are kept rather than ending the
  // string.
  return {name, std::string(mac.begin(), mac.end())};
}

const Network_Adapter good = adapter("eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
// Differs from good only in the last byte, so the resulting id tells which of the two was picked:
// 5F for this one, 5E for good. The blacklist case lists this one first and expects 5F, which
// shows that list order decides.
const Network_Adapter other = adapter("eth1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F});

}  // namespace

// Passes each list straight to peer_id_from, so neither the installed adapter source nor a stored
// id plays a part. An expected id is the six address bytes as twelve upper-case hex digits
// followed by 0000, or fallback_peer_id when no adapter qualifies.
TEST(PeerId, FromAdapterList) {
  std::vector<Network_Adapter> eleven_unusable(11, adapter("VMware Virtual Ethernet Adapter", {0, 0x50, 0x56, 0xC0, 0, 1}));
  std::vector<Network_Adapter> twelfth = eleven_unusable;
  // The usable adapter stands at position 12, behind eleven unusable ones, and the fallback is
  // expected. With the next list, where it stands at position 11 and is found, this pins the
  // search to the first eleven entries.
  twelfth.push_back(good);
  std::vector<Network_Adapter> eleventh(10, adapter("ppp0 PPP link", {1, 2, 3, 4, 5, 6}));
  eleventh.push_back(good);
  struct Case {
    const char* what;
    std::vector<Network_Adapter> adapters;
    std::string id;
  } cases[] = {
      {"one adapter", {good}, "001A2B3C4D5E0000"},
      {"lower-case hex in, upper-case out", {adapter("eth0", {0xAB, 0xCD, 0xEF, 1, 2, 3})}, "ABCDEF0102030000"},
      {"no adapters", {}, conveyor::fallback_peer_id},
      {"only virtual and dial-up adapters",
       {adapter("VMare Network Adapter", {1, 2, 3, 4, 5, 6}), adapter("Virtual", {1, 2, 3, 4, 5, 7}),
        adapter("WAN (PPP/SLIP) Interface", {1, 2, 3, 4, 5, 8}), adapter("SLIP", {1, 2, 3, 4, 5, 9}),
        adapter("P.P.P over X", {1, 2, 3, 4, 5, 10})},
       conveyor::fallback_peer_id},
      {"first usable one is the 12th", twelfth, conveyor::fallback_peer_id},
      {"first usable one is the 11th", eleventh, "001A2B3C4D5E0000"},
      {"names compare case-sensitively", {adapter("ppp0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})}, "001A2B3C4D5E0000"},
      {"blacklisted addresses first",
       {adapter("a", {0x44, 0x45, 0x53, 0x54, 9, 9}), adapter("b", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        adapter("c", {0, 0, 0, 0, 0, 0}), adapter("d", {0x00, 0x50, 0x56, 0xC0, 7, 7}),
        adapter("e", {0x00, 0xE0, 0x06, 0x09, 0x55, 0x66}), adapter("f", {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50}),
        adapter("g", {0x02, 0x50, 0xF2, 0x3D, 0x00, 0x01}), adapter("h", {0x06, 0x00, 0xAF, 0x09, 0x0C, 0x00}),
        other, good},
       "001A2B3C4D5F0000"},
      {"near a blacklisted address is fine", {adapter("x", {0x00, 0xE0, 0x06, 0x09, 0x55, 0x67})}, "00E006095567" "0000"},
      {"short address skipped", {adapter("x", {1, 2, 3}), good}, "001A2B3C4D5E0000"},
  };
  for (const auto& c : cases) {
    // The label names the failing row, since all cases share this one check.
    EXPECT_EQ(conveyor::peer_id_from(c.adapters), c.id) << c.what;
  }
}

TEST(PeerId, ComputedOnceAndStored) {
  int calls = 0;
  // The source counts its calls and must be in place before the first get_peer_id below.
  conveyor::set_adapter_source([&] {
    ++calls;
    return std::vector<Network_Adapter>{good};
  });
  EXPECT_EQ(conveyor::get_peer_id(), "001A2B3C4D5E0000");
  EXPECT_EQ(conveyor::get_peer_id(), "001A2B3C4D5E0000");
  // Equal ids alone would not prove storing, because the source returns the same adapter every
  // time; the count does.
  EXPECT_EQ(calls, 1);
  // The lambda refers to the local calls, so it is replaced before the test returns and that
  // variable goes away.
  conveyor::set_adapter_source(nullptr);
  // The machine's own adapters give some 16-character id.
  EXPECT_EQ(conveyor::get_peer_id().size(), 16u);
}
