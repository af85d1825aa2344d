/*
 * Wraps one OpenSSL context that is initialised on construction and again at the end of finish(),
 * so update() may follow either of them without a separate start call.
 */
#include "tessera/catalogue/evp_digest.h"

#include "platform/logging/log.h"

Evp_Digest::Evp_Digest(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
  KX_ASSERT(ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1);
}

Evp_Digest::~Evp_Digest() { EVP_MD_CTX_free(ctx_); }

void Evp_Digest::update(const void* data, std::size_t n) {
  if (n > 0) EVP_DigestUpdate(ctx_, data, n);
}

void Evp_Digest::take_state_of(const Evp_Digest& other) { KX_ASSERT(EVP_MD_CTX_copy_ex(ctx_, other.ctx_) == 1); }

void Evp_Digest::finish(std::uint8_t* out) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, out, &length);
  EVP_DigestInit_ex(ctx_, md_, nullptr);
}
