// The decimal image and its text: precision byte P, scale byte S, sign byte
// (0 non-negative, 1 negative), then the unsigned magnitude big-endian,
// right-aligned in magnitude-length(P) bytes. It is the layout of the Sybase
// numeric column (ADT 26) and what the decimal text parser produces.
//
// Mds_DecTextToImage parses a text into an image, fitted to the image's
// precision and scale unless its precision byte is 0, when the image takes
// the text's own. Mds_ImageToDecText forms the text of an image.
//
// Both store their code and a detail (MdsWrn) without message lines, like
// the decimal readers and writers; they check and clear the feedback record
// on entry. No state; no heap for values of the store's sizes.
#pragma once

#include <climits>
#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

// Flags of Mds_ImageToDecText.
constexpr uint32_t MDS_DECTXT_SIGN = 1;    // a sign character always, "+" or "-"
constexpr uint32_t MDS_DECTXT_MINUS = 2;   // "-" only, for a negative value
constexpr uint32_t MDS_DECTXT_POINT = 4;   // a "." before the last scale digits
constexpr uint32_t MDS_DECTXT_GROUPS = 8;  // "," after every third integer digit

extern "C" {

// Parses the NUL-ended text: "+" and "-" (the last counts), "." starting
// the fraction, blanks and "," skipped, at most 144 digits. 443 "Bad
// char=%c" / "Too many digits=%hd"; 441 "Precision=%hd" for a precision
// byte outside the magnitude-length table; fitting answers 441
// "TooManyDigits=%hd" (image unwritten) or 1 with WCode 3 (digits cut); a
// magnitude longer than the image's magnitude length answers 405.
int32_t Mds_DecTextToImage(MDS_CTL_HDL* hdl, const char* text, uint8_t* image, MDS_FEEDBACK* fb);

// Writes the image's decimal text and a NUL into `area`. An area smaller
// than the text's estimated (or, when that falls short, actual) size
// answers 442 "ReqSize=%hd InpSize=%hd" (required, then given), nothing
// written.
int32_t Mds_ImageToDecText(MDS_CTL_HDL* hdl, char* area, uint32_t areaSize, const uint8_t* image,
                           uint32_t flags, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::convert {

constexpr int kDecImageHeader = 3;  // precision, scale, sign
// Digits a decimal text may carry.
constexpr int kDecTextDigits = 144;

// The operations without the entry checks. `room` bounds the image: when
// its header and magnitude would take more bytes, the answer is 407 "
// ValLen=%hu" and nothing is written. The text ends at its NUL or after
// `length` characters.
int32_t DecTextToImage(const char* text, uint8_t* image, int room, MDS_FEEDBACK* fb,
                       int length = INT_MAX);
int32_t ImageToDecText(char* area, uint32_t areaSize, const uint8_t* image, uint32_t flags,
                       MDS_FEEDBACK* fb);

}  // namespace mds::convert
