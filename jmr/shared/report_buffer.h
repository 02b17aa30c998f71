// RCTL_RPT_BUF: the growing buffer in which a bridge writes a diagnostic
// report before printing it in one piece, and the routines that fill it.
//
// The store bridge's report and the driver bridges' report are built with
// these routines, so both wrap labelled texts and dump bytes alike. A
// buffer belongs to the one call that builds a report; nothing here keeps
// state, so any thread may build its own report at once.
//
// Memory comes from the owner's allocator (zeroed blocks), so the bridge
// counts report buffers with its other blocks and a test can make the
// allocation fail. A buffer that cannot grow keeps what it holds and drops
// the text that did not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {

typedef void* (*RCTL_ALLOC_FN)(std::size_t size);  // zeroed bytes, or null
typedef void (*RCTL_FREE_FN)(void* block);

typedef struct RCTL_RPT_BUF {
  uint32_t used;           // bytes of text, without the NUL that always follows it
  uint32_t capacity;       // bytes of the buffer: 65,536 at first, doubled as it grows
  char* buffer;            // zeroed when made
  char* write;             // buffer + used
  RCTL_ALLOC_FN alloc;
  RCTL_FREE_FN release;
} RCTL_RPT_BUF;

}  // extern "C"

namespace jmr {

constexpr uint32_t kReportCapacity = 65536;

// The report buffer of one call, freed when it goes out of scope.
class ReportBuffer {
 public:
  ReportBuffer(RCTL_ALLOC_FN alloc, RCTL_FREE_FN release, uint32_t capacity = kReportCapacity);
  ~ReportBuffer();
  ReportBuffer(const ReportBuffer&) = delete;
  ReportBuffer& operator=(const ReportBuffer&) = delete;

  // False when the first allocation failed; nothing can be written then.
  bool ok() const { return buf_.buffer != nullptr; }
  RCTL_RPT_BUF* get() { return &buf_; }
  std::string_view text() const { return {buf_.buffer, buf_.used}; }

 private:
  RCTL_RPT_BUF buf_{};
};

}  // namespace jmr

// Appends `length` bytes of `text`; grows the buffer first when the text
// would come within 2 bytes of its end. The new used length.
uint32_t Rctl_DiagAppend(RCTL_RPT_BUF* buf, const char* text, uint32_t length);

// Appends a formatted line (printf rules).
void Rctl_DiagFormat(RCTL_RPT_BUF* buf, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
