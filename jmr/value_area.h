// What the value accessors (jmr/value_access.h) share: the value's data
// and length behind a varying prefix, the refusals every accessor makes
// alike, the converter a text conversion opens for one call, and the one
// call of the store's value conversion.
#pragma once

#include <cstdint>
#include <cstring>

#include "jmr/value_access.h"
#include "mds/convert/img_cvtdesc.h"
#include "spi/row_table.h"

namespace jmr::value {

// House texts of the refusals no Part text covers.
constexpr char kTooLong[] = "JMR - Value too long for the column";
constexpr char kPrefixInvalid[] = "JMR - Varying length prefix above the value length";
constexpr char kIntegerDigits[] = "JMR - Value has more integer digits than the column";
constexpr char kIntervalSigns[] = "JMR - Interval elements of mixed signs";

// Operations reported by the conversions.
constexpr int32_t kOpToJDec = 70;
constexpr int32_t kOpFromJDec = 71;
constexpr int32_t kOpToJDate = 72;
constexpr int32_t kOpFromJDate = 73;
constexpr int32_t kOpToJTime = 74;
constexpr int32_t kOpFromJTime = 75;
constexpr int32_t kOpToJNDtg = 76;
constexpr int32_t kOpFromJNDtg = 77;
constexpr int32_t kOpFromEStr = 80;
constexpr int32_t kOpToEStr = 81;

// The diagnostic's flag word bit of the string accessors: the report adds
// the text conversion's dumps.
constexpr uint32_t kDiagTextDumps = 0x200000;

constexpr uint32_t kSignBit = 0x200;  // the decimal's sign in the flag word and in `options`

inline bool IsVarying(const MDS_RRS_COL& c) { return (c.options & MDS_COLOPT_VARYING) != 0; }

// The value's data and its length in bytes: for a varying value the 16-bit
// prefix and the data behind it, else the whole value area.
struct ValueData {
  uint8_t* data;
  uint16_t length;    // the prefix, or the value length
  uint16_t capacity;  // the value length
};

// False (IllegalArgumentException thrown) when a varying value's prefix
// is above its value length: Java writes it through the direct buffer,
// and the readers must never follow it past the value.
bool ReadValue(NativeCall& call, const MDS_RRS_COL& c, ValueData* out);

inline void StorePrefix(const MDS_RRS_COL& c, uint16_t length) {
  std::memcpy(c.value, &length, sizeof length);
}

// The diagnostic's flag word for `site` and the operation, set on the call.
void PrepareDiag(NativeCall& call, const ValueSite& site, int32_t operation, uint32_t extra = 0);

// One Mds_ImgCvt between the site's value and a host image: action 3 reads
// the column into `image`, action 4 writes `image` (of `imageLength`, the
// text length of a text image, else 0) into the column. Ends as the
// native template ends a store call: kSuccess, kWarning (the diagnostic
// kept for StoreDiag) or kRaised.
Outcome Convert(NativeCall& call, const ValueSite& site, int16_t action, uint8_t hostAdt,
                void* image, uint16_t imageLength, int32_t operation);

// The Java side of a value, moved with JNI's own calls (the accessors run
// once per value, where the services' checks would cost as much again):
// a new byte[] of `length` bytes, null with the JVM's exception pending;
// `count` ints from or into `array` from element 0, false when the native
// ends (a null array thrown as the services refuse it, a short one with
// the JVM's exception pending).
jbyteArray NewJavaBytes(NativeCall& call, const uint8_t* bytes, int32_t length);
bool PutIntElements(NativeCall& call, jintArray array, const jint* values, int32_t count);
bool GetIntElements(NativeCall& call, jintArray array, jint* values, int32_t count);

// The converter of the site's character set, opened into its converter
// slot for one call and closed, the slot cleared, when it goes out of
// scope, whatever path the call took. Open() answers the service's code
// into `fb`.
class ConverterGuard {
 public:
  ConverterGuard(MDS_SPI_DSC* dsc, const ValueSite& site) : dsc_(dsc), site_(site) {}
  ~ConverterGuard();
  ConverterGuard(const ConverterGuard&) = delete;
  ConverterGuard& operator=(const ConverterGuard&) = delete;

  int32_t Open(MDS_FEEDBACK* fb);
  MDS_SPI_ICVT* get() const { return *site_.converterSlot; }

 private:
  MDS_SPI_DSC* dsc_;
  const ValueSite& site_;
};

}  // namespace jmr::value
