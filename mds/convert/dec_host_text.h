// The host decimal text image (ADT 221, 228) and the decimal columns that
// are written from its text without the work form: 8- and 4-byte money and
// the SQL Server numeric structure.
//
// Layout, written by the store's Java bridge: i16 precision, i16 scale, u8
// text length, u8 sign flag, then the text from byte 6 in an area of 242
// bytes: a sign character, the digits (and a point), ended by a NUL. Every
// reader here reads no more than the length byte's characters, whether or
// not a NUL follows, and never past the area: a length byte above 242 is
// taken as 242.
//
// Reporting as the decimal formats: code and detail stored, no message
// line. Private to the decimal converters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "spi/mds_feedback.h"

namespace mds::convert {

constexpr int kHostTextPrecision = 0;  // i16
constexpr int kHostTextScale = 2;      // i16
constexpr int kHostTextLength = 4;     // u8
constexpr int kHostText = 6;
static_assert(kHostTextScale == offsetof(MDS_HOST_DECTEXT, scale));
static_assert(kHostTextLength == offsetof(MDS_HOST_DECTEXT, textLength));
static_assert(kHostText == offsetof(MDS_HOST_DECTEXT, text));

constexpr int kHostTextArea = sizeof(MDS_HOST_DECTEXT::text);
static_assert(kHostText + kHostTextArea == sizeof(MDS_HOST_DECTEXT));

// The text's length: the length byte, at most the text area.
inline int HostTextLength(const uint8_t* image) {
  const int length = image[kHostTextLength];
  return length < kHostTextArea ? length : kHostTextArea;
}

// The text of a host text image, read where it lies: its readers stop at
// `length` characters (the length byte, within the area) or at a NUL
// before them.
struct HostText {
  explicit HostText(const uint8_t* image)
      : text(reinterpret_cast<const char*>(image + kHostText)), length(HostTextLength(image)) {}
  const char* text;
  int length;
};

// Text to money, fitted to precision 19 (8 bytes) or 10 (4 bytes) and scale
// 4: the signed count of ten-thousandths, the 8-byte form as its high word
// then its low word, each in host byte order. Above the highest count 405,
// below the lowest 404; cut digits answer 1 with WCode 3; otherwise the
// parser's and the fitting's answers (443, 441).
int32_t TextToMoney(const HostText& text, int bytes, uint8_t* out, MDS_FEEDBACK* fb);

// Text to the 19-byte SQL Server numeric structure of the given precision
// and scale (their low bytes; precision 0 takes the text's own): the
// parser's and fitting's answers, 405 when the magnitude needs more than the
// structure's 16 bytes. The structure is written only on success.
int32_t TextToMssNumeric(const HostText& text, int precision, int scale, uint8_t* out,
                         MDS_FEEDBACK* fb);

}  // namespace mds::convert
