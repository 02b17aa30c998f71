// The decimal formats' readers and writers in the form the converters and
// the exported operations share: C++ calls on a column descriptor, without
// the entry checks.
//
// Each stores its code in RCode (warnings and failures only; success leaves
// the record as it is) and a detail in MdsWrn, and builds no message line.
// Readers set the work form's precision to the column's. Private to the
// decimal formats and their converters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/convert/sdec.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

namespace mds::convert {

// The host decimal image's size (ADT 220): cleared whole by its writers.
constexpr int kHostDecImageBytes = 102;
// Its fields.
constexpr int kHostDecPrecision = 0;  // i16
constexpr int kHostDecScale = 2;      // i16
constexpr int kHostDecMagLen = 4;     // u8
constexpr int kHostDecSign = 5;       // u8: 1 non-negative, 0 negative
constexpr int kHostDecMagnitude = 6;
static_assert(kHostDecImageBytes == sizeof(MDS_HOST_DECIMAL));
static_assert(kHostDecScale == offsetof(MDS_HOST_DECIMAL, scale));
static_assert(kHostDecMagLen == offsetof(MDS_HOST_DECIMAL, magLen));
static_assert(kHostDecSign == offsetof(MDS_HOST_DECIMAL, sign));
static_assert(kHostDecMagnitude == offsetof(MDS_HOST_DECIMAL, magnitude));

// The SQL Server numeric structure (ADT 29, 35).
constexpr int kMssNumericBytes = 19;
constexpr int kMssMagnitudeBytes = 16;

int32_t ReadPacked(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb);
// At most `textLen` characters of the column's text layout.
int32_t ReadDecText(const char* text, int textLen, const MDS_RRS_COL& col, MDS_SDEC* sd,
                    MDS_FEEDBACK* fb);
int32_t ReadOraNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb);
int32_t ReadSybNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb);
int32_t ReadMssNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb);
int32_t ReadZqfDec(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb);

int32_t WritePacked(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, MDS_FEEDBACK* fb);
int32_t WriteOraNum(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, uint8_t adt,
                    MDS_FEEDBACK* fb);
int32_t WriteZqfDec(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, uint8_t adt,
                    MDS_FEEDBACK* fb);
int32_t WriteHostDec(const MDS_SDEC& sd, uint8_t* image, const MDS_RRS_COL& col, MDS_FEEDBACK* fb);
// Clears the host decimal image and writes its header: precision, scale,
// magnitude length and sign. The magnitude is the caller's to write.
void PutHostDecHeader(uint8_t* image, int precision, int scale, int magLen, bool nonNegative);

// The entry of an exported reader or writer: 11 for a record that is not
// one (nothing written); otherwise the record is cleared and a missing
// input, output or column answers 10 with its name.
int32_t EnterSd(MDS_FEEDBACK* fb, const void* in, const void* out, const MDS_RRS_COL* col);

}  // namespace mds::convert
