/*
 * Tests how a network adapter is chosen and how the peer id and the token text are made. The
 * adapter tests pass hand-made lists to pick_adapter_address, so their results do not depend on
 * the machine. The peer id test asks the real machine and accepts either of two outcomes, while
 * the token test compares with fixed digests.
 */
#include "tessera/core/peer_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

Adapter_Info adapter(const char* description, Mac_Address address) { return {description, address}; }

const Mac_Address good = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Differs from good in the last byte only, which is enough to tell which adapter was picked.
const Mac_Address other = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};

}  // namespace

TEST(PeerIdentity, SkipsPlaceholderAndVirtualAdapters) {
  // An adapter is passed over for its description or for its address. Several address rows come in
  // pairs that differ in one byte, such as 0x54 and 0x55 in the fourth place, to show which bytes
  // must match.
  struct Case {
    Adapter_Info first;
    bool skipped;
  } cases[] = {
      {adapter("eth0", good), false},
      {adapter("ppp0", good), true},
      {adapter("PPP adapter", good), true},
      {adapter("VMare network", good), true},
      {adapter("vmnet8", good), true},
      {adapter("Virtual Ethernet", good), true},
      {adapter("virbr0", good), true},
      {adapter("SLIP line", good), true},
      {adapter("P.P.P link", good), true},
      {adapter("eth0", {0x44, 0x45, 0x53, 0x54, 0x12, 0x34}), true},
      {adapter("eth0", {0x44, 0x45, 0x53, 0x55, 0x12, 0x34}), false},
      {adapter("eth0", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), true},
      {adapter("eth0", {0, 0, 0, 0, 0, 0}), true},
      {adapter("eth0", {0x00, 0x50, 0x56, 0xC0, 0x00, 0x01}), true},
      {adapter("eth0", {0x00, 0x50, 0x56, 0xC1, 0x00, 0x01}), false},
      {adapter("eth0", {0x00, 0xE0, 0x06, 0x09, 0x55, 0x66}), true},
      {adapter("eth0", {0x00, 0xE0, 0x06, 0x09, 0x55, 0x67}), false},
      {adapter("eth0", {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50}), true},
      {adapter("eth0", {0x02, 0x50, 0xF2, 0x3D, 0x00, 0x01}), true},
      {adapter("eth0", {0x06, 0x00, 0xAF, 0x09, 0x0C, 0x00}), true},
  };
  for (const auto& c : cases) {
    // The second adapter is acceptable, so getting its address back means the first was skipped.
    auto picked = pick_adapter_address({c.first, adapter("eth9", other)});
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked == other, c.skipped) << c.first.description;
  }
}

TEST(PeerIdentity, ExaminesAtMostElevenAdapters) {
  // Eleven unusable adapters push the good one to place twelve, where it is not looked at. Erasing
  // one moves it to place eleven, the last examined.
  std::vector<Adapter_Info> list(11, adapter("ppp", good));
  list.push_back(adapter("eth0", good));
  EXPECT_FALSE(pick_adapter_address(list).has_value());
  list.erase(list.begin());
  EXPECT_TRUE(pick_adapter_address(list).has_value());
  EXPECT_FALSE(pick_adapter_address({}).has_value());
}

TEST(PeerIdentity, PeerIdIsTheAdapterAddressAndFourZeros) {
  std::uint8_t mac[6];
  std::size_t length = 6;
  std::string id = get_peer_id(0x0100007F, 8080);
  ASSERT_EQ(id.size(), 16u);
  // Whether an adapter address can be found depends on the machine running the test, so both
  // results are covered.
  if (get_mac_address(mac, &length)) {
    EXPECT_EQ(length, 6u);
    // Six bytes at two digits each and four zeros make 16 characters, plus the NUL.
    char want[17];
    std::snprintf(want, sizeof want, "%02X%02X%02X%02X%02X%02X0000", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    EXPECT_EQ(id, want);
  } else {
    EXPECT_EQ(id, "??@^#&$!~%??0001");
  }
  // Asking again with the same arguments must give the same id.
  EXPECT_EQ(get_peer_id(0x0100007F, 8080), id);
  // length also tells how much room there is, and five bytes cannot hold a six-byte address.
  length = 5;
  EXPECT_FALSE(get_mac_address(mac, &length));
  EXPECT_FALSE(get_mac_address(nullptr, &length));
}

// Digests worked out with an independent MD5 over the 16 bytes the token is made from.
TEST(PeerIdentity, TokenDigest) {
  // Room for 32 hex digits and the closing NUL.
  char tid[33];
  ASSERT_TRUE(make_tid(150, 1000, tid));
  EXPECT_STREQ(tid, "F90A0F3E7D06B3934DC74854691B7AFD");
  // Adding 2^32 leaves the low 32 bits at 1000, so the digest must not change.
  ASSERT_TRUE(make_tid(150, 1000 + (std::uint64_t{1} << 32), tid));
  EXPECT_STREQ(tid, "F90A0F3E7D06B3934DC74854691B7AFD") << "the size's high word takes no part";
  ASSERT_TRUE(make_tid(0, 0, tid, Tid_Key{}));
  EXPECT_STREQ(tid, "696656BAD06FE3F908E2D43CA762CC24");
  EXPECT_FALSE(make_tid(150, 1000, nullptr));
}
