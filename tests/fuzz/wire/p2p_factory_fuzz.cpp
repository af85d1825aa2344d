#include "conveyor/p2p/protocol/p2p_command_factory.h"
#include "tests/fuzz/wire/fuzz_targets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int fuzz_p2p_factory(const std::uint8_t* data, std::size_t size) {
  // What a session can hold: a header and at most 4075 body bytes.
  if (size > 4096) return 0;
  static P2P_Command_Factory factory;
  ACE_Message_Block block(4096);
  if (size) std::memcpy(block.wr_ptr(), data, size);
  block.wr_ptr(size);
  P2P_Command* command = factory.decode(block);
  if (!command) return 0;
  if (block.rd_ptr() > block.wr_ptr()) std::abort();
  const std::string text = command->to_string();

  // Commands with fields come back the same through their encoder.
  if (command->type() == 100 || command->type() == 102 || command->type() == 106) {
    ACE_Message_Block again(8192);
    if (command->encode(again) != 0) std::abort();
    static P2P_Command_Factory second;
    P2P_Command* decoded = second.decode(again);
    if (!decoded || decoded->to_string() != text) std::abort();
  }
  return 1;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_p2p_factory(data, size);
  return 0;
}
#endif
