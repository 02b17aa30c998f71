/*
 * Turns decimal text into scanned digits and into numbers. ScanDecStr skips blanks and one sign
 * and drops leading zeros. ScanNumText runs ScanNumChars, copies up to kNumTextDigits digit
 * characters, and derives the count, fraction and significant digits from the shape.
 * DsmFromDigitsTo sets one chunk of digits directly, and builds longer strings in limbs held in
 * scratch.
 */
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
  // After one optional sign, a zero is dropped while another digit follows. So "-007" keeps "7",
  // and "000" keeps one "0".
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  while (p[0] == '0' && IsDigit(p[1])) ++p;
  // `count` stops at the first non-digit, and it is 0 when no digit follows.
  int count = 0;
  while (IsDigit(p[count])) ++count;
  return {p, count, negative};
}

int32_t ScanNumText(const char* text, NumTextScan* scan, MDS_FEEDBACK* fb, int length) {
  NumTextShape shape;
  const int32_t rc = ScanNumChars(text, length, &shape, [scan](char c, int i) {
    // Digits past kNumTextDigits are not stored. ScanNumChars then fails on the count.
    if (i < kNumTextDigits) scan->digits[i] = c;
  }, fb);
  if (rc != MDS_RET_OK) return rc;
  // A text with no digit reads as the single digit 0.
  if (shape.count == 0) {
    scan->digits[0] = '0';
    shape.count = 1;
  }
  scan->count = shape.count;
  scan->fraction = shape.fraction;
  // Zero counts one significant digit. Otherwise the kept leading zeros after the point are left
  // out.
  scan->significant = shape.nonZero ? shape.count - shape.leadingZeros : 1;
  scan->negative = shape.negative;
  return MDS_RET_OK;
}

int32_t DsmFromDigitsTo(const char* digits, int count, bool negative, VUM_DSMNUM* out,
                        MDS_FEEDBACK* fb) {
  using limbs::Limb;
  if (count <= limbs::kChunkDigits) {
    return DsmSetU64(out, decimal::ParseChunk(digits, count), negative ? -1 : 1, fb);
  }
  // One limb per chunk of kChunkDigits digits, rounded up.
  const int cap = (count + limbs::kChunkDigits - 1) / limbs::kChunkDigits;
  limbs::Scratch scratch(cap);
  if (!scratch.ok()) return DsmReportNoMemory(fb);
  Limb* v = scratch.data();
  int n = 0;
  decimal::AppendDigits(v, &n, cap, digits, count);  // 19 digits per limb: it fits
  return DsmPutLimbs(out, v, n, negative ? -1 : 1, fb);
}

}  // namespace mds::convert
