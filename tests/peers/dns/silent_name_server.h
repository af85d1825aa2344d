// Silent_Name_Server: a name server that never answers. It takes the queries on UDP port 53 of a
// loopback address and drops them, so that every lookup sent to it waits out the resolver's
// time-outs. Binding port 53 needs root.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace test_peers {

class Silent_Name_Server {
 public:
  // Binds `address`:53 and takes queries on a thread of its own until destroyed; `on_query`, when
  // given, is called on that thread with the count so far after each query.
  explicit Silent_Name_Server(const std::string& address, std::function<void(long)> on_query = {});
  ~Silent_Name_Server();
  Silent_Name_Server(const Silent_Name_Server&) = delete;
  Silent_Name_Server& operator=(const Silent_Name_Server&) = delete;

  // False when the port could not be bound (then `error` says why).
  bool listening() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  long queries() const { return queries_.load(); }

  // The lines of a resolv.conf that sends every lookup here and has it wait as long as the C
  // library allows (30 s a try, 5 tries).
  std::string resolv_conf() const;

 private:
  std::string address_;
  int fd_ = -1;
  std::string error_;
  std::atomic<long> queries_{0};
  std::atomic<bool> stop_{false};
  std::function<void(long)> on_query_;
  std::thread thread_;
};

}  // namespace test_peers
