/*
 * Feeds arbitrary bytes to the parameter decoders of the peer commands and checks what they
 * accept. The first byte picks the command, the second is its version and the rest is decoded as
 * the body. A refused body returns 0; an accepted one is printed and, for three of the commands,
 * held against rules its fields must satisfy. A broken rule aborts, which a fuzzer reports as a
 * crash.
 */
#include "tessera/listeners/p2p/p2p_command_get.h"
#include "tessera/listeners/p2p/p2p_command_handshake.h"
#include "tessera/listeners/p2p/p2p_command_interested.h"
#include "tessera/listeners/p2p/p2p_command_negligible.h"
#include "tessera/listeners/p2p/p2p_command_request.h"
#include "tessera/listeners/p2p/p2p_scmd_response.h"
#include "tests/fuzz/wire/fuzz_targets.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The remainder maps every selector byte to a command, so 10 gives the same command as 2. The
// seeds in wire_seeds.cpp use these numbers; reordering the cases would pair their bodies with
// other decoders.
std::unique_ptr<P2PCommand> command_of(std::uint8_t selector) {
  switch (selector % 8) {
    case 0: return std::make_unique<P2PCommandHandShake>();
    case 1: return std::make_unique<P2PCommandInterested>();
    case 2: return std::make_unique<P2PCommandInterestedResp>();
    case 3: return std::make_unique<P2PCommandRequest>();
    case 4: return std::make_unique<P2PCommandGet>();
    case 5: return std::make_unique<P2PSCmdResponse>();
    case 6: return std::make_unique<P2PCommandCancel>();
    default: return std::make_unique<P2PCommandNegligible>("KEEPALIVE", P2PCommandNegligible::k_keep_alive);
  }
}

// The body of an encoded command: what follows its plain 9-byte frame.
std::vector<std::uint8_t> encoded_body(const P2PCommand& command) {
  const std::int32_t total = command.encoded_length();
  if (total < p2p::k_plain_header_size) std::abort();
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(total));
  std::uint32_t length = static_cast<std::uint32_t>(total);
  if (!command.encode(frame.data(), length) || length != static_cast<std::uint32_t>(total)) std::abort();
  return std::vector<std::uint8_t>(frame.begin() + p2p::k_plain_header_size, frame.end());
}

}  // namespace

int fuzz_p2p_codecs(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::unique_ptr<P2PCommand> command = command_of(data[0]);
  // Set before decoding, so that a decoder that looks at the version finds this byte.
  command->set_version(data[1]);
  const std::uint8_t* body = data + 2;
  // The decoder takes a signed 32-bit length, so a larger size is capped rather than cast to a
  // wrong or negative value.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(size - 2, std::numeric_limits<std::int32_t>::max()));
  if (!command->decode_parameters(body, length)) return 0;
  (void)command->to_string();

  if (auto* ranges = dynamic_cast<P2PCommandInterestedResp*>(command.get())) {
    if (ranges->m_ranges.size() > P2PCommandInterestedResp::k_max_ranges) std::abort();
    // Summed in 64 bits, because a single range can already be longer than 32 bits hold.
    std::uint64_t total = 0;
    for (const P2PBlockRange& r : ranges->m_ranges) total += r.length;
    if (total != ranges->m_total_bytes) std::abort();
    // The encoder's form of the decoded ranges decodes to the same ranges.
    P2PCommandInterestedResp again;
    const std::vector<std::uint8_t> encoded = encoded_body(*ranges);
    // The counts are compared here, before the loop below uses one index for both lists.
    if (!again.decode_parameters(encoded.data(), static_cast<std::int32_t>(encoded.size())) ||
        again.m_down_ratio != ranges->m_down_ratio || again.m_ranges.size() != ranges->m_ranges.size()) {
      std::abort();
    }
    for (std::size_t i = 0; i < again.m_ranges.size(); ++i) {
      if (again.m_ranges[i].start != ranges->m_ranges[i].start ||
          again.m_ranges[i].length != ranges->m_ranges[i].length) {
        std::abort();
      }
    }
  } else if (auto* get = dynamic_cast<P2PCommandGet*>(command.get())) {
    // An accepted run lies inside a known file.
    if (get->m_filesize != 0 && (get->m_request_file_pos >= get->m_filesize ||
                                 get->m_request_file_len > get->m_filesize - get->m_request_file_pos)) {
      std::abort();
    }
  } else if (auto* handshake = dynamic_cast<P2PCommandHandShake*>(command.get())) {
    if (handshake->m_peerid.size() < 16 || handshake->m_peerid.size() > 24 || handshake->m_internal_ip.size() < 7 ||
        handshake->m_internal_ip.size() > 15) {
      std::abort();
    }
  }
  return 1;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_p2p_codecs(data, size);
  return 0;
}
#endif
