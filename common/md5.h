// MD5 digest (RFC 1321) with an init / update / final cycle; final leaves the object ready for
// the next message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_md_ctx_st;

class MD5 {
 public:
  static constexpr std::size_t digest_size = 16;

  MD5();
  ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  // Starts a new message, dropping whatever was hashed so far.
  void init();
  void update(const void* data, std::uint32_t length);
  // Writes the 16-byte digest of everything since init, then starts a new message.
  void final(std::uint8_t digest[digest_size]);

  // The digest of one buffer in one call.
  static void digest(const void* data, std::size_t length, std::uint8_t out[digest_size]);

 private:
  struct Ctx_Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Ctx_Free> ctx_;
};
