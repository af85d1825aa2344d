#include "tessera/catalogue/evp_digest.h"

#include "platform/logging/log.h"

#include <openssl/crypto.h>

namespace {
// OpenSSL reads its configuration on the first thread that asks for a digest, and the error
// state it makes on that thread is never freed when the thread is a hashing helper that ends
// later. Initialised while the program starts, before any thread exists, it is the main
// thread's, which OpenSSL's own clean-up frees.
[[maybe_unused]] const bool openssl_ready = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
}  // namespace

Evp_Digest::Evp_Digest(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
  KX_ASSERT(ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1);
}

Evp_Digest::~Evp_Digest() { EVP_MD_CTX_free(ctx_); }

void Evp_Digest::update(const void* data, std::size_t n) {
  if (n > 0) EVP_DigestUpdate(ctx_, data, n);
}

void Evp_Digest::finish(std::uint8_t* out) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, out, &length);
  EVP_DigestInit_ex(ctx_, md_, nullptr);
}
