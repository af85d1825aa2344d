// A statistics collector on 127.0.0.1 and an ephemeral port. One thread polls the listening
// socket and every connection, parses the messages that arrive and keeps them. It can stop
// reading for a while (a slow collector) and close each connection after a number of messages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_peers {

// One statistics message as the collector read it.
struct Stat_Message {
  std::uint32_t version = 0, magic = 0, time = 0, body_length = 0;
  std::uint16_t cmd = 0, cmd_version = 0;
  std::uint32_t product_release = 0;
  std::string pid;
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, std::uint64_t>> longs;
  std::vector<std::pair<std::string, std::uint32_t>> ints;
  std::size_t connection = 0;  // which accepted connection, from 0

  const std::string* string_param(const std::string& name) const;
  std::optional<std::uint64_t> long_param(const std::string& name) const;
  std::optional<std::uint32_t> int_param(const std::string& name) const;
};

// Parses one message: the 16 header bytes and exactly the body they announce. None when the
// magic is wrong, a value runs past the body or bytes are left over.
std::optional<Stat_Message> parse_stat_message(const std::string& header, const std::string& body);

class Statistics_Collector {
 public:
  Statistics_Collector();
  ~Statistics_Collector();
  Statistics_Collector(const Statistics_Collector&) = delete;
  Statistics_Collector& operator=(const Statistics_Collector&) = delete;

  std::uint16_t port() const { return port_; }

  // While stalled the collector accepts connections but reads nothing from them.
  void stall(bool on) { stalled_ = on; }
  // Each connection is closed by the collector once it has read this many messages on it
  // (0: never).
  void close_after(std::size_t messages) { close_after_ = messages; }
  // Receive buffer of the connections accepted from now on, in bytes (0: the system's); a small
  // one makes a stalled collector hold the sender back sooner.
  void receive_buffer(int bytes) { receive_buffer_ = bytes; }

  std::vector<Stat_Message> messages() const;
  std::size_t connections() const { return accepted_; }
  // Bytes that arrived but did not form a well-formed message.
  std::size_t malformed() const { return malformed_; }
  bool wait_for_messages(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(60)) const;

 private:
  struct Connection {
    int fd;
    std::size_t index;
    std::size_t read_messages = 0;
    std::string pending;
  };

  void serve();
  // Takes every complete message out of c.pending; false once the connection is to be closed.
  bool take_messages(Connection& c);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<std::size_t> close_after_{0};
  std::atomic<int> receive_buffer_{0};
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> malformed_{0};
  mutable std::mutex mutex_;
  std::vector<Stat_Message> messages_;
  std::thread thread_;
};

}  // namespace test_peers
