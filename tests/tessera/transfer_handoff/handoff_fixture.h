// What the hand-off tests share: a catalogue of the test's own, orders, and a hand-off thread
// object over a queue of the test's own.
#pragma once

#include "tessera/listeners/sendfilec_req_svr_thread.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kxtest {

inline std::array<std::uint8_t, 20> id_of(std::uint8_t first) {
  std::array<std::uint8_t, 20> id{};
  for (int i = 0; i < 20; ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

inline CFileInfo order_of(const std::string& address, std::uint16_t port, std::uint8_t cid, std::uint8_t gcid,
                          std::uint64_t size) {
  CFileInfo o;
  o.address = address;
  o.port = port;
  std::memcpy(o.cid, id_of(cid).data(), 20);
  std::memcpy(o.gcid, id_of(gcid).data(), 20);
  o.file_size = size;
  return o;
}

// The loaded files of a catalogue; ".qcid" records complete unless their media path is listed
// as broken.
struct Test_Catalogue : Transfer_File_Source {
  void get_loaded_files(std::vector<Transfer_Seed_File>& out) override { out = files; }
  std::string qcid_path(const std::string& media_path) override { return "/records" + media_path + ".qcid"; }
  bool complete_qcid(const std::string& media_path, const std::string&, const Stop_Check&) override {
    return broken_qcid.count(media_path) == 0;
  }
  void add(const std::string& path, std::uint64_t size, std::uint8_t gcid) {
    files.push_back({path, size, id_of(gcid)});
  }

  std::vector<Transfer_Seed_File> files;
  std::set<std::string> broken_qcid;
};

class Handoff_Test : public ::testing::Test {
 protected:
  // `program`: what is started when the transfer program cannot be reached.
  std::unique_ptr<SendfilecReqSvrThread> make_thread(std::uint16_t hauler_port,
                                                     const std::string& program = "/nonexistent/hauler") {
    auto t = std::make_unique<SendfilecReqSvrThread>(catalogue, queue, std::make_unique<Hauler_Launcher>(program));
    t->set_hauler_ip("127.0.0.1");
    t->set_hauler_port(hauler_port);
    t->set_retry_pause(std::chrono::milliseconds(10));
    return t;
  }

  Test_Catalogue catalogue;
  Transfer_Queue queue{transfer_queue_capacity};
  Captured_Log log{"SendfilecReqSvrThread"};
};

}  // namespace kxtest
