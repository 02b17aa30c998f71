#include "mds/instance/ctl_locks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "spi/sha256.h"

namespace mds::instance {
namespace {

SPC_LOCKNAME Digest(std::string_view text) {
  SPC_LOCKNAME name{};
  name.length = 32;
  Spi_Sha256Calc(static_cast<uint32_t>(text.size()), name.bytes, text.data());
  return name;
}

bool Same(const SPC_LOCKNAME& a, const SPC_LOCKNAME& b) {
  return a.length == b.length && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Every process builds these names from the same texts, so the texts are
// the contract between processes.
TEST(LockNames, AreTheDigestsOfTheFixedTexts) {
  EXPECT_TRUE(Same(ProcessLockName(), Digest("vumproc+dd00.mds")));
  const struct {
    int slot;
    const char* text;
  } slots[] = {{1, "vumrefid01"}, {2, "vumrefid02"}, {8, "vumrefid08"}};
  for (const auto& s : slots) {
    SCOPED_TRACE(s.text);
    EXPECT_TRUE(Same(SlotLockName(s.slot), Digest(s.text)));
  }
  EXPECT_FALSE(Same(SlotLockName(1), SlotLockName(2)));
}

}  // namespace
}  // namespace mds::instance
