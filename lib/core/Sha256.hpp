#ifndef QUILLON_SHA256_HPP
#define QUILLON_SHA256_HPP

// SHA-256 of a text or of a file's bytes, as 64 lower-case hex digits: the
// same value `sha256sum FILE` prints, so that a user can check a recorded
// hash with the system's own tool. The digest is OpenSSL's (libcrypto).

#include <cstddef>
#include <string>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  void update(const std::string& text) { update(text.data(), text.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::string hexDigest();

 private:
  struct evp_md_ctx_st* context_;
};

// The digest of the file's bytes; false (digest untouched) when the file
// cannot be opened or read.
bool sha256OfFile(const std::string& path, std::string* digest);

#endif
