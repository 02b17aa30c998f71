#include "spi/diag_switches.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "spi/feedback.h"
#include "spi/fmtid.h"

static_assert(std::is_same_v<decltype(&Spi_Diag_Setup), PFN_Spi_Diag_Setup>);
static_assert(std::is_same_v<decltype(&Spi_Diag_Break), PFN_Spi_Diag_Break>);

namespace spi {
namespace {

constexpr std::size_t kIdLength = 4;
// A DIAG group is at least an id, "[", one name and "]".
constexpr std::size_t kMinGroup = 10;

// The first option whose name begins with the four characters of `name`.
uint32_t MaskOfOption(const SPI_DIAG_DSC& diag, std::string_view name) {
  for (int16_t i = 0; i < diag.OptCount; ++i) {
    const char* option = diag.Opts[i].pName;
    if (option != nullptr && std::strncmp(option, name.data(), kIdLength) == 0)
      return diag.Opts[i].Mask;
  }
  return 0;
}

bool DescriptorValid(const SPI_DIAG_DSC* diag) {
  return diag != nullptr && diag->FMTID == SPI_DIAG_DSC_FMTID && diag->OptCount >= 1 &&
         diag->OptCount <= SPI_DIAG_MAXOPT && diag->pCompId != nullptr &&
         strnlen(diag->pCompId, kIdLength + 1) == kIdLength;
}

bool DebuggerAttached() {
  // The status text is read raw: TracerPid sits in its first lines.
  char buf[4096];
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 && TracerAttached({buf, static_cast<std::size_t>(n)});
}

std::atomic<DebuggerCheckFn> g_debuggerCheck{DebuggerAttached};

}  // namespace

bool BreakRequested(std::string_view list, std::string_view component) {
  if (list.size() < kIdLength) return false;
  for (std::size_t pos = 0;; pos += kIdLength + 1) {
    if (list.substr(pos, kIdLength) == component) return true;
    const std::size_t after = pos + kIdLength;
    if (list.size() - after <= kIdLength || list[after] != ',') return false;
  }
}

uint32_t OptionMask(std::string_view text, const SPI_DIAG_DSC& diag) {
  const std::string_view component(diag.pCompId, kIdLength);
  uint32_t collected = 0;
  std::size_t pos = 0;
  while (text.size() - pos >= kMinGroup) {
    const std::size_t open = pos + kIdLength;
    if (text[open] != '[') return 0;
    std::size_t close = open + 1;
    while (close < text.size() && text[close] != ']' && text[close] != '[') ++close;
    if (close == text.size() || text[close] != ']' || close - (open + 1) < kIdLength) return 0;
    if (text.substr(pos, kIdLength) == component) {
      for (std::size_t name = open + 1;; ++name) {
        if (close - name < kIdLength) return 0;
        collected |= MaskOfOption(diag, text.substr(name, kIdLength));
        name += kIdLength;
        if (name == close) break;
        if (text[name] != ',') return 0;
      }
    }
    pos = close + 1;
  }
  return collected;
}

bool TracerAttached(std::string_view status) {
  constexpr std::string_view kKey = "TracerPid:";
  std::size_t at = status.find(kKey);
  while (at != std::string_view::npos && at != 0 && status[at - 1] != '\n')
    at = status.find(kKey, at + 1);
  if (at == std::string_view::npos) return false;
  std::size_t p = at + kKey.size();
  while (p < status.size() && (status[p] == ' ' || status[p] == '\t')) ++p;
  const std::size_t digits = p;
  while (p < status.size() && status[p] >= '0' && status[p] <= '9') ++p;
  return p > digits &&
         status.substr(digits, p - digits).find_first_not_of('0') != std::string_view::npos;
}

void DebugBreak(std::string_view who) {
  if (g_debuggerCheck.load()()) {
    std::raise(SIGTRAP);
  } else {
    std::fprintf(stderr,
                 "%.*s: debug break requested, no debugger attached to process %ld; going on\n",
                 static_cast<int>(who.size()), who.data(), static_cast<long>(::getpid()));
  }
}

DebuggerCheckFn SetDebuggerCheckForTesting(DebuggerCheckFn fn) {
  return g_debuggerCheck.exchange(fn);
}

}  // namespace spi

extern "C" int32_t Spi_Diag_Setup(MDS_SPI_DSC* dsc, SPI_DIAG_DSC* diag, uint32_t* flags,
                                  MDS_FEEDBACK* fb) {
  using namespace spi;
  if (!IsFeedback(fb) || !IdWordIs(dsc, MDS_SPI_DSC_FMTID) || !DescriptorValid(diag) ||
      flags == nullptr)
    return 0;
  // Every instance that opens sets it, on whatever thread it opens from.
  std::atomic_ref<SPI_DIAG_DSC*>(dsc->pDiagDsc).store(diag, std::memory_order_release);

  const std::string_view component(diag->pCompId, kIdLength);
  const char* list = std::getenv(SPI_DIAG_ENV_BREAK);
  const bool breakRequested = list != nullptr && BreakRequested(list, component);

  if (const char* text = std::getenv(SPI_DIAG_ENV_OPTIONS); text != nullptr)
    *flags |= OptionMask(text, *diag);

  if (breakRequested) Spi_Diag_Break(dsc, 1, 0, fb, 0);
  return 0;
}

extern "C" int32_t Spi_Diag_Break(MDS_SPI_DSC* dsc, int32_t kind, uint32_t /*ignored1*/,
                                  MDS_FEEDBACK* fb, uint32_t /*ignored2*/) {
  using namespace spi;
  if (!IsFeedback(fb) || !IdWordIs(dsc, MDS_SPI_DSC_FMTID) || kind != 1 ||
      dsc->FmtVer != SPI_FMTVER)
    return 0;
  const SPI_DIAG_DSC* diag =
      std::atomic_ref<SPI_DIAG_DSC*>(dsc->pDiagDsc).load(std::memory_order_acquire);
  DebugBreak(DescriptorValid(diag) ? std::string_view(diag->pCompId, kIdLength) : "????");
  return 0;
}
