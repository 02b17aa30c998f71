/*
 * Reads and writes the qualified value. Reading checks a stored header against the value's length
 * and shows the digits in place. When reading refuses a value, the same two tests choose the
 * failure detail. Writing goes the other way: a writer appends digits, trims zero digits at both
 * ends, then writes the header and the digits.
 */
#include "mds/convert/zqf_qualified.h"

#include <algorithm>

#include "spi/byte_order.h"
#include "spi/feedback.h"

namespace mds::convert {

bool ReadZqf(const uint8_t* value, uint16_t valueLen, ZqfView* view) {
  // With valueLen 0 no length is known, so only the bound on the digit count applies.
  if (valueLen != 0 && valueLen < kZqfHeaderLen) return false;
  const uint16_t qualifier = spi::GetLE16(value);
  const int16_t count = static_cast<int16_t>(spi::GetLE16(value + 6));
  if (count < 0 || count > kZqfMaxDigits) return false;
  if (valueLen != 0 && kZqfHeaderLen + count > valueLen) return false;
  // The qualifier's bits 4..7 give the start unit and bits 0..3 the end unit. The digit count in
  // its upper byte is not read here.
  view->start = qualifier >> 4 & 0xF;
  view->end = qualifier & 0xF;
  view->exponent = static_cast<int16_t>(spi::GetLE16(value + 2));
  view->sign = static_cast<int16_t>(spi::GetLE16(value + 4));
  view->count = count;
  view->digits = value + kZqfHeaderLen;
  return true;
}

int32_t FailZqf(const uint8_t* value, uint16_t valueLen, MDS_FEEDBACK* fb) {
  if (valueLen != 0 && valueLen < kZqfHeaderLen) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTFORMAT, " ValLen=%hu", valueLen);
  }
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTFORMAT, " Digits=%hd",
                                 static_cast<int16_t>(spi::GetLE16(value + 6)));
}

void ZqfDigits::AppendFraction(int end, int32_t nanos) {
  // Example: 123456789 ns gives t = 12345. FRACTION(1) writes 10, FRACTION(3) writes 12 then 30,
  // and FRACTION(5) writes 12, 34 and 50.
  const int32_t t = nanos / 10000;  // the five decimal digits a FRACTION unit can keep
  switch (end) {
    case kZqfFraction1:
      Append(t / 10000 * 10);
      break;
    case kZqfFraction1 + 1:
      Append(t / 1000);
      break;
    case kZqfFraction1 + 2:
      Append(t / 1000);
      Append(t % 1000 / 100 * 10);
      break;
    case kZqfFraction1 + 3:
      Append(t / 1000);
      Append(t % 1000 / 10);
      break;
    default:
      Append(t / 1000);
      Append(t % 1000 / 10);
      Append(t % 10 * 10);
      break;
  }
}

void ZqfDigits::Trim() {
  while (count_ > 0 && digits_[count_ - 1] == 0) --count_;
  int lead = 0;
  while (lead < count_ && digits_[lead] == 0) ++lead;
  if (lead > 0) {
    std::copy(digits_ + lead, digits_ + count_, digits_);
    count_ -= lead;
    // The exponent drops by one for each leading digit removed, so every remaining digit keeps its
    // weight in DigitAt.
    exponent_ -= lead;
  }
}

void ZqfDigits::Write(uint8_t* out, uint16_t qualifier, int16_t sign) const {
  const bool zero = count_ == 0;
  spi::PutLE16(out, qualifier);
  // A value trimmed to no digits is written in the zero form, whatever exponent and sign were
  // passed.
  spi::PutLE16(out + 2, static_cast<uint16_t>(zero ? kZqfZeroExponent : exponent_));
  spi::PutLE16(out + 4, static_cast<uint16_t>(zero ? 1 : sign));
  spi::PutLE16(out + 6, static_cast<uint16_t>(count_));
  std::copy(digits_, digits_ + count_, out + kZqfHeaderLen);
}

}  // namespace mds::convert
