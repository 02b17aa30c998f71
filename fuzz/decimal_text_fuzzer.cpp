// Feeds the decimal text builder of the store bridge any Java digits,
// precision and scale and any column precision and scale, and checks what
// it promises: the text stays inside its area, a value the column holds is
// built and read back by the store's decimal text reader as the Java value
// truncated toward zero to the column's scale, digits dropped are reported
// exactly when one of them was not zero, and a value too large is refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jmr/decimal_text.h"
#include "mds/convert/sdec.h"
#include "spi/feedback_testing.h"
#include "spi/row_table.h"

namespace {

std::string StripZeros(const std::string& s) {
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? "" : s.substr(first);
}

// The store's work form as its unscaled digits, leading zeros stripped.
std::string SdDigits(const MDS_SDEC& sd) {
  std::string out;
  for (int i = 0; i < sd.length; ++i) {
    out += static_cast<char>('0' + sd.digits[i] / 10);
    out += static_cast<char>('0' + sd.digits[i] % 10);
  }
  return StripZeros(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t p = in.ConsumeIntegralInRange<int32_t>(-2, 245);
  int32_t s = in.ConsumeIntegralInRange<int32_t>(-300, 300);
  if (in.ConsumeBool()) s = in.ConsumeIntegral<int32_t>();
  const auto colP = in.ConsumeIntegralInRange<int16_t>(1, 60);
  const auto colS = in.ConsumeIntegralInRange<int16_t>(-20, 80);
  const bool negative = in.ConsumeBool();
  const bool onlyDigits = in.ConsumeBool();
  std::string digits = in.ConsumeRandomLengthString(260);
  if (onlyDigits) {
    for (char& c : digits) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
  }

  MDS_HOST_DECTEXT image;
  const jmr::TextBuild built =
      jmr::BuildDecimalText(digits, p, s, negative, colP, colS, &image);
  if (p < 0 || p > jmr::kMaxJavaDigits) {
    if (built != jmr::TextBuild::kBadPrecision) std::abort();
    return 0;
  }
  if (built == jmr::TextBuild::kBadPrecision) {
    // Only a text longer than the area: the column's own layout is wide.
    if (colS + 4 < static_cast<int>(sizeof image.text) &&
        colP + 4 < static_cast<int>(sizeof image.text)) {
      std::abort();
    }
    return 0;
  }
  const bool built_ok = built == jmr::TextBuild::kExact || built == jmr::TextBuild::kDroppedDigits;
  if (built_ok) {
    if (::strnlen(image.text, sizeof image.text) >= sizeof image.text) std::abort();
    if (image.textLength >= sizeof image.text) std::abort();
  }
  if (!onlyDigits) return 0;

  // The expected value: the first p digits (missing ones "0") x 10^-s,
  // truncated to scale S, as unscaled digits at that scale.
  std::string javaDigits = digits.substr(0, static_cast<std::size_t>(p));
  javaDigits.resize(static_cast<std::size_t>(p), '0');
  const bool zero = StripZeros(javaDigits).empty();
  const int64_t shift = int64_t{colS} - s;  // digits to append (or drop when negative)
  std::string unscaled;
  bool dropped = false;
  bool tooLarge = false;
  if (zero) {
    unscaled = "";
  } else if (shift >= 0) {
    if (shift > 400) {
      tooLarge = true;
    } else {
      unscaled = StripZeros(javaDigits + std::string(static_cast<std::size_t>(shift), '0'));
    }
  } else {
    const int64_t keep = static_cast<int64_t>(javaDigits.size()) + shift;
    const std::string kept = keep > 0 ? javaDigits.substr(0, static_cast<std::size_t>(keep)) : "";
    const std::string gone = keep > 0 ? javaDigits.substr(static_cast<std::size_t>(keep))
                                      : javaDigits;
    dropped = !StripZeros(gone).empty();
    unscaled = StripZeros(kept);
  }
  if (!tooLarge) tooLarge = static_cast<int>(unscaled.size()) > colP;
  if (tooLarge != (built == jmr::TextBuild::kTooLarge)) std::abort();
  if (tooLarge) return 0;
  if (dropped != (built == jmr::TextBuild::kDroppedDigits)) std::abort();

  MDS_RRS_COL col{};
  col.adtCat = 3;
  col.mdsAdt = 22;
  col.decP = colP;
  col.decS = colS;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_SDEC sd{};
  if (Mds_DecStrToSd(nullptr, image.text, image.textLength, &sd, &col, 0, &fb) != 0) std::abort();
  if (SdDigits(sd) != unscaled) std::abort();
  if (!unscaled.empty() && sd.scale != colS) std::abort();
  if (!unscaled.empty() && (sd.sign == 0) != negative) std::abort();
  return 0;
}
