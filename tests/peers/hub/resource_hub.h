// A resource hub on 127.0.0.1: answers each Query_Shub_Res request (command 2001) with a
// Query_Shub_Res_Resp (2002) built from what its answerer says for the asked CID and size.
// Built on Test_Hub, whose script still decides what happens to each connection.
#pragma once

#include "tests/peers/hub/test_hub.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test_peers {

// The fields of an answer that the service reads: the file's size, CID, GCID and BCIDs (raw
// bytes, as they travel). An empty GCID says the hub does not know the file.
struct Resource_Answer {
  std::uint64_t file_size = 0;
  std::string cid;
  std::string gcid;
  std::string bcid;
};

// One request as the hub read it.
struct Resource_Query {
  std::string cid;
  std::uint64_t file_size = 0;
  // The request was a deciphered 2001 whose other ten parameters held what the service sends.
  bool well_formed = false;
};

class Resource_Hub {
 public:
  using Answerer = std::function<Resource_Answer(const std::string& cid, std::uint64_t file_size)>;

  // The default answerer says the hub does not know the file (echoing CID and size).
  Resource_Hub();

  void set_answerer(Answerer answerer);
  std::vector<Resource_Query> queries() const;

  // The plain answer body (P2S header and the sixteen parameters) of an answer.
  static Bytes answer_body(const Resource_Answer& answer);

 private:
  Bytes respond(const Hub_Request& request);

  mutable std::mutex mutex_;
  Answerer answerer_;

 public:
  // Made last: its thread may answer as soon as it runs.
  Test_Hub hub;
};

}  // namespace test_peers
