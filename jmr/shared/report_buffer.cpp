/*
 * Manages a growable report buffer whose memory comes from the bridge's allocator pair.
 * ReportBuffer takes the first block and frees the current one on destruction. Rctl_DiagAppend
 * copies text in, growing by doubling. Rctl_DiagFormat formats a line, then appends it.
 */
#include "jmr/shared/report_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace jmr {

ReportBuffer::ReportBuffer(RCTL_ALLOC_FN alloc, RCTL_FREE_FN release, uint32_t capacity) {
  buf_.alloc = alloc;
  buf_.release = release;
  buf_.buffer = static_cast<char*>(alloc(capacity));
  // When allocation fails, buffer stays null, and Rctl_DiagAppend then appends nothing.
  if (buf_.buffer == nullptr) return;
  buf_.capacity = capacity;
  buf_.write = buf_.buffer;
}

ReportBuffer::~ReportBuffer() {
  if (buf_.buffer != nullptr) buf_.release(buf_.buffer);
}

}  // namespace jmr

uint32_t Rctl_DiagAppend(RCTL_RPT_BUF* buf, const char* text, uint32_t length) {
  if (buf->buffer == nullptr || length == 0) return buf->used;
  // The text and the NUL behind it always fit, with a byte to spare.
  const uint64_t needed = uint64_t{buf->used} + length;
  // With used 100, length 30 and capacity 128, needed is 130 and exceeds 126. Doubling to 256
  // leaves room up to 254, so the block grows to 256 and the old one is released.
  if (needed > uint64_t{buf->capacity} - 2) {
    uint64_t capacity = buf->capacity;
    while (needed > capacity - 2) capacity *= 2;
    // A capacity that no longer fits in 32 bits, or an allocator failure, leaves the buffer and
    // its used count unchanged.
    char* grown = capacity > UINT32_MAX ? nullptr : static_cast<char*>(buf->alloc(capacity));
    if (grown == nullptr) return buf->used;
    std::memcpy(grown, buf->buffer, buf->used);
    buf->release(buf->buffer);
    buf->buffer = grown;
    buf->capacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(buf->buffer + buf->used, text, length);
  buf->used += length;
  buf->write = buf->buffer + buf->used;
  return buf->used;
}

void Rctl_DiagFormat(RCTL_RPT_BUF* buf, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof line) {
    Rctl_DiagAppend(buf, line, static_cast<uint32_t>(n));
    return;
  }
  // A line with a long text in it.
  std::vector<char> longer(static_cast<std::size_t>(n) + 1);
  // The first vsnprintf consumed args, so they are restarted before formatting into the buffer of
  // n + 1 bytes that n reported.
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  Rctl_DiagAppend(buf, longer.data(), static_cast<uint32_t>(n));
}
