#include "tessera/listeners/c2s/c2s_command_factory.h"
#include "common/c2s/get_scan_rate.h"
#include "common/c2s/name_list.h"
#include "tests/fuzz/wire/fuzz_targets.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// The frame of a message as the service would send it; aborts when the message cannot be
// encoded into a buffer of its own announced size.
std::vector<std::uint8_t> encode_whole(const C2SCommand& command) {
  const std::uint32_t size = command.encoded_size();
  if (size < 6 || size > (1u << 24)) std::abort();
  std::vector<std::uint8_t> frame(size);
  std::uint32_t length = size;
  if (!command.encode(frame.data(), length) || length != size) std::abort();
  return frame;
}

}  // namespace

int fuzz_monitor_frames(const std::uint8_t* data, std::size_t size) {
  const auto frame_size = static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
  std::unique_ptr<C2SCommand> command = C2SCommandFactory::decode_packet(data, frame_size);
  if (!command) return 0;
  (void)command->to_string();

  // What was decoded is a message: it encodes, and its encoding decodes to the same message.
  const std::vector<std::uint8_t> once = encode_whole(*command);
  if (once.size() <= c2s::k_max_received_frame) {
    std::unique_ptr<C2SCommand> again =
        C2SCommandFactory::decode_packet(once.data(), static_cast<std::int32_t>(once.size()));
    if (!again || again->cmdtype() != command->cmdtype() || encode_whole(*again) != once) std::abort();
  }

  if (const auto* progress = dynamic_cast<const GetScanRateResp*>(command.get())) {
    std::vector<std::string> names;
    if (c2s::unpack_name_list(progress->m_filepath, names)) {
      const std::string packed = c2s::pack_name_list(names);
      if (packed.size() > progress->m_filepath.size() ||
          progress->m_filepath.compare(0, packed.size(), packed) != 0) {
        std::abort();
      }
    }
  }
  return 1;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_monitor_frames(data, size);
  return 0;
}
#endif
