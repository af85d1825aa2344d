// A reachability checker on 127.0.0.1: accepts connections, reads one package per connection
// (12-byte little-endian header, then the body it announces), deciphers it with AES-128-ECB
// under the MD5 of the first 8 bytes and keeps what it read.
#pragma once

#include "tests/support/loopback_server.h"

#include <openssl/evp.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Fields keep their defaults from the point where parsing stopped, so a package of fewer than 12
// bytes has just `wire_length` set. `deciphered` is set last, after the host length has matched
// too.
struct Received_Package {
  std::size_t wire_length = 0;  // bytes the connection carried
  std::uint32_t version = 0, sequence = 0, body_length = 0;
  bool deciphered = false;
  std::uint32_t reserved = 0;
  std::uint16_t flags = 0, command = 0;
  std::uint32_t upload_port = 0;
  std::string vod_host;
};

class Checker_Peer {
 public:
  std::uint16_t port() const { return server_.port(); }
  // Returns a copy made under the lock, so a test can go on using it while `serve` appends.
  std::vector<Received_Package> packages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packages_;
  }

 private:
  void serve(int s) {
    const std::string bytes = server_.read_to_close(s);
    ::close(s);
    Received_Package package = read_package(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::lock_guard<std::mutex> lock(mutex_);
    packages_.push_back(package);
  }

  // The top byte is made unsigned before its shift; as a promoted int, 0x80 or more shifted by 24
  // would reach the sign bit.
  static std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

  // What a connection carried until the sender closed it.
  static Received_Package read_package(const std::vector<std::uint8_t>& in) {
    Received_Package r;
    r.wire_length = in.size();
    if (in.size() < 12) return r;
    r.version = le32(&in[0]);
    r.sequence = le32(&in[4]);
    r.body_length = le32(&in[8]);
    // The body must be whole 16-byte blocks and end the stream exactly. The sum is 32-bit but
    // cannot wrap here: the largest multiple of 16, 0xFFFFFFF0, plus 12 still fits.
    if (r.body_length == 0 || r.body_length % 16 != 0 || in.size() != 12 + r.body_length) return r;

    std::uint8_t key[16];
    unsigned key_length = 0;
    EVP_Digest(in.data(), 8, key, &key_length, EVP_md5(), nullptr);
    std::vector<std::uint8_t> plain(r.body_length + 16);
    int out1 = 0, out2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
              EVP_DecryptUpdate(ctx, plain.data(), &out1, &in[12], static_cast<int>(r.body_length)) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain.data() + out1, &out2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    const std::size_t length = static_cast<std::size_t>(out1 + out2);
    if (!ok || length < 16) return r;
    const std::uint8_t* b = plain.data();
    r.reserved = le32(b);
    r.flags = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    r.command = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    r.upload_port = le32(b + 8);
    const std::uint32_t host_length = le32(b + 12);
    // `length` no longer counts the padding: a 15-byte host gives 31 plain bytes in a 32-byte
    // body, and 31 - 16 = 15 must equal the announced length.
    if (host_length != length - 16) return r;
    r.vod_host.assign(reinterpret_cast<const char*>(b + 16), host_length);
    r.deciphered = true;
    return r;
  }

  std::mutex mutex_;
  std::vector<Received_Package> packages_;
  // Declared last so that `mutex_` and `packages_` exist before the server can call `serve`, and
  // are destroyed after it.
  kxtest::Loopback_Server server_{[this](int s) { serve(s); }, 8};
};
