// Decimal text (ADT 22, and the text of the host decimal text image): a
// sign character, P - S integer digits, one separator and S fraction
// digits, in ASCII.
//
// The reader is lenient where writers are known to differ: a "." inside
// the integer field ends the integer part early ("+0.25" in a wide field),
// and a NUL, or the end of the text, ends the digits with the missing
// fraction digits counting as zeros, so the value keeps its scale. With a
// negative scale S every character after the sign is a digit of the
// integer part and the scale is S: "+123" of a column
// of scale -2 is 123 x 10^2. That is how the host text carries such a
// value (no point), and how the text column keeps it.
#include <algorithm>
#include <climits>

#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Collects digits with leading zeros dropped, refusing more than a work
// form holds.
class Digits {
 public:
  // 0, or 443 for a character that is no digit or one digit too many.
  int32_t Add(char c, MDS_FEEDBACK* fb) {
    if (!IsDigit(c)) return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Bad char=%c", c);
    if (count_ == 0 && c == '0') return MDS_RET_OK;
    if (count_ == kSdMaxDecimal) {
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Too many digits=%hd",
                                     static_cast<int16_t>(count_ + 1));
    }
    d_[count_++] = static_cast<uint8_t>(c - '0');
    return MDS_RET_OK;
  }
  // Adds the digits of text[i, end) up to the first character that is no
  // digit, or up to the one that would be too many, and answers its index;
  // Add reports that one. The count stays in a register meanwhile.
  int AddRun(const char* text, int i, int end) {
    int count = count_;
    for (; i < end; ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (d > 9 || count == kSdMaxDecimal) break;
      if (count != 0 || d != 0) d_[count++] = static_cast<uint8_t>(d);
    }
    count_ = count;
    return i;
  }
  const uint8_t* data() const { return d_; }
  int count() const { return count_; }

 private:
  uint8_t d_[kSdMaxDecimal];
  int count_ = 0;
};

}  // namespace

int32_t ReadDecText(const char* text, int textLen, const MDS_RRS_COL& col, MDS_SDEC* sd,
                    MDS_FEEDBACK* fb) {
  const int p = col.decP;
  const int s = col.decS;
  const int n = std::max(textLen, 0);
  int i = 0;
  bool negative = false;
  if (n > 0 && (text[0] == '+' || text[0] == ' ' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // The integer field: P - S characters, or all that are left.
  const int rest = n - i;
  const int integerEnd = i + (s < 0 || rest < p - s ? rest : p - s);
  Digits digits;
  bool ended = false;
  bool point = false;
  for (; i < integerEnd; ++i) {
    i = digits.AddRun(text, i, integerEnd);
    if (i == integerEnd) break;
    const char c = text[i];
    if (c == '\0') {
      ended = true;
      break;
    }
    if (c == '.') {
      point = true;
      ++i;
      break;
    }
    if (int32_t rc = digits.Add(c, fb); rc != MDS_RET_OK) return rc;
  }
  if (s > 0) {
    // The separator, whatever character it is, then S fraction digits.
    if (!ended && !point && i < n) {
      if (text[i] == '\0') ended = true;
      ++i;
    }
    for (int f = 0; f < s; ++f) {
      if (!ended && (i >= n || text[i] == '\0')) ended = true;
      if (int32_t rc = digits.Add(ended ? '0' : text[i++], fb); rc != MDS_RET_OK) return rc;
    }
  }
  SdSetDecimal(sd, digits.data(), digits.count(), negative, s);
  sd->precision = col.decP;
  return MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_DecStrToSd(MDS_CTL_HDL*, const char* text, uint16_t textLen, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, text, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadDecText(text, textLen, *col, sd, fb);
}
