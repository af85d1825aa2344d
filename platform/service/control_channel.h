// The local socket between a manager and a running service. One request per connection:
//   request  u32 magic "SVC1", u32 control code
//   reply    u32 magic "SVC1", u32 error (0 = delivered), then the status after the control:
//            u32 service type, state, controls accepted, win32 exit code, service-specific
//            exit code, check point, wait hint, process id
// All fields in host byte order: both ends are on this machine.
#pragma once

#include "platform/service/service_types.h"

#include <cstdint>
#include <functional>
#include <string>

namespace svc {

inline constexpr uint32_t control_magic = 0x31435653;  // "SVC1" read as little-endian bytes

// How often a manager's wait that its caller may give up asks whether to go on.
inline constexpr int abandon_slice_ms = 100;

// Manager side: sends one control and reads the reply. 0 with the service's answer in
// `error` and `status`; otherwise the errno of what failed (ECONNREFUSED or ENOENT: nobody
// listens, ETIMEDOUT: no reply within timeout_ms, EPROTO: a malformed reply, ECANCELED:
// `abandon`, asked every 100 ms while the exchange waits, said to give it up).
int send_control(const std::string& socket_path, uint32_t control, int timeout_ms, uint32_t& error,
                 Service_Status& status, const std::function<bool()>& abandon = {});

// Service side: the listening socket and the exchange of one request.
class Control_Listener {
 public:
  Control_Listener() = default;
  ~Control_Listener();
  Control_Listener(const Control_Listener&) = delete;
  Control_Listener& operator=(const Control_Listener&) = delete;

  // Binds the socket (replacing a leftover file of an earlier run), readable by the owner only.
  bool open(const std::string& socket_path, std::string& error_text);
  void close();
  int fd() const { return fd_; }

  // Accepts one connection and reads its control code. A peer of another user (root
  // excepted), a short or malformed request or one that takes longer than a second is
  // dropped: false, and the listener goes on.
  bool accept_request(int& connection, uint32_t& control);

  // Answers and closes the connection.
  static void reply(int connection, uint32_t error, const Service_Status& status);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace svc
