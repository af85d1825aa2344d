// p2p_fetch: fetches a range of a published file from a P2P server, as a peer would, and writes
// it to a file (or standard output). Exit code 0 when the data came, 1 otherwise.
//   p2p_fetch <port> <gcid in hex> <file size> <position> <length> [output] [host]
#include "tests/peers/p2p/p2p_peer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Takes two hex digits per octet, so "0aff" gives the octets 0x0A and 0xFF. An odd last digit is
// dropped, and a pair such as "zz" makes std::stoi throw std::invalid_argument.
std::string hex_to_bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <port> <gcid hex> <file size> <position> <length> [output] [host]\n", argv[0]);
    return 1;
  }
  using namespace p2ppeer;
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
  const std::string gcid = hex_to_bytes(argv[2]);
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
  const std::uint64_t position = std::strtoull(argv[4], nullptr, 10);
  const std::uint64_t length = std::strtoull(argv[5], nullptr, 10);
  // The optional arguments go by position: a host can be given only after an output, where "-"
  // keeps the data on standard output.
  const std::string host = argc > 7 ? argv[7] : "127.0.0.1";

  Peer peer;
  if (!peer.connect(port, host)) {
    std::fprintf(stderr, "cannot connect to %s:%u\n", host.c_str(), unsigned(port));
    return 1;
  }
  peer.send(handshake_command(gcid, size));
  auto answer = peer.read_response();
  // The -1 in the message stands for no response at all, as on a time-out; a result taken from a
  // response is an octet, 0 to 255.
  if (!answer || answer->header.type != handshake_resp || answer->result != 0) {
    std::fprintf(stderr, "handshake refused (result %d)\n", answer ? answer->result : -1);
    return 1;
  }
  peer.send(interested_command());
  // The fields of this answer are not used, but it has to be read: otherwise the next
  // read_response would return it in place of the data.
  if (!peer.read_response()) return 1;
  peer.send(request_command(position, length));
  auto data = peer.read_response();
  if (!data || data->header.type != request_resp || data->result != 0) {
    std::fprintf(stderr, "request refused (result %d)\n", data ? data->result : -1);
    return 1;
  }
  // The data may go to standard output, so the program's messages go to stderr, where they cannot
  // mix with the file's bytes.
  if (argc > 6 && std::string(argv[6]) != "-") {
    std::ofstream(argv[6], std::ios::binary).write(reinterpret_cast<const char*>(data->data.data()),
                                                   static_cast<std::streamsize>(data->data.size()));
  } else {
    std::cout.write(reinterpret_cast<const char*>(data->data.data()), static_cast<std::streamsize>(data->data.size()));
  }
  std::fprintf(stderr, "%zu bytes at %llu\n", data->data.size(), static_cast<unsigned long long>(data->data_pos));
  return 0;
}
