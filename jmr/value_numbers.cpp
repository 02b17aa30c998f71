// The decimal and big-integer accessors of jmr/value_access.h: host
// decimal images out (220, 227), text images in (221, 228).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "jmr/column_options.h"
#include "jmr/decimal_text.h"
#include "jmr/value_access.h"
#include "jmr/value_area.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// The sign bit is cleared before converting. A zero sign byte (negative) is published to the Java
// element's options field with that bit set, and is then cleared from the column again. The result
// is the magnitude bytes, or null when something was thrown or left pending.
jbyteArray ReturnMagnitude(NativeCall& call, const ValueSite& site, jobject element,
                           uint8_t hostAdt) {
  MDS_RRS_COL& c = *site.column;
  // This keeps any sign bit in the column out of the read conversion.
  c.options &= ~value::kSignBit;
  MDS_HOST_DECIMAL image;
  std::memset(&image, 0, sizeof image);
  if (value::Convert(call, site, 3, hostAdt, &image, 0, value::kOpToJDec) == Outcome::kRaised) {
    return nullptr;
  }
  if (image.sign == 0) {
    // The sign travels in the flag word's bit, published through `options`;
    // in the column it is scratch for this call only.
    c.options |= value::kSignBit;
    const int32_t published = static_cast<int32_t>(c.options);
    c.options &= ~value::kSignBit;
    MDS_SPI_DSC* dsc = call.dsc();
    const int32_t rc = dsc->Slots.Spi_Jni_SetIntField(dsc, published, element,
                                                      site.home->elementClass,
                                                      site.home->optionsField);
    // rc below 2 is success. MDS_RET_SPIJNIEXCP leaves the JVM's exception pending. Any other code
    // throws, with the security detail only for MDS_RET_SPIJSECBAD.
    if (rc >= 2) {
      if (rc != MDS_RET_SPIJNIEXCP) {
        call.Throw(jcls::IllegalArgumentException, site.home->optionsPutText,
                   rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
      }
      return nullptr;
    }
  }
  // The length is capped by the buffer, so a magLen beyond the magnitude array never over-reads.
  const int32_t n = std::min<int32_t>(image.magLen, sizeof image.magnitude);
  jbyteArray out = value::NewJavaBytes(call, image.magnitude, n);
  // A failed array allocation or a failed StoreDiag returns null.
  if (out == nullptr || !call.StoreDiag()) return nullptr;
  return out;
}

// The texts of one store native: the options read, the digits read.
struct StoreTexts {
  // The IllegalArgumentException message for a failed read of the options field.
  const char* options;
  // The message for a missing, unreadable or badly sized digit string, and for a rejected
  // precision.
  const char* length;
};

// Reads the Java `options` (refusing a change of a store-owned bit) and the
// digits; false when the native ends (thrown).
bool ReadJava(NativeCall& call, const ValueSite& site, jobject element, jstring digits,
              const StoreTexts& texts, jint* options, char* buffer, int16_t* length) {
  // Order matters: options are read first, then the owned-bits check, then the digits. The buffer
  // must hold kMaxJavaDigits+1 bytes.
  MDS_SPI_DSC* dsc = call.dsc();
  const int32_t got = dsc->Slots.Spi_Jni_GetIntField(dsc, options, element,
                                                     site.home->elementClass,
                                                     site.home->optionsField);
  if (got >= 2) {
    if (got != MDS_RET_SPIJNIEXCP) call.Throw(jcls::IllegalArgumentException, texts.options);
    return false;
  }
  if (ChangesOwnedBits(site.column->options, static_cast<uint32_t>(*options))) {
    call.Throw(jcls::IllegalArgumentException, kOwnedBitsText);
    return false;
  }
  *length = 0;
  if (digits == nullptr) {
    // A missing String is no number, least of all zero.
    call.Throw(jcls::IllegalArgumentException, texts.length, kJavaSecInvalid);
    return false;
  }
  const int32_t rc = dsc->Slots.Spi_Jni_GetStringUtf(dsc, digits, nullptr, buffer, -1, -1, length,
                                                     kMaxJavaDigits);
  // rc below 2 returns true. MDS_RET_SPIJNIEXCP returns false with the JVM's exception pending.
  if (rc < 2 || rc == MDS_RET_SPIJNIEXCP) return rc < 2;
  call.Throw(jcls::IllegalArgumentException, texts.length,
             rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
  return false;
}

// Writes the text image into the column under the Java flag word, and
// warns when fraction digits that are not zero were dropped.
void StoreText(NativeCall& call, const ValueSite& site, jint options, uint8_t hostAdt,
               MDS_HOST_DECTEXT* image, bool dropped) {
  // This zeroing only applies when the text does not already fill the image.
  if (site.home->digitsPastTextZeroed && image->textLength < sizeof image->text) {
    std::memset(image->text + image->textLength, 0, sizeof image->text - image->textLength);
  }
  MDS_RRS_COL& c = *site.column;
  // The Java flag word, including its sign bit, becomes the column's options for the conversion.
  // The sign bit is cleared afterwards whatever the outcome.
  c.options = static_cast<uint32_t>(options);
  const Outcome outcome =
      value::Convert(call, site, 4, hostAdt, image, image->textLength, value::kOpFromJDec);
  c.options &= ~value::kSignBit;
  if (outcome == Outcome::kRaised) return;
  // The dropped-digits warning is raised only on a plain success, never over another outcome.
  if (dropped && outcome == Outcome::kSuccess) {
    MDS_FEEDBACK* fb = call.Record();
    spi::SetDetail(fb, "Fraction digits dropped");
    call.Finish(spi::Warn(fb, MDS_RET_WARN_SDTRUNC));
  }
  call.StoreDiag();
}

}  // namespace

jbyteArray ReturnBigDec(NativeCall& call, const ValueSite& site, jobject element) {
  // Big decimals convert through the host decimal type.
  return ReturnMagnitude(call, site, element, MDS_ADT_HOST_DECIMAL);
}

jbyteArray ReturnBigInt(NativeCall& call, const ValueSite& site, jobject element) {
  // Big integers convert through the host unsigned 64-bit type.
  return ReturnMagnitude(call, site, element, MDS_ADT_HOST_UINT64);
}

void ReplaceBigDec(NativeCall& call, const ValueSite& site, jobject element, jint precision,
                   jint scale, jstring digits) {
  const StoreTexts texts{site.home->bigDecOptionsText, site.home->bigDecLengthText};
  value::PrepareDiag(call, site, value::kOpFromJDec);
  // Precision is checked before any JNI read, so a bad precision touches neither Java nor the
  // column.
  if (precision < 0 || precision > kMaxJavaDigits) {
    call.Throw(jcls::IllegalArgumentException, texts.length);
    return;
  }
  jint options = 0;
  char buffer[kMaxJavaDigits + 1];
  int16_t length = 0;
  if (!ReadJava(call, site, element, digits, texts, &options, buffer, &length)) return;
  MDS_HOST_DECTEXT image;
  // The digits are fitted to the column's own decP and decS. The sign comes from the Java options'
  // sign bit.
  const TextBuild built = BuildDecimalText(
      std::string_view(buffer, static_cast<std::size_t>(length)), precision, scale,
      (static_cast<uint32_t>(options) & value::kSignBit) != 0, site.column->decP,
      site.column->decS, &image);
  if (built == TextBuild::kBadPrecision) {
    call.Throw(jcls::IllegalArgumentException, texts.length);
    return;
  }
  if (built == TextBuild::kTooLarge) {
    call.Throw(jcls::IllegalArgumentException, value::kIntegerDigits);
    return;
  }
  StoreText(call, site, options, MDS_ADT_HOST_DECTEXT, &image,
            built == TextBuild::kDroppedDigits);
}

void ReplaceBigInt(NativeCall& call, const ValueSite& site, jobject element, jint precision,
                   jstring digits) {
  const StoreTexts texts{site.home->bigIntOptionsText, site.home->bigIntLengthText};
  value::PrepareDiag(call, site, value::kOpFromJDec);
  // Same bounds as ReplaceBigDec.
  if (precision < 0 || precision > kMaxJavaDigits) {
    call.Throw(jcls::IllegalArgumentException, texts.length);
    return;
  }
  jint options = 0;
  char buffer[kMaxJavaDigits + 1];
  int16_t length = 0;
  if (!ReadJava(call, site, element, digits, texts, &options, buffer, &length)) return;
  MDS_HOST_DECTEXT image;
  // Any result other than kExact is refused, so big integers never take the dropped-digits warning
  // path.
  if (BuildIntegerText(std::string_view(buffer, static_cast<std::size_t>(length)), precision,
                       (static_cast<uint32_t>(options) & value::kSignBit) != 0,
                       &image) != TextBuild::kExact) {
    call.Throw(jcls::IllegalArgumentException, texts.length);
    return;
  }
  StoreText(call, site, options, MDS_ADT_HOST_INTTEXT, &image, false);
}

}  // namespace jmr
