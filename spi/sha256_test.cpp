/*
 * Checks Spi_Sha256Calc against fixed expected digests, compared as lowercase hex strings built by
 * the two helpers below. A second test hands the function input at an odd address, to show that
 * blocks are read without needing alignment.
 */
#include "spi/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Renders the 32 digest bytes as 64 lowercase hex characters, two per byte. The three-byte buffer
// leaves room for the terminator that snprintf always writes.
std::string Hex(const uint8_t (&digest)[32]) {
  std::string s;
  char two[3];
  for (uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// Hashes the whole string and returns its hex form. The size is narrowed to uint32_t, which holds
// every case here; the largest is one million bytes.
std::string Digest(const std::string& data) {
  uint8_t digest[32];
  Spi_Sha256Calc(static_cast<uint32_t>(data.size()), digest, data.data());
  return Hex(digest);
}

// The published test messages, and runs of "a" around the padding
// boundaries: 55 bytes still take one final block, 56 to 63 push the length
// into a second, 64 and 65 straddle a whole block.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string data;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The length is streamed on failure, so a mismatch names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(Digest(c.data), c.want) << "length " << c.data.size();
}

TEST(Sha256, ReadsUnalignedInput) {
  const std::string padded = "x" + std::string(200, 'a');
  uint8_t digest[32];
  // Starting one byte into the padded string gives a misaligned pointer. The 65 bytes read are all
  // 'a', so the digest must equal that of 65 plain 'a's.
  Spi_Sha256Calc(65, digest, padded.data() + 1);
  EXPECT_EQ(Hex(digest), Digest(std::string(65, 'a')));
}

}  // namespace
