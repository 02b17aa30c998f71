// Mds_ImgEncKey: the key image of one primary key or index, built from the
// current row image by the key's layout elements, so that comparing two
// images byte by byte orders the rows as their key values order.
//
// Called by inserts, updates and deletes, by the positioned writes of
// queries and by index population, once per key and row; it writes only
// into the entry's image buffer and the work area's scratch, and allocates
// nothing.
//
// The image, for each key column in key order: a nullable column's flag
// byte (0x00 present, 0xFF null; a null is followed by as many zero bytes
// as its first element's length, 8 for a grouped string, and nothing else
// of the column), then the bytes of its image-writing elements, each in a
// slot of its element's length. Converting elements (UTF-16 to UTF-8, T840
// to IEEE, the decimals) write no image bytes; the element after them
// reads what they made. A national column's UTF-8 takes the bytes it has,
// not its slot: plain bytes (NCHAR) take exactly the UTF-8 bytes, a
// grouped string (NVARCHAR) takes the grouped form of the UTF-8 bytes, and
// the next element starts after them.
//
// A decimal column (packed, text, the numeric and Morvane structures)
// becomes the number form of its value, its length byte left out, in a
// slot of its element's length; equal values of every format give one
// image.
//
// Every element's bytes are checked against the key length before they are
// written: an image that would pass it answers 450, with nothing written
// past the buffer. Key lengths count national columns at their two-byte
// length, so a national key of text whose UTF-8 is longer than that (three
// bytes for each CJK character) answers 450.
#pragma once

#include <cstdint>

#include "mds/data/key_work.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

extern "C" {

struct MDS_CTL_HDL;  // passed to the converters

// Builds `entry`'s image from the row whose `colCount` column descriptors
// are `cols` (the elements' column indexes point into them; a column's
// null bit is read through its descriptor). The record is checked (11) and
// cleared on entry. Answers 0 with the entry's image length set, or, with
// the image length 0:
//   450 "I[slot]D[column]L[reached]M[limit]"  the image would pass the key
//       length (slot -1 for the primary key, else the index slot); also a
//       number form whose value is longer than its element holds (the
//       limit is then where the element ends), and a decimal whose number
//       form would be cut (more than 20 base-100 digits)
//   407, 441, 443 from the decimal readers, with their details
//   327 "I[slot]D[column]L[length]M[maximum]"  a varying value longer than
//       its column holds
//   10 "KEY_ELEM[i]"  an element that cannot be built (a column index past
//       the row, a length its kind cannot take, a converted input missing);
//       "MDS_KEY_ENTRY" for a missing entry, buffer or column list
int32_t Mds_ImgEncKey(MDS_CTL_HDL* hdl, const MDS_RRS_COL* cols, uint16_t colCount,
                      MDS_KEY_WORK* work, MDS_KEY_ENTRY* entry, MDS_FEEDBACK* fb);

}  // extern "C"
