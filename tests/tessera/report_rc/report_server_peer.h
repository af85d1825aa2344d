// A report server on 127.0.0.1: per connection it reads one report (big-endian rc header, then
// the little-endian body it announces), keeps what it read and answers as the test scripts it.
#pragma once

#include "tests/support/loopback_server.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/report_rc/wire_bytes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct Received_Resource {
  std::string cid, gcid;
  std::uint64_t size = 0;
};

struct Received_Report {
  std::chrono::steady_clock::time_point arrival;
  bool well_formed = false;
  std::uint32_t time = 0;
  std::string address;
  std::uint16_t port = 0;
  std::vector<Received_Resource> resources;
};

class Report_Server_Peer {
 public:
  // The bytes to answer the n-th report (from 0) with, after which the server closes; none
  // keeps silent until the sender closes.
  using Answer = std::function<std::optional<std::string>(std::size_t)>;

  explicit Report_Server_Peer(Answer answer) : answer_(std::move(answer)) {}

  std::uint16_t port() const { return server_.port(); }
  // Hands out a copy, so a test can walk the reports without the lock while other connections
  // still append.
  std::vector<Received_Report> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  // Waits until n reports have arrived; false after 20 s.
  bool wait_for(std::size_t n) {
    return kxtest::wait_for([&] { return reports().size() >= n; }, std::chrono::seconds(20));
  }

 private:
  void serve(int s) {
    Received_Report report = read_report(s);
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taking the index and appending under one lock ties answer n to reports_[n]. The append
      // comes before the answer, so malformed and unanswered reports count too.
      index = reports_.size();
      reports_.push_back(report);
    }
    std::optional<std::string> answer = answer_(index);
    if (answer) {
      ::send(s, answer->data(), answer->size(), MSG_NOSIGNAL);
    } else {
      server_.read_to_close(s);
    }
    ::close(s);
  }

  bool read_exactly(int s, std::string& out, std::size_t n) const {
    out.assign(n, '\0');
    return server_.read_exactly(s, out.data(), n);
  }

  // On failure this returns early with well_formed still false, and the fields decoded up to that
  // point stay filled in.
  Received_Report read_report(int s) {
    Received_Report r;
    r.arrival = std::chrono::steady_clock::now();
    std::string header, body;
    if (!read_exactly(s, header, 16)) return r;
    if (wire::read_be(header, 0, 4) != 10 || wire::read_be(header, 4, 4) != 0x4B78D2E5) return r;
    r.time = static_cast<std::uint32_t>(wire::read_be(header, 8, 4));
    const std::uint64_t body_length = wire::read_be(header, 12, 4);
    // The announced length is capped at 1 MiB before read_exactly allocates a buffer of that size.
    if (body_length > (1u << 20) || !read_exactly(s, body, body_length)) return r;
    try {
      std::size_t at = 0;
      if (wire::read_le(body, at, 2) != 101) return r;
      const std::size_t address_length = wire::read_le(body, at + 2, 4);
      r.address = body.substr(at + 6, address_length);
      at += 6 + address_length;
      r.port = static_cast<std::uint16_t>(wire::read_le(body, at, 2));
      const std::uint64_t count = wire::read_le(body, at + 2, 4);
      at += 6;
      for (std::uint64_t i = 0; i < count; ++i) {
        // A resource's length word does not count itself: 4 + 20 + 4 + 20 + 8 = 56, so each record
        // takes 60 bytes.
        if (wire::read_le(body, at, 4) != 56 || wire::read_le(body, at + 4, 4) != 20 ||
            wire::read_le(body, at + 28, 4) != 20) {
          return r;
        }
        r.resources.push_back({body.substr(at + 8, 20), body.substr(at + 32, 20), wire::read_le(body, at + 52, 8)});
        at += 60;
      }
      // Bytes left after the last resource make the report malformed. A body that ends too early
      // throws from the bounds-checked reads instead, which also leaves the flag false.
      r.well_formed = at == body.size();
    } catch (const std::out_of_range&) {
    }
    return r;
  }

  Answer answer_;
  std::mutex mutex_;
  std::vector<Received_Report> reports_;
  // Declared last, so the callback, mutex and list that serve() uses are built before the server
  // and destroyed after it.
  kxtest::Loopback_Server server_{[this](int s) { serve(s); }};
};
