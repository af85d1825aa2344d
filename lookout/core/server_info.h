// ServerInfo: the console's process-wide server information: the configured upload address
// and ports with the last probe of each port, and the two service flags. The main dialog, the
// command worker and the publish-progress poller share it without a common lock: every field
// is atomic (the address text has its own lock), so a reader may see a value one update old
// but never a torn one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class ServerInfo {
 public:
  std::string ServerAddr() const {
    std::lock_guard<std::mutex> hold(lock_);
    return server_addr_;
  }
  void set_ServerAddr(std::string address) {
    std::lock_guard<std::mutex> hold(lock_);
    server_addr_ = std::move(address);
  }

  std::atomic<std::uint32_t> CDNPort{0};        // upload port of the data transmission service
  std::atomic<std::uint32_t> CDNPortStatus{1};  // 0 when the last probe connected
  std::atomic<std::uint32_t> AdvPort{0};        // advert query port, CDNPort + 1
  std::atomic<std::uint32_t> AdvPortStatus{1};
  // 1 after a failed connection to the monitor port, 0 after a successful one.
  std::atomic<std::uint32_t> service_unreachable{1};
  // 1 while the main dialog's poll sees the daemon service running.
  std::atomic<std::uint8_t> service_running{0};

 private:
  mutable std::mutex lock_;
  std::string server_addr_;
};

ServerInfo& server_info();
