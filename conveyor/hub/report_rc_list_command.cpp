/*
 * Writes the list report as peer id, records and closing word; the lengths computed in the class
 * must agree with what is written here.
 */
#include "conveyor/hub/report_rc_list_command.h"

#include "conveyor/hub/peer_id.h"

namespace conveyor {

namespace {
// The word that closes every list; what it means is the hub's business.
constexpr std::uint32_t list_trailer = 1;
}  // namespace

int Report_Rc_List_Command::Res::encode(Byte_Buffer& out) const {
  // The prefix does not count its own 4 bytes. With two 20-byte ids length() is 60 and the prefix
  // 56: 4 + 20 for cid, 8 for the size, 4 + 20 for gcid.
  out.write_u32(length() - 4);
  out.write_string(cid);
  out.write_u64(file_size);
  out.write_string(gcid);
  return out.failed() ? -1 : 0;
}

Report_Rc_List_Command::Report_Rc_List_Command(std::vector<Res> records)
    : Rera_Command(COMMAND_ID, "Report_Rc_List"), peer_id_(get_peer_id()) {
  records_.records() = std::move(records);
}

std::unique_ptr<Protocol_Command> Report_Rc_List_Command::create_response() const {
  return std::make_unique<Report_Rc_List_Resp_Command>();
}

int Report_Rc_List_Command::encode_parameters(Byte_Buffer& out) const {
  out.write_string(peer_id_);
  if (records_.encode(out) != 0) return -1;
  out.write_u32(list_trailer);
  return out.failed() ? -1 : 0;
}

}  // namespace conveyor
