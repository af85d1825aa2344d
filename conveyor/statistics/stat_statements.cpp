/*
 * Builds the SQL text for the two statistics tables and creates the folder that holds their files.
 * Create and insert texts work in pairs: the inserts name no columns, so the values passed here
 * must stay in the column order of the matching create statement. Both row builders go through one
 * helper, which puts the time first and the counters after it. The text is only returned; posting
 * it is up to the caller.
 */
#include "conveyor/statistics/stat_statements.h"

#include "conveyor/utils/utils.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace conveyor {

// The columns have no declared type, so SQLite stores each value as written: the time stays text
// and keeps its leading zero.
const char* const session_stat_create =
    "create table if not exists session_stat( time, recv_bytes, send_bytes, recv_cmds, recv_req_cmds, "
    "submit_resp_cmds, send_resp_cmds, req_data, resp_data, req_read, cancel_read, resp_read, life_time, "
    "close_reason, error_code );";

// After the time come 21 values from the acceptor's area, then 13 from the file system's counters.
// A file that already has the table keeps its old columns, so an insert with another number of
// values fails there.
const char* const upload_stat_create =
    "create table if not exists upload_stat( time, recv_bytes, send_bytes, recv_cmds, recv_req_cmds, "
    "submit_resp_cmds, send_resp_cmds, req_data_bytes, resp_data_bytes, req_read_bytes, cancel_read_bytes, "
    "resp_read_bytes, new_connections, current_connections, max_connections, refuse_connections, "
    "cut_slow_connections, cut_high_connections, cut_long_connections, new_sessions, current_sessions, "
    "max_sessions, req_bytes, load_bytes, resp_bytes, total_files, total_active_files, new_read_files, "
    "current_read_files, max_read_files, current_ios, max_ios, total_ios, load_blocks, discard_blocks );";

namespace {

// At 09:30:05 the values {7, 0} for table t give "insert into t values( '093005', 7, 0 );". The
// unsigned 64-bit list takes both counter widths without narrowing.
std::string insert(const char* table, std::time_t time, std::initializer_list<unsigned long long> values) {
  std::string sql = "insert into ";
  sql += table;
  sql += " values( '" + time_stamp_hms(time) + "'";
  for (unsigned long long v : values) sql += ", " + std::to_string(v);
  sql += " );";
  return sql;
}

}  // namespace

std::string session_stat_insert(std::time_t time, const Session_Stat& s) {
  return insert("session_stat", time,
                {s.recv_bytes, s.send_bytes, s.recv_cmds, s.recv_req_cmds, s.submit_resp_cmds, s.send_resp_cmds,
                 s.req_data, s.resp_data, s.req_read, s.cancel_read, s.resp_read, s.life_time, s.close_reason,
                 s.error_code});
}

std::string upload_stat_insert(std::time_t time, const Upload_Stat& a, const File_System_Stat& c) {
  return insert("upload_stat", time,
                {a.recv_bytes, a.send_bytes, a.recv_cmds, a.recv_req_cmds, a.submit_resp_cmds, a.send_resp_cmds,
                 a.req_data_bytes, a.resp_data_bytes, a.req_read_bytes, a.cancel_read_bytes, a.resp_read_bytes,
                 a.new_connections, a.current_connections, a.max_connections, a.refuse_connections,
                 a.cut_slow_connections, a.cut_high_connections, a.cut_long_connections, a.new_sessions,
                 a.current_sessions, a.max_sessions, c.req_bytes, c.load_bytes, c.resp_bytes, c.total_files,
                 c.total_active_files, c.new_read_files, c.current_read_files, c.max_read_files, c.current_ios,
                 c.max_ios, c.total_ios, c.load_blocks, c.discard_blocks});
}

bool make_parent_folder(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  // A bare file name has no parent part and needs no folder.
  if (parent.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  // The error code decides, since create_directories also returns false when the folder already
  // exists.
  return !error;
}

}  // namespace conveyor
