#include "common/digest_methods.h"

namespace {

// Kept for the process's life; where the lookup fails, the built-in name still serves.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : fallback;
}

}  // namespace

const EVP_MD* sha1_method() {
  static const EVP_MD* md = fetched("SHA1", EVP_sha1());
  return md;
}

const EVP_MD* md5_method() {
  static const EVP_MD* md = fetched("MD5", EVP_md5());
  return md;
}
