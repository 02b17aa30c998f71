// MDS_SDEC, the signed-decimal work form, and the readers and writers that
// bring every decimal format of the data sources into it and out of it.
//
// A value is sign x (digits read as a base-100 integer) x 10^-scale. Zero
// is length 1, digit 0, sign 1, scale 0; producers keep no leading zero
// digit (the first digit may hold a single decimal digit, 0 to 9). The form
// has fixed room and lives on its caller's stack, so no reader or writer
// allocates.
//
// Called by the decimal converters of the value conversion and by the key
// image builder. Readers take the column's precision and scale and read no
// byte past the value: the length a format gives itself is checked against
// the column's value length first. Writers write no byte past the column's
// value length either.
//
// Reporting: each operation checks its feedback record on entry (11 when it
// is not one) and clears it, then stores its code in RCode and a failure's
// or truncation's detail in MdsWrn; it builds no message line, so that the
// dispatcher's message builder can fold the detail in. A truncation is RCode
// 1 with WCode 3 and the value still written.
//
// No state; any thread, each with its own work form and feedback record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

// Digits a work form holds.
constexpr int MDS_SDEC_DIGITS = 256;

// The decimal ADTs (category 3).
constexpr uint8_t MDS_ADT_PACKED = 21;        // packed decimal
constexpr uint8_t MDS_ADT_DECTEXT = 22;       // decimal text (zoned)
constexpr uint8_t MDS_ADT_BCD = 23;           // binary-coded decimal: no conversion
constexpr uint8_t MDS_ADT_ORA_FLOAT = 24;
constexpr uint8_t MDS_ADT_ORA_NUMBER = 25;
constexpr uint8_t MDS_ADT_SYB_NUMERIC = 26;   // the decimal image
constexpr uint8_t MDS_ADT_SYB_MONEY = 27;
constexpr uint8_t MDS_ADT_SYB_SMALLMONEY = 28;
constexpr uint8_t MDS_ADT_MSS_NUMERIC = 29;   // the 19-byte numeric structure
constexpr uint8_t MDS_ADT_MSS_MONEY = 30;
constexpr uint8_t MDS_ADT_MSS_SMALLMONEY = 31;
constexpr uint8_t MDS_ADT_ZQF_DECIMAL = 32;   // fixed precision and scale
constexpr uint8_t MDS_ADT_ZQF_MONEY = 33;     // precision only
constexpr uint8_t MDS_ADT_ZQF_FLOATING = 34;  // handled as 33
constexpr uint8_t MDS_ADT_MSS_NUMERIC2 = 35;  // handled as 29

extern "C" {

typedef struct MDS_SDEC {
  int16_t precision;  // the column's declared precision
  int16_t scale;      // decimal digits after the point; may be odd or negative
  uint8_t length;     // base-100 digits in use, at least 1
  uint8_t sign;       // 1 non-negative, 0 negative
  uint8_t digits[MDS_SDEC_DIGITS];  // base-100 digits 0 .. 99, most significant first
} MDS_SDEC;

static_assert(offsetof(MDS_SDEC, length) == 4);
static_assert(offsetof(MDS_SDEC, digits) == 6);
static_assert(sizeof(MDS_SDEC) == 262);

// --- Readers: (instance handle, value, work form out, column, reserved,
// feedback). Each sets the work form's precision to the column's. Bad
// values: 443 "Bad digit=%hd" / "Bad sign=%hd" for a digit or sign the
// format cannot hold, 441 "Precision=%hd" for a precision byte outside the
// magnitude-length table, 407 " ValLen=%hu" / " Digits=%hd" for a value
// whose own lengths reach past its column or its format.

// Packed decimal (ADT 21) of the column's precision and scale. Sign
// half-bytes A, C, E and F read as non-negative, B and D as negative.
int32_t Mds_PackedToSd(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// Decimal text (ADT 22, and the host decimal text image): at most `textLen`
// characters, a NUL ending it early. Non-digits where digits stand answer
// 443 "Bad char=%c".
int32_t Mds_DecStrToSd(MDS_CTL_HDL* hdl, const char* text, uint16_t textLen, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// Oracle NUMBER or FLOAT (ADT 24, 25): a length byte and that many bytes.
int32_t Mds_OraNumToSd(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// Sybase numeric (ADT 26): the magnitude length and scale of the column.
int32_t Mds_SybNumToSd(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// SQL Server numeric structure (ADT 29, 35): precision and scale from its
// own bytes.
int32_t Mds_MssNumToSd(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// Morvane decimal structure (ADT 32 to 34).
int32_t Mds_ZqfDecToSd(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);

// --- Writers: (instance handle, work form, output area, column, reserved,
// [column ADT,] feedback). Where a writer drops non-zero digits it answers
// 1 with WCode 3 and its detail, and the value is still written; a value
// too large for the column answers 441 with the format's overflow detail.

// Packed decimal of the column's precision and scale. Fraction digits
// beyond the scale are dropped without a warning; "T820 overflow".
int32_t Mds_SdToPacked(MDS_CTL_HDL* hdl, const MDS_SDEC* sd, uint8_t* out,
                       const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);
// Oracle NUMBER (adt 25) or FLOAT (adt 24). Details "BCDORA", "ORADEC",
// "ORANUM", "BCDORA overflow", "ORA overflow".
int32_t Mds_SdToOraNum(MDS_CTL_HDL* hdl, const MDS_SDEC* sd, uint8_t* out,
                       const MDS_RRS_COL* col, uint32_t reserved, uint8_t adt,
                       MDS_FEEDBACK* fb);
// Morvane decimal structure: adt 32 fitted to precision and scale, 33 and
// 34 to precision only. Details "BCDZQF", "ZQFDEC", "BCDZQF overflow", "ZQF
// overflow".
int32_t Mds_SdToZqfDec(MDS_CTL_HDL* hdl, const MDS_SDEC* sd, uint8_t* out,
                       const MDS_RRS_COL* col, uint32_t reserved, uint8_t adt,
                       MDS_FEEDBACK* fb);
// The host decimal image (102 bytes, cleared first) of the column's scale:
// its magnitude is the value times 10 to the column's scale, surplus
// fraction digits cut with warning 3 (no detail). A magnitude longer than
// the image's magnitude length answers 405.
int32_t Mds_SdToHostDec(MDS_CTL_HDL* hdl, const MDS_SDEC* sd, uint8_t* image,
                        const MDS_RRS_COL* col, uint32_t reserved, MDS_FEEDBACK* fb);

}  // extern "C"
