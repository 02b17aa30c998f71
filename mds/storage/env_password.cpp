/*
 * Holds an instance's decoded password in a buffer that is zeroed on failure and on destruction,
 * and makes and checks salted SHA-256 digests of it. DigestOf hashes a fresh random salt followed
 * by the password bytes, and Matches hashes again under the stored salt. A null password matches
 * only a digest made from null.
 */
#include "mds/storage/env_password.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "spi/sha256.h"
#include "spi/text_codecs.h"

namespace mds::storage {
namespace {

// Reads from getrandom until the buffer is full. On an error or a zero return, the remaining bytes
// come one at a time from std::random_device.
void FillRandom(uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(out + done, n - done, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done < n) {
    std::random_device rd;
    for (; done < n; ++done) out[done] = static_cast<uint8_t>(rd());
  }
}

void Digest(const uint8_t (&salt)[16], std::span<const uint8_t> password, uint8_t (&out)[32]) {
  uint8_t buffer[sizeof salt + 64];
  std::memcpy(buffer, salt, sizeof salt);
  // At most 64 password bytes are hashed. bytes() yields at most 49, so none is cut.
  const std::size_t n = std::min(password.size(), sizeof buffer - sizeof salt);
  if (n != 0) std::memcpy(buffer + sizeof salt, password.data(), n);
  Spi_Sha256Calc(static_cast<uint32_t>(sizeof salt + n), out, buffer);
  explicit_bzero(buffer, sizeof buffer);
}

}  // namespace

EnvPassword::~EnvPassword() { explicit_bzero(bytes_, sizeof bytes_); }

bool EnvPassword::Decode(const CtlText<50>& epw) {
  // The declared length counts only up to the first NUL in the text. For example, a length of 10
  // with a NUL at 4 decodes 4 characters.
  const int32_t length =
      static_cast<int32_t>(std::min<std::size_t>(epw.length, strnlen(epw.text, sizeof epw.text)));
  explicit_bzero(bytes_, sizeof bytes_);
  const int32_t n = Spi_B64DecodeText(epw.text, length, bytes_, static_cast<int32_t>(kCapacity));
  if (n <= 0) {
    explicit_bzero(bytes_, sizeof bytes_);
    return false;
  }
  return true;
}

std::span<const uint8_t> EnvPassword::bytes() const {
  // The length stops at the first NUL, so a decoded password that holds a zero byte ends there.
  return {reinterpret_cast<const uint8_t*>(bytes_), strnlen(bytes_, sizeof bytes_)};
}

PasswordDigest DigestOf(const EnvPassword* password) {
  PasswordDigest d{};
  d.present = password != nullptr;
  FillRandom(d.salt, sizeof d.salt);
  if (d.present) Digest(d.salt, password->bytes(), d.digest);
  return d;
}

bool Matches(const PasswordDigest& digest, const EnvPassword* password) {
  if (digest.present != (password != nullptr)) return false;
  if (!digest.present) return true;
  uint8_t got[32];
  Digest(digest.salt, password->bytes(), got);
  uint8_t diff = 0;  // every byte compared, whatever the first difference
  for (std::size_t i = 0; i < sizeof got; ++i)
    diff |= static_cast<uint8_t>(got[i] ^ digest.digest[i]);
  explicit_bzero(got, sizeof got);
  return diff == 0;
}

void WipeInstancePassword(CTL_DSC* ctl) {
  explicit_bzero(ctl->epw.text, sizeof ctl->epw.text);
  ctl->epw.length = 0;
}

}  // namespace mds::storage
