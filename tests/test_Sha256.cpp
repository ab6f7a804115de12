// SHA-256 (OpenSSL behind a small class): the standard's test messages,
// messages given in pieces at every split, and a file's digest against
// the system's sha256sum.
#include <string>

#include "TestSupport.hpp"
#include "core/Sha256.hpp"

TEST(Sha256Test, StandardMessages) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha256 hash;
    hash.update(c.message);
    EXPECT_EQ(hash.hexDigest(), c.digest) << c.message.substr(0, 64);
  }
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += (char)('!' + (i * 7) % 90);
  Sha256 whole;
  whole.update(text);
  const std::string want = whole.hexDigest();
  for (size_t split = 0; split <= text.size(); ++split) {
    Sha256 pieces;
    pieces.update(text.substr(0, split));
    pieces.update(text.substr(split));
    ASSERT_EQ(pieces.hexDigest(), want) << "split at " << split;
  }
}

TEST(Sha256Test, FileDigestIsWhatSha256sumPrints) {
  if (!fileExists("/usr/bin/sha256sum")) GTEST_SKIP() << "no sha256sum";
  const std::string manifest = std::string(QUILLON_SOURCE_DIR) + "/data/MANIFEST";
  std::string digest;
  ASSERT_TRUE(sha256OfFile(manifest, &digest));
  const RunResult r = runProgram({"/usr/bin/sha256sum", manifest}, "/");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(digest, r.out.substr(0, 64));
  EXPECT_FALSE(sha256OfFile("/nonexistent/MANIFEST", &digest));
  EXPECT_FALSE(sha256OfFile("/", &digest));  // a directory opens but does not read
}
