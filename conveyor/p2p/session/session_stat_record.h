// What one session did, and why it closed.
#pragma once

#include "conveyor/statistics/stat_records.h"

#include <cstdint>

// A session's record: the fourteen columns of a session statistics row, in their order.
using Session_Stat_Record = conveyor::Session_Stat;

// Why a session closed (the error code that goes with each is in the comment).
namespace close_reason {
constexpr std::uint32_t peer_closed = 0;         // 0
constexpr std::uint32_t read_start_failed = 1;   // errno
constexpr std::uint32_t read_failed = 2;         // the read's error, or errno
constexpr std::uint32_t wait_command_timeout = 3;  // 20004
constexpr std::uint32_t send_start_failed = 4;   // errno
constexpr std::uint32_t write_failed = 5;        // the write's error
constexpr std::uint32_t write_timeout = 6;       // 20004
constexpr std::uint32_t cache_read_failed = 7;   // errno (20011: no block to give)
constexpr std::uint32_t delivery_failed = 8;     // the delivery's error
constexpr std::uint32_t wait_data_timeout = 9;   // 20004
constexpr std::uint32_t out_of_order = 10;       // 20002
constexpr std::uint32_t undecodable = 11;        // 20001
constexpr std::uint32_t file_not_found = 12;     // 20003, recorded without closing
constexpr std::uint32_t cut = 13;                // 0
}  // namespace close_reason

namespace session_error {
constexpr std::uint32_t undecodable = 20001;
constexpr std::uint32_t out_of_order = 20002;
constexpr std::uint32_t file_not_found = 20003;
constexpr std::uint32_t timeout = 20004;
}  // namespace session_error
