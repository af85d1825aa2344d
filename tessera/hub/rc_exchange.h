// One request and answer of the rc protocol over a connected blocking socket.
#pragma once

#include "tessera/hub/report_quma_rc_cmd.h"

#include <memory>

// Encodes `command` into a 64 KiB frame, sends it whole and reads the answer; none when the
// command does not encode, or the answer is missing or malformed.
std::unique_ptr<report_quma_rc_rsp_cmd> send_rc_command(ReportCommand& command, int socket);

// Receives exactly one 22-byte answer; none when the peer closes, a receive fails or times
// out, or the frame is malformed.
std::unique_ptr<report_quma_rc_rsp_cmd> recv_rc_response(int socket);
