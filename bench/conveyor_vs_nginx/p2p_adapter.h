// P2P_Adapter: the P2P protocol as a player speaks it: handshake and interested once per
// connection, then requests, each answered by a request_resp (version-54 form) and its data.
#pragma once

#include "protocol_adapter.h"

class P2P_Adapter : public Protocol_Adapter {
 public:
  std::string greeting(const Target_File& file) const override;
  int greeting_answers() const override { return 2; }
  Response_Head check_greeting_answer(std::string_view buffered, int index, const Target_File& file) const override;
  std::string request(const Target_File& file, std::uint64_t position, std::uint64_t length) const override;
  Response_Head check_data_head(std::string_view buffered, const Target_File& file, std::uint64_t position,
                                std::uint64_t length) const override;
};
