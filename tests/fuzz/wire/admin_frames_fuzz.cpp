/*
 * Receives the input as an admin command over a socket pair, encodes the decoded command and
 * receives that frame again. Both commands must agree in type and in the compared fields, or the
 * run aborts. The result is 1 once the first receive succeeds, even if the command is then too
 * large to encode.
 */
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"
#include "tests/fuzz/wire/fuzz_targets.h"
#include "tests/fuzz/wire/stream_pair.h"

#include <cstdlib>
#include <vector>

namespace {

// Gives null both when the stream pair could not be set up and when the command was refused, so
// the caller treats either as a refused input.
std::unique_ptr<AdminCommand> receive(const std::uint8_t* data, std::size_t size) {
  Stream_Pair stream(data, size);
  if (!stream.ok()) return nullptr;
  return AdminCommand::recv_command(stream.near());
}

}  // namespace

int fuzz_admin_frames(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<AdminCommand> command = receive(data, size);
  if (!command) return 0;
  (void)command->to_string();

  // A received message goes out again as one frame of its announced size that is received as
  // the same message.
  std::vector<std::uint8_t> frame(admin::k_buffer_size);
  // Passed to encode as the buffer's capacity; afterwards it holds the frame's length, which is
  // what the second receive gets.
  std::uint32_t length = static_cast<std::uint32_t>(frame.size());
  if (!command->encode(frame.data(), length)) {
    // Only a request whose path fills the send buffer cannot go out again.
    if (command->encoded_size() <= admin::k_buffer_size) std::abort();
    return 1;
  }
  if (length != command->encoded_size()) std::abort();
  std::unique_ptr<AdminCommand> again = receive(frame.data(), length);
  if (!again || again->cmdtype() != command->cmdtype()) std::abort();
  // The types were found equal above, so the static casts of the second command follow from what
  // this cast finds in the first.
  if (const auto* request = dynamic_cast<const AdminCmdTransferFileReq*>(command.get())) {
    const auto& copy = static_cast<const AdminCmdTransferFileReq&>(*again);
    if (copy.m_cid != request->m_cid || copy.m_file_size != request->m_file_size ||
        copy.m_dest_ip != request->m_dest_ip || copy.m_dest_port != request->m_dest_port ||
        copy.m_local_path != request->m_local_path) {
      std::abort();
    }
  } else if (static_cast<const AdminCmdTransferFileRsp&>(*again).m_result !=
             static_cast<const AdminCmdTransferFileRsp&>(*command).m_result) {
    std::abort();
  }
  return 1;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_admin_frames(data, size);
  return 0;
}
#endif
