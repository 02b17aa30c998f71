// The decoded password lives in one buffer of the store's own, which is
// wiped when it goes, whether the text decoded or not; the digest by which
// shared openers are matched tells one password from another.
#include "mds/storage/env_password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "spi/text_codecs.h"

namespace mds::storage {
namespace {

CtlText<50> Epw(std::string_view password) {
  CtlText<50> epw{};
  const int32_t n = Spi_B64EncodeText(password.data(), static_cast<int32_t>(password.size()),
                                      epw.text, sizeof epw.text - 1, 0);
  epw.length = static_cast<uint16_t>(n > 0 ? n : 0);
  return epw;
}

// The buffer's bytes once the password has gone: the object lives in
// storage of the test's, which outlives it.
TEST(EnvPassword, ItsBufferIsWipedWhenItGoes) {
  for (const std::string_view text : {std::string_view("a-secret-of-24-characters"),
                                      std::string_view("x")}) {
    SCOPED_TRACE(text);
    alignas(EnvPassword) unsigned char storage[sizeof(EnvPassword)];
    auto* password = new (storage) EnvPassword;
    ASSERT_TRUE(password->Decode(Epw(text)));
    ASSERT_EQ(std::string_view(password->text()), text);
    password->~EnvPassword();
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage),
                            [](unsigned char b) { return b == 0; }));
  }
}

TEST(EnvPassword, AnEpwThatDecodesToNothingLeavesAnEmptyBuffer) {
  CtlText<50> epw{};
  std::memcpy(epw.text, "====", 4);
  epw.length = 4;
  EnvPassword password;
  EXPECT_FALSE(password.Decode(epw));
  EXPECT_EQ(password.bytes().size(), 0u);
}

TEST(EnvPassword, TheDigestMatchesItsOwnPasswordOnly) {
  EnvPassword one;
  EnvPassword two;
  ASSERT_TRUE(one.Decode(Epw("first-password")));
  ASSERT_TRUE(two.Decode(Epw("second-password")));
  const PasswordDigest digest = DigestOf(&one);
  EXPECT_TRUE(Matches(digest, &one));
  EXPECT_FALSE(Matches(digest, &two));
  EXPECT_FALSE(Matches(digest, nullptr));
  EXPECT_TRUE(Matches(DigestOf(nullptr), nullptr));
  // A salt of its own each time: two digests of one password differ.
  EXPECT_NE(std::memcmp(DigestOf(&one).digest, digest.digest, sizeof digest.digest), 0);
}

}  // namespace
}  // namespace mds::storage
