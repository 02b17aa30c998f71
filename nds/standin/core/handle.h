// The base of every handle a stand-in client gives out. A handle carries
// its type word and its diagnostic records; callers see only its address,
// which the handle registry checks before anything is read behind it.
#pragma once

#include <cstdint>

#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

// Type words of the core's handles; a stand-in adds its own for the
// handles only its client has.
inline constexpr uint32_t kEnvironmentHandle = 0x53454E56;  // "SENV"
inline constexpr uint32_t kConnectionHandle = 0x53434F4E;   // "SCON"

class Handle {
 public:
  explicit Handle(uint32_t type_word) : type_word_(type_word) {}
  virtual ~Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  uint32_t type_word() const { return type_word_; }
  DiagList& diagnostics() { return diagnostics_; }

 private:
  const uint32_t type_word_;
  DiagList diagnostics_;
};

}  // namespace nds::standin
