// The reachability check: once at start-up the service tells the network's checker, in one
// enciphered hub-protocol package, which upload port it serves and under which public host
// name it wants to be reached, and records in a state file whether the package went out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class AdminSvrConf;
class SeedHostApp;

// What the check sends and where it records the outcome.
struct Reachability_Check {
  std::string checker_address;  // dotted IPv4; empty when the checker's name did not resolve
  std::int32_t checker_port = 20001;
  std::string vod_host = "266.266.266.266";
  std::int32_t upload_port = 0;
  std::string state_file = "../stat/checkfilewall.info";
  // Per connection attempt: a checker that drops the connection request costs at most four
  // times this, not the system's own connect time-out of minutes.
  int connect_timeout_seconds = 3;
  // Asked before each connection attempt: true ends the check (the service stops), leaving the
  // state file as it was.
  std::function<bool()> stopped;
};

namespace reachability {

constexpr int state_sent = 1;
constexpr int state_not_sent = 2;
constexpr int connect_attempts = 4;
constexpr std::uint32_t package_buffer_size = 1024;
// The longest vod host whose enciphered package still fits the package buffer.
constexpr std::size_t max_vod_host_length = 991;

}  // namespace reachability

// The check as start-up runs it: the checker of "../conf/adminsvr.conf" (its name looked up
// here, waiting until `stopped` says to give up), this server's public host
// (`seedhost.vodurl.host`) and upload port.
Reachability_Check reachability_check_of(const AdminSvrConf& endpoint, const SeedHostApp& app,
                                         const std::function<bool()>& stopped);

// The check thread's call: runs the check with the application's settings and leaves the state
// in the endpoint's result word. 0 when `stopped` ended it first.
int checkFireWall(AdminSvrConf& endpoint, const std::function<bool()>& stopped = [] { return false; });

// Connects (four attempts, no pause between them), sends the package and writes the state
// file: 1 when the whole package went out, 2 otherwise. Returns that state, or 0 (no file written)
// when `check.stopped` ended it before a connection was made.
int checkFireWall(const Reachability_Check& check);

// Builds the package into `buffer` (package_buffer_size bytes, zeroed):
//   u32 version 50, u32 sequence 0, u32 length of the enciphered rest, then enciphered
//   (AES-128-ECB, PKCS#7 padding, key = MD5 of the first 8 bytes): u32 0, u16 flags 0,
//   u16 command 100, u32 upload port, u32 host length n, n bytes of host. All little-endian.
// False, with no package, when the host is too long or encipherment fails.
bool encodePackage(const std::string& vod_host, std::int32_t upload_port, std::uint8_t* buffer,
                   std::uint32_t& length);

// Rewrites the state file as "firewallstate=<state>\n": 0, or -1 when it cannot be opened.
int updateLocalFireWallInfo(int state, const std::string& state_file = "../stat/checkfilewall.info");
