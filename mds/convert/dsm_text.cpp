#include "mds/convert/dsm_text.h"

#include <algorithm>
#include <climits>

#include "mds/convert/dsm_decimal.h"
#include "mds/convert/dsm_limbs.h"
#include "mds/convert/dsm_ops.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DecStrScan ScanDecStr(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  while (p[0] == '0' && IsDigit(p[1])) ++p;
  int count = 0;
  while (IsDigit(p[count])) ++count;
  return {p, count, negative};
}

int32_t ScanNumText(const char* text, NumTextScan* scan, MDS_FEEDBACK* fb) {
  int count = 0;      // every digit kept, also past the area
  int fraction = 0;
  int leadingZeros = 0;  // kept zeros before the first non-zero digit
  bool negative = false;
  bool point = false;
  bool nonZero = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '+' || c == '-') {
      negative = c == '-';
    } else if (c == ' ' || c == ',') {
      continue;
    } else if (c == '.') {
      point = true;
    } else if (IsDigit(c)) {
      if (c == '0' && !nonZero && !point) continue;
      if (c != '0') nonZero = true;
      if (!nonZero) ++leadingZeros;
      if (count < kNumTextDigits) scan->digits[count] = c;
      ++count;
      if (point) ++fraction;
    } else {
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Bad char=%c", c);
    }
  }
  if (count > kNumTextDigits) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Too many digits=%hd",
                                   static_cast<short>(std::min(count, SHRT_MAX)));
  }
  if (count == 0) {
    scan->digits[0] = '0';
    count = 1;
  }
  scan->count = count;
  scan->fraction = fraction;
  scan->significant = nonZero ? count - leadingZeros : 1;
  scan->negative = negative;
  return MDS_RET_OK;
}

int32_t DsmFromDigitsTo(const char* digits, int count, bool negative, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb) {
  using limbs::Limb;
  if (count <= limbs::kChunkDigits) {
    return DsmSetU64(out, decimal::ParseChunk(digits, count), negative ? -1 : 1, fb);
  }
  const int cap = (count + limbs::kChunkDigits - 1) / limbs::kChunkDigits;
  limbs::Scratch scratch(cap);
  if (!scratch.ok()) return DsmReportNoMemory(fb);
  Limb* v = scratch.data();
  int n = 0;
  decimal::AppendDigits(v, &n, cap, digits, count);  // 19 digits per limb: it fits
  return DsmPutLimbs(out, v, n, negative ? -1 : 1, fb);
}

}  // namespace mds::convert
