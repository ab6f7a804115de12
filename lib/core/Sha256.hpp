#ifndef QUILLON_SHA256_HPP
#define QUILLON_SHA256_HPP

// SHA-256 (FIPS 180-4) of a text or of a file's bytes, as 64 lower-case hex
// digits: the same value `sha256sum FILE` prints, so that a user can check a
// recorded hash with the system's own tool.

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  void update(const std::string& text) { update(text.data(), text.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::string hexDigest();

 private:
  void compress(const uint8_t block[64]);

  uint32_t state_[8];
  uint8_t block_[64];
  size_t blockSize_ = 0;  // bytes waiting in block_
  uint64_t length_ = 0;   // bytes given in all
};

// The digest of the file's bytes; false (digest untouched) when the file
// cannot be opened or read.
bool sha256OfFile(const std::string& path, std::string* digest);

#endif
