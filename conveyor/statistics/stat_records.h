// The records that go into the statistics databases: a P2P session's counters, and the P2P
// acceptor's upload statistics area of one 30-second window. Field order is column order.
#pragma once

#include <cstdint>

namespace conveyor {

// A session's lifetime (or period) record: fourteen u32 in the order of the session_stat table.
struct Session_Stat {
  std::uint32_t recv_bytes = 0;        // bytes received
  std::uint32_t send_bytes = 0;        // bytes written (commands and file data)
  std::uint32_t recv_cmds = 0;         // commands received and decoded
  std::uint32_t recv_req_cmds = 0;     // request commands received
  std::uint32_t submit_resp_cmds = 0;  // request_resp commands submitted for sending
  std::uint32_t send_resp_cmds = 0;    // request_resp commands completely sent
  std::uint32_t req_data = 0;          // bytes asked for by valid requests
  std::uint32_t resp_data = 0;         // bytes of file data completely sent
  std::uint32_t req_read = 0;          // bytes asked of the block cache
  std::uint32_t cancel_read = 0;       // bytes of block-cache reads withdrawn by cancel
  std::uint32_t resp_read = 0;         // bytes gathered from the block cache for responses
  std::uint32_t life_time = 0;         // milliseconds from the connection's opening
  std::uint32_t close_reason = 0;      // why the session closed; 0 until set
  std::uint32_t error_code = 0;        // the error that goes with the close reason
};

// The P2P acceptor's upload statistics area: the first eleven fields are sums of the sessions'
// period records, the rest its own connection and session counts.
struct Upload_Stat {
  std::uint32_t recv_bytes = 0;
  std::uint64_t send_bytes = 0;
  std::uint32_t recv_cmds = 0;
  std::uint32_t recv_req_cmds = 0;
  std::uint32_t submit_resp_cmds = 0;
  std::uint32_t send_resp_cmds = 0;
  std::uint64_t req_data_bytes = 0;
  std::uint64_t resp_data_bytes = 0;
  std::uint64_t req_read_bytes = 0;
  std::uint64_t cancel_read_bytes = 0;
  std::uint64_t resp_read_bytes = 0;
  std::uint32_t new_connections = 0;
  std::uint32_t current_connections = 0;
  std::uint32_t max_connections = 0;
  std::uint32_t refuse_connections = 0;
  std::uint32_t cut_slow_connections = 0;
  std::uint32_t cut_high_connections = 0;
  std::uint32_t cut_long_connections = 0;
  std::uint32_t new_sessions = 0;
  std::uint32_t current_sessions = 0;
  std::uint32_t max_sessions = 0;
};

}  // namespace conveyor
