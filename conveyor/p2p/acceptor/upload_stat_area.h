// The acceptor's part of an upload statistics row, cumulative since the upload statistics task
// last zeroed it.
#pragma once

#include "conveyor/p2p/session/session_stat_record.h"
#include "conveyor/statistics/stat_records.h"

using Upload_Stat_Area = conveyor::Upload_Stat;

// Adds a session's period record into the area's first eleven fields, field for field.
inline void add_period(Upload_Stat_Area& area, const Session_Stat_Record& period) {
  area.recv_bytes += period.recv_bytes;
  area.send_bytes += period.send_bytes;
  area.recv_cmds += period.recv_cmds;
  area.recv_req_cmds += period.recv_req_cmds;
  area.submit_resp_cmds += period.submit_resp_cmds;
  area.send_resp_cmds += period.send_resp_cmds;
  area.req_data_bytes += period.req_data;
  area.resp_data_bytes += period.resp_data;
  area.req_read_bytes += period.req_read;
  area.cancel_read_bytes += period.cancel_read;
  area.resp_read_bytes += period.resp_read;
}
