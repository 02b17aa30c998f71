// The date, time and interval formats of the data sources, read into and
// written from the host timestamp and interval images.
//
// Readers fill a cleared image from a column value; writers check that the
// value fits its format before they clear and write the column, so a
// refused value leaves the column as it was. Dates that a format cannot
// hold answer 405 (a day-number format outside 0001-01-01 .. 9999-12-31, a
// small date-time outside day 0 .. 65535, an Oracle DATE outside the years
// its century byte holds, a Morvane year outside 0 .. 9999); month, day and
// time fields are otherwise converted arithmetically, unchecked. A failure
// stores its code in RCode and its detail in MdsWrn, where the dispatcher's
// message builder takes it; success writes nothing there.
//
// The 32-bit fields of the Oracle forms are big-endian unless the instance's
// byte-order mark says the host is (`mark` == SPI_BOMARK_BIG).
//
// Called by the date, time and interval converters (img_cvt_dtm.cpp).
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "spi/mds_feedback.h"

namespace mds::convert {

// Fixed-length date and time formats: ADT 56 to 64 and 66 to 70.
int32_t ReadDtmValue(uint8_t adt, const uint8_t* value, uint8_t mark, MDS_HOST_TIMESTAMP* image,
                     MDS_FEEDBACK* fb);
// An hour of 24 in the image is set to 0 by the TIME and TIMESTAMP writers.
int32_t WriteDtmValue(uint8_t adt, MDS_HOST_TIMESTAMP* image, uint8_t* value, uint8_t mark,
                      MDS_FEEDBACK* fb);

// Morvane DATETIME (ADT 65). The reader takes its qualifier from the value
// and reads at most `valueLen` bytes (0 when no length is known); the writer
// takes it from the column, whose value length bounds what it writes.
int32_t ReadZqfDatetime(const uint8_t* value, uint16_t valueLen, MDS_HOST_TIMESTAMP* image,
                        MDS_FEEDBACK* fb);
int32_t WriteZqfDatetime(const MDS_HOST_TIMESTAMP& image, uint8_t* value, const MDS_RRS_COL& col,
                         MDS_FEEDBACK* fb);

// Oracle intervals: ADT 86 (year to month) and 87 (day to second). The
// reader takes each field with its own sign; the writer answers 405 " Months=%lld"
// (and so on) for a field its biased byte or word cannot hold, nothing written.
void ReadOraInterval(uint8_t adt, const uint8_t* value, uint8_t mark, MDS_HOST_INTERVAL* image);
int32_t WriteOraInterval(uint8_t adt, const MDS_HOST_INTERVAL& image, uint8_t* value, uint8_t mark,
                         MDS_FEEDBACK* fb);

// Morvane intervals: ADT 88 (year-month class) and 89 (day-time class),
// with the column's qualifier and leading precision.
int32_t ReadZqfInterval(uint8_t adt, const uint8_t* value, const MDS_RRS_COL& col,
                        MDS_HOST_INTERVAL* image, MDS_FEEDBACK* fb);
int32_t WriteZqfInterval(uint8_t adt, const MDS_HOST_INTERVAL& image, uint8_t* value,
                         const MDS_RRS_COL& col, MDS_FEEDBACK* fb);

}  // namespace mds::convert
