// Feeds arbitrary bytes to Mds_SesOptParse as an option string that is not
// NUL-terminated, so any read past the given length is a sanitizer report,
// and checks what a parse promises: an acceptance stores a terminated
// container name of 1 to 384 bytes and switches of 0 or 1; a refusal
// leaves nothing stored and names a key or the entry count, never a value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "mds/session/option_string.h"
#include "mds/session/ses_dsc.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

constexpr std::string_view kKeys[] = {"wqlmds:", "s01:", "s02:", "s03:", "s04:", "s05:",
                                      "s06:",    "s07:", "s08:", "jdiag:", "d01:", "d02:"};

bool KeyOrCount(std::string_view detail) {
  if (detail.starts_with("Entries=")) return true;
  return std::find(std::begin(kKeys), std::end(kKeys), detail) != std::end(kKeys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MDS_SES_OPTIONS_MAX + 8) return 0;
  static auto* ses = new SES_DSC();
  std::memset(ses->switches, 0x5A, sizeof ses->switches);  // a parse clears what it does not set
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  std::vector<char> text(data, data + size);  // exact size: no NUL behind it

  const int32_t rc = Mds_SesOptParse(ses, static_cast<uint16_t>(size), text.data(), &fb);
  if (rc != fb.RCode) __builtin_trap();
  if (rc == MDS_RET_OK) {
    const uint16_t n = ses->containerNameLength;
    if (n < 1 || n > mds::directory::kContainerNameMax || ses->containerName[n] != '\0') {
      __builtin_trap();
    }
    for (uint8_t b : ses->switches) {
      if (b > 1) __builtin_trap();
    }
    return 0;
  }
  if (rc < MDS_RET_IVL_URI || rc > MDS_RET_IVL_URIPIM) __builtin_trap();
  if (ses->containerNameLength != 0) __builtin_trap();
  for (uint8_t b : ses->switches) {
    if (b != 0) __builtin_trap();
  }
  const std::string detail = spi::testing::DetailOf(fb);
  if (!detail.empty() && !KeyOrCount(detail)) __builtin_trap();
  return 0;
}
