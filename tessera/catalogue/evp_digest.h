// An incremental OpenSSL digest (SHA-1, MD5) that can be restarted for the next message.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

class Evp_Digest {
 public:
  explicit Evp_Digest(const EVP_MD* md);
  ~Evp_Digest();
  Evp_Digest(const Evp_Digest&) = delete;
  Evp_Digest& operator=(const Evp_Digest&) = delete;

  void update(const void* data, std::size_t n);
  // Takes up where `other` stands: the same message so far, to go on with.
  void take_state_of(const Evp_Digest& other);
  // Writes the digest (20 bytes for SHA-1, 16 for MD5) and starts a new message.
  void finish(std::uint8_t* out);

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};
