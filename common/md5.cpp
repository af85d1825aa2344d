/*
 * Wraps one libcrypto digest context that is initialised at construction and again after final, so
 * update may be called at any time.
 */
#include "common/md5.h"

#include "common/digest_methods.h"

#include "platform/logging/log.h"

#include <openssl/evp.h>

void MD5::Ctx_Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

MD5::MD5() : ctx_(EVP_MD_CTX_new()) {
  KX_ASSERT(ctx_ != nullptr);
  init();
}

MD5::~MD5() = default;

void MD5::init() {
  // Only fails when libcrypto lacks MD5 or memory, neither of which callers can mend.
  KX_ASSERT(EVP_DigestInit_ex(ctx_.get(), md5_method(), nullptr) == 1);
}

void MD5::update(const void* data, std::uint32_t length) {
  // An empty piece leaves the digest unchanged, and data may then be null.
  if (length == 0) return;
  KX_ASSERT(EVP_DigestUpdate(ctx_.get(), data, length) == 1);
}

void MD5::final(std::uint8_t digest[digest_size]) {
  unsigned int n = 0;
  KX_ASSERT(EVP_DigestFinal_ex(ctx_.get(), digest, &n) == 1 && n == digest_size);
  // A finalised context accepts no more data until it is initialised again.
  init();
}

// Uses no MD5 object, so a message in progress elsewhere is unaffected.
void MD5::digest(const void* data, std::size_t length, std::uint8_t out[digest_size]) {
  unsigned int n = 0;
  KX_ASSERT(EVP_Digest(data, length, out, &n, md5_method(), nullptr) == 1 && n == digest_size);
}
