// Feeds arbitrary bytes to Mds_UriParse as a URI that is not NUL-terminated,
// so any read past the given length is a sanitizer report, and checks what
// a parse promises: a refusal leaves no password in the block and names no
// value in the record; an acceptance leaves complete, terminated paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "mds/instance/uri_parse.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/feedback_testing.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace {

template <std::size_t N>
bool Terminated(const CtlText<N>& field) {
  return field.length < N && std::strlen(field.text) <= field.length && field.text[field.length] == '\0';
}

template <std::size_t N>
bool CompletePath(const CtlText<N>& field) {
  return Terminated(field) && field.length >= 2 && field.text[0] == '/' &&
         field.text[field.length - 1] == '/';
}

bool AllZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

}  // namespace

// Relative locations are resolved through the current-directory service,
// which answers once the process clock exists.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EOS_DSC* eos = nullptr;
  return Eos_Create(&eos, nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MDS_URI_MAX_LENGTH + 8) return 0;
  static auto* ctl = new CTL_DSC();
  *ctl = CTL_DSC{};
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  std::vector<char> text(data, data + size);  // exact size: no NUL behind it

  const int32_t rc = Mds_UriParse(ctl, static_cast<int16_t>(size), text.data(), &fb);
  if (rc != fb.RCode) __builtin_trap();
  if (rc == MDS_RET_OK) {
    if (!CompletePath(ctl->loc)) __builtin_trap();
    if (ctl->ddr.length != 0 && !CompletePath(ctl->ddr)) __builtin_trap();
    if (!Terminated(ctl->onm) || !Terminated(ctl->lnm)) __builtin_trap();
    if (ctl->epw.length >= sizeof ctl->epw.text) __builtin_trap();
    if ((ctl->creMode == 0) == (ctl->accMode == 0)) __builtin_trap();
    return 0;
  }
  if (rc < MDS_RET_IVL_URI || rc > MDS_RET_IVL_URINIM) {
    // Only the current-directory lookup answers with codes of its own.
    if (rc != MDS_RET_EOS_FUNCERR) __builtin_trap();
  }
  if (!AllZero(&ctl->epw, sizeof ctl->epw)) __builtin_trap();
  // A value never reaches the record: the detail is a key or the entry count.
  const std::string_view line(fb.MdsTxt);
  const std::size_t open = line.rfind(" (");
  if (open != std::string_view::npos && line.back() == ')') {
    const std::string_view detail = line.substr(open + 2, line.size() - open - 3);
    if (detail.back() != '=' && !detail.starts_with("Entries=")) __builtin_trap();
  }
  if (fb.IntTxt[0] != '\0') __builtin_trap();
  return 0;
}
