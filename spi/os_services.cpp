#include "spi/os_services.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "spi/feedback.h"
#include "spi/process_clock.h"
#include "spi/spi_vector.h"

static_assert(std::is_same_v<decltype(&Eos_Query1), PFN_Eos_Query>);
static_assert(std::is_same_v<decltype(&Eos_Query2), PFN_Eos_Query>);
static_assert(std::is_same_v<decltype(&Eos_GetCwd), PFN_Eos_GetCwd>);

namespace spi {
namespace {

std::atomic<GetcwdFn> g_getcwd{::getcwd};

// The path freed when it goes out of scope.
struct MallocText {
  char* text;
  ~MallocText() { std::free(text); }
};

}  // namespace

GetcwdFn SetGetcwdForTesting(GetcwdFn fn) { return g_getcwd.exchange(fn); }

}  // namespace spi

extern "C" int32_t Eos_Query1(void) { return 1; }

extern "C" int32_t Eos_Query2(void) { return 0; }

extern "C" int32_t Eos_GetCwd(char* buffer, int32_t length, MDS_FEEDBACK* fb,
                              uint32_t /*ignored*/) {
  using namespace spi;
  if (ProcessClock() == nullptr) return ReportIfAny(fb, MDS_RET_IVL_REF);

  // Asked for a text of its own size, the system answers for any path
  // length, and the size the caller needs is known when the buffer is short.
  errno = 0;
  const MallocText cwd{g_getcwd.load()(nullptr, 0)};
  if (cwd.text == nullptr) {
    return FailIfAnyF(fb, MDS_RET_EOS_FUNCERR, "W32 GetCwd=%lu", static_cast<unsigned long>(errno));
  }
  const std::size_t required = std::strlen(cwd.text) + 1;
  if (buffer == nullptr || length <= 0 || required > static_cast<std::size_t>(length)) {
    return FailIfAnyF(fb, MDS_RET_EOS_BUFOVRFLW, "W32 GetCwd ReqSize=%lu",
                      static_cast<unsigned long>(required));
  }
  std::memcpy(buffer, cwd.text, required);
  return ReportIfAny(fb, MDS_RET_OK);
}
