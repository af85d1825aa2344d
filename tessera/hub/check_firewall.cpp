/*
 * Reports this server's upload port and host name to a checker over one TCP connection and writes
 * the outcome to a state file. The endpoint overload gathers the settings, runs the check and
 * stores its state; the other connects, lets encodePackage() build the frame in a stack buffer,
 * sends it and closes without reading an answer. The state thus tells whether the package was
 * sent, not whether the server can be reached.
 */
#include "tessera/hub/check_firewall.h"

#include "platform/logging/log.h"
#include "common/byte_buffer.h"
#include "tessera/core/admin_svr_conf.h"
#include "common/aes_cipher.h"
#include "common/md5.h"
#include "tessera/core/seed_host_app.h"
#include "common/socket_helpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr std::uint32_t protocol_version = 50;
constexpr std::uint16_t command_id = 100;
// The version, sequence and length words, four bytes each. They stay in clear: the key comes from
// the first two, and the third gives the enciphered length.
constexpr std::int32_t frame_header_length = 12;
// reserved u32, flags u16, command u16, port u32, host length u32
constexpr std::int32_t fixed_body_length = 16;

log4cplus::Logger& check_firewall_logger() {
  static log4cplus::Logger l = kxlog::get("checkFireWall");
  return l;
}

}  // namespace

bool encodePackage(const std::string& vod_host, std::int32_t upload_port, std::uint8_t* buffer,
                   std::uint32_t& length) {
  KX_LOG_INFO(check_firewall_logger(), "begin encodePackage ");
  // Stays zero until the package is complete; checkFireWall() takes a zero length as a failed
  // build.
  length = 0;
  if (buffer == nullptr) return false;
  // At the limit, 991 + 16 = 1007 bytes are padded to 1008 and make 1020 with the header. One byte
  // more gives 1008, padded to 1024, and 1036 would overrun the 1024-byte buffer.
  if (vod_host.size() > reachability::max_vod_host_length) {
    KX_LOG_WARN(check_firewall_logger(), "vod host of " << vod_host.size() << " bytes does not fit the package");
    return false;
  }
  const auto plain_length = static_cast<std::int32_t>(vod_host.size()) + fixed_body_length;

  Byte_Buffer out(static_cast<void*>(buffer), reachability::package_buffer_size);
  out.write_u32(protocol_version);
  out.write_u32(0);  // sequence
  out.write_u32(static_cast<std::uint32_t>(plain_length));
  out.write_u32(0);  // reserved
  out.write_u16(0);  // flags
  out.write_u16(command_id);
  out.write_u32(static_cast<std::uint32_t>(upload_port));
  out.write_string(vod_host);
  if (out.failed()) return false;

  // As in every hub-protocol frame, the key is derived from the version and sequence words.
  std::uint8_t key[MD5::digest_size];
  MD5::digest(buffer, 8, key);
  AES_Cipher cipher;
  int enciphered = 0;
  std::uint8_t* body = buffer + frame_header_length;
  // Enciphers in place; the padding adds 1 to 16 bytes, for which the host limit has left room.
  if (!cipher.set_encrypt_key(key, 128) || !cipher.encrypt(body, plain_length, body, &enciphered)) {
    KX_LOG_WARN(check_firewall_logger(), "encipherment of the package failed");
    return false;
  }
  // Replaces the plain length written earlier, now that the padded one is known. An 11-byte host
  // gives 27 plain and 32 enciphered bytes, so 44 in total. The key stays valid because it covers
  // just the first 8 bytes.
  Byte_Buffer length_word(static_cast<void*>(buffer + 8), 4);
  length_word.write_u32(static_cast<std::uint32_t>(enciphered));
  length = static_cast<std::uint32_t>(enciphered + frame_header_length);
  KX_LOG_INFO(check_firewall_logger(), "finished encodePackage ");
  return true;
}

// checkFireWall() ignores this result, so a state file that cannot be written does not change the
// state it returns.
int updateLocalFireWallInfo(int state, const std::string& state_file) {
  KX_LOG_DEBUG(check_firewall_logger(), "begin updateLocalFireWallInfo ");
  std::FILE* file = std::fopen(state_file.c_str(), "w");
  if (file == nullptr) return -1;
  std::fprintf(file, "firewallstate=%d\n", state);
  std::fclose(file);
  KX_LOG_DEBUG(check_firewall_logger(), "finished updateLocalFireWallInfo ");
  return 0;
}

int checkFireWall(const Reachability_Check& check) {
  const std::string& address = check.checker_address;
  const std::int32_t port = check.checker_port;
  KX_LOG_INFO(check_firewall_logger(), "begin connect ip : " << address << " and port : " << port);

  int socket = -1;
  for (int attempt = 1; attempt <= reachability::connect_attempts; ++attempt) {
    // No socket is open at this point, so leaving here has nothing to close.
    if (check.stopped && check.stopped()) return 0;
    socket = tcp_connect(address.c_str(), static_cast<std::uint16_t>(port), check.connect_timeout_seconds);
    if (socket >= 0) break;
    // Saved at once, because the logging below may itself change errno.
    const int error = errno;
    KX_LOG_WARN(check_firewall_logger(), "connect ip : " << address << " and port : " << port
                                          << " return -1 erronnum is " << error);
  }
  if (socket < 0) {
    updateLocalFireWallInfo(reachability::state_not_sent, check.state_file);
    return reachability::state_not_sent;
  }

  std::uint8_t package[reachability::package_buffer_size] = {};
  std::uint32_t length = 0;
  long sent = -1;
  if (encodePackage(check.vod_host, check.upload_port, package, length)) {
    // The send is bounded too: a checker that takes nothing must not hold start-up.
    set_socket_timeouts(socket, check.connect_timeout_seconds);
    sent = send_all(socket, package, length);
  }
  ::close(socket);

  // A package that could not be built went out no more than a cut-short one.
  if (length == 0 || sent < static_cast<long>(length)) {
    KX_LOG_WARN(check_firewall_logger(), "failed to send checkfirewall");
    updateLocalFireWallInfo(reachability::state_not_sent, check.state_file);
    return reachability::state_not_sent;
  }
  KX_LOG_INFO(check_firewall_logger(), "finished to connect ip : " << address << " and port : " << port);
  updateLocalFireWallInfo(reachability::state_sent, check.state_file);
  return reachability::state_sent;
}

Reachability_Check reachability_check_of(const AdminSvrConf& endpoint, const SeedHostApp& app,
                                         const std::function<bool()>& stopped) {
  // The state file and the connect time-out keep the defaults of the struct.
  Reachability_Check check;
  check.checker_address = endpoint.get_monitor_ip(stopped);
  check.stopped = stopped;
  check.checker_port = endpoint.get_monitor_port();
  check.vod_host = app.get_string("seedhost.vodurl.host", "266.266.266.266");
  check.upload_port = app.get_upload_port();
  return check;
}

int checkFireWall(AdminSvrConf& endpoint, const std::function<bool()>& stopped) {
  const int state = checkFireWall(reachability_check_of(endpoint, SeedHostApp::instance(), stopped));
  // A stopped check has no outcome, so the endpoint keeps its earlier result word.
  if (state == 0) return 0;
  endpoint.set_result(static_cast<std::uint32_t>(state));
  return state;
}
