// Deflate and inflate of directory records: every directory record is
// stored as one complete zlib stream of exactly its record length.
//
// One deflate and one inflate stream per directory, made at open, reset
// after every record and ended at close, so no record allocates. The
// compressed image lives in the directory block's deflate or inflate
// buffer. Callers hold the deflate mutex across Dir_RecDeflate and the put
// that follows, and the inflate mutex from the get through Dir_RecInflate.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/dir_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::directory {

// Makes the deflate stream at the default level: 0, or 152 with
// "zlib rc=%d" (also when the deflate buffer could not hold the largest
// record's bound).
int32_t DeflaterInit(DIR_DSC* dir, MDS_FEEDBACK* fb);
// Makes the inflate stream: 0, or 155 with "zlib rc=%d".
int32_t InflaterInit(DIR_DSC* dir, MDS_FEEDBACK* fb);
// Ends whichever streams were made.
void StreamsEnd(DIR_DSC* dir);

}  // namespace mds::directory

// Deflates `image` into dir->deflateBuffer: 0 with the compressed length,
// or 153 with "zlib rc=%d". The stream is reset either way.
int32_t Dir_RecDeflate(DIR_DSC* dir, std::span<const uint8_t> image, uint32_t* compressedLength,
                       MDS_FEEDBACK* fb);

// Inflates the first `compressedLength` bytes of dir->inflateBuffer into
// `image`: 0 with the image length, or 156 with "zlib rc=%d" when they are
// not exactly one complete stream whose content fits `image`. The stream is
// reset either way.
int32_t Dir_RecInflate(DIR_DSC* dir, uint32_t compressedLength, std::span<uint8_t> image,
                       uint32_t* imageLength, MDS_FEEDBACK* fb);
