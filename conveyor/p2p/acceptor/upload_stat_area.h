// The acceptor's part of an upload statistics row: cumulative since the upload statistics task
// last zeroed it. Field names are the row's column names, in column order.
#pragma once

#include "conveyor/p2p/session/session_stat_record.h"

#include <cstdint>

struct Upload_Stat_Area {
  // Sums of the sessions' period records, field for field.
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
  // Connections and sessions.
  std::uint32_t new_connections = 0;       // given a handler
  std::uint32_t current_connections = 0;   // active handlers after the last check
  std::uint32_t max_connections = 0;       // most active handlers after a check
  std::uint32_t refuse_connections = 0;    // refused: no handler was idle
  std::uint32_t cut_slow_connections = 0;
  std::uint32_t cut_high_connections = 0;
  std::uint32_t cut_long_connections = 0;
  // Sessions whose first command came since the area was last zeroed (each connection counts
  // once, in the window in which its first command was seen).
  std::uint32_t new_sessions = 0;
  std::uint32_t current_sessions = 0;      // at the last check, sessions that received a command
  std::uint32_t max_sessions = 0;          // most current_sessions after a check

  // Adds a session's period record into the first eleven fields.
  void add(const Session_Stat_Record& period) {
    recv_bytes += period.recv_bytes;
    send_bytes += period.send_bytes;
    recv_cmds += period.recv_cmds;
    recv_req_cmds += period.recv_req_cmds;
    submit_resp_cmds += period.submit_resp_cmds;
    send_resp_cmds += period.send_resp_cmds;
    req_data_bytes += period.req_data;
    resp_data_bytes += period.resp_data;
    req_read_bytes += period.req_read;
    cancel_read_bytes += period.cancel_read;
    resp_read_bytes += period.resp_read;
  }
};
