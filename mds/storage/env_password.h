// The encryption password of an instance: decoded from its Base64 epw= text
// into a buffer that is wiped when it goes, and the salted digest by which
// the instances of one process that share an environment are matched.
//
// Used by Ssm_EnvOpen only. The password and the epw= text (which is as
// good as the password) never reach a detail, a log line or a record; the
// text is wiped from the instance block once the environment open has run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/storage/ctl_dsc.h"

namespace mds::storage {

class EnvPassword {
 public:
  EnvPassword() = default;
  ~EnvPassword();
  EnvPassword(const EnvPassword&) = delete;
  EnvPassword& operator=(const EnvPassword&) = delete;

  // Decodes an epw= text; false when it decodes to nothing.
  bool Decode(const CtlText<50>& epw);
  // NUL-terminated, as Berkeley DB takes it: the password ends at the first
  // NUL byte it holds.
  const char* text() const { return bytes_; }
  std::span<const uint8_t> bytes() const;

 private:
  static constexpr std::size_t kCapacity = 49;  // bytes, a NUL always follows
  char bytes_[kCapacity + 1] = {};
};

// A salted digest of a password, or of no password.
struct PasswordDigest {
  bool present;  // false: the environment has no password
  uint8_t salt[16];
  uint8_t digest[32];
};

// A digest under a new random salt; `password` null for none.
PasswordDigest DigestOf(const EnvPassword* password);
// True when `password` (null for none) is the one `digest` was made from.
bool Matches(const PasswordDigest& digest, const EnvPassword* password);

// Wipes the epw= text of the instance block.
void WipeInstancePassword(CTL_DSC* ctl);

}  // namespace mds::storage
