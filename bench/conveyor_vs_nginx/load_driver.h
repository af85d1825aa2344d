// Load_Driver: one epoll loop driving N connections to one server, each with one request in
// flight. Offsets come from a seeded generator, so two servers get the same sequence; every
// response's head and length are checked and a sample of its bytes is compared with the file.
#pragma once

#include "protocol_adapter.h"
#include "target_files.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

struct Load_Options {
  enum Mode {
    load,   // random ranges until the request count or the time is reached
    sweep,  // every byte of every file once, one connection per file; the bytes are compared
            // with the files after the run, so that the driver reads no file while it runs
            // (a cold sweep must leave the files to the server)
    burst,  // every connection at once, one request each; refusals are counted, not errors
  } mode = load;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  int connections = 1;
  std::uint64_t request_size = 16384;
  std::uint64_t requests = 0;  // 0: no count, only the time
  double seconds = 0;          // 0: no time limit
  std::uint64_t seed = 1;
  double stall_seconds = 30;  // no byte for this long ends the run as failed
};

struct Load_Result {
  std::uint64_t requests = 0;  // answered and checked
  std::uint64_t bytes = 0;     // file data received
  std::uint64_t errors = 0;
  std::uint64_t admitted = 0;  // burst: connections that were served
  std::uint64_t refused = 0;   // burst: connections closed or refused before any answer
  double elapsed = 0;          // seconds from the first connect to the last answer
  std::vector<double> latencies_us;
  std::string first_problem;
};

class Load_Driver {
 public:
  Load_Driver(const Load_Options& options, const Target_Files& files, const Protocol_Adapter& adapter);
  ~Load_Driver();
  Load_Driver(const Load_Driver&) = delete;
  Load_Driver& operator=(const Load_Driver&) = delete;

  Load_Result run();

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  bool open(Connection& c);
  void on_event(Connection& c, std::uint32_t events);
  void on_connected(Connection& c);
  void receive(Connection& c);
  void consume(Connection& c, const char* data, std::size_t n);
  void consume_body(Connection& c, const char* data, std::size_t n);
  bool next_request(Connection& c);
  void send(Connection& c, std::string bytes);
  void flush(Connection& c);
  void fail(Connection& c, const std::string& problem);
  void finish(Connection& c);
  void watch(Connection& c, bool want_write);
  // Whether n received bytes at `at` of file match it: now, or in sweep mode after the run.
  bool sample(const Connection& c, std::uint64_t at, const char* data, std::size_t n);
  void check_samples();

  const Load_Options options_;
  const Target_Files& files_;
  const Protocol_Adapter& adapter_;
  int epoll_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::mt19937_64 offsets_;
  std::uint64_t issued_ = 0;
  int open_ = 0;
  Clock::time_point start_;
  Clock::time_point deadline_;
  Clock::time_point last_answer_;
  std::vector<char> scratch_;
  struct Sample {
    std::size_t file;
    std::uint64_t at;
    std::size_t n;         // bytes of the piece; head holds its first ones (up to 8)
    char head[8];
    char last;
  };
  std::vector<Sample> samples_;
  Load_Result result_;
};
