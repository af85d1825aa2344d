// The digest methods of libcrypto, looked up once a process. Named by EVP_sha1() or EVP_md5(),
// OpenSSL 3 looks its method up again at the start of every digest, under a lock that every
// thread shares: hashing many small files on several threads (a few digests each) then waits
// there more than it hashes.
#pragma once

#include <openssl/evp.h>

const EVP_MD* sha1_method();
const EVP_MD* md5_method();
