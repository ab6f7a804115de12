// SHA-256 through OpenSSL's message-digest interface.
#include "core/Sha256.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <new>

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Throws std::bad_alloc if the context cannot be created or initialised for SHA-256.
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(const void* data, size_t size) {
  if (size > 0) EVP_DigestUpdate(context_, data, size);
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // For SHA-256, length comes back as 32, which gives 64 hex digits.
  EVP_DigestFinal_ex(context_, digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    text += kHex[digest[k] >> 4];
    text += kHex[digest[k] & 15];
  }
  return text;
}

bool sha256OfFile(const std::string& path, std::string* digest) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  Sha256 hash;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) hash.update(buffer, n);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return false;
  *digest = hash.hexDigest();
  return true;
}
