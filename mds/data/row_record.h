// The row record of a statement or query: the machinery that turns the
// row image of its row table into the stored row record of the table set's
// data file (the row encoder) and back (the row reader).
//
// The stored record, before deflation:
//   the prefix: 8 zero bytes when the table is kept in secured format,
//     then the null vector with the row image's bits;
//   one slot per column in column order, without alignment: a fixed
//     column's value bytes, a varying column's 4-byte descriptor
//     (little-endian: offset of its bytes from the record's start in the
//     high 16 bits, length in the low 16; 0 for a null value, the current
//     end and 0 for an empty one), a LOB column's 80-byte LOB reference;
//   the bytes of the varying values, in column order.
// Unless the table set stores rows plain, the record is stored as one
// complete zlib stream at the default level.
//
// The row record is built once per statement or query, with every buffer,
// the transfer entries and both zlib streams in place; encoding and
// reading a row then allocate nothing, and the streams are reset between
// rows. The reader trusts nothing in a stored record: every length and
// offset is checked against the record before a byte is read. One
// statement or query uses its row record at a time, so nothing here locks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/data/lob_reference.h"
#include "mds/storage/storage.h"
#include "spi/mds_feedback.h"

struct DIR_TBLDEF;
struct MDS_RRS_COL;
struct MDS_STBL_LOBL;

// Transfer entry kinds; SES_XFER_NULLABLE is added for a column whose null
// bit says whether it has a value.
constexpr uint8_t SES_XFER_FIXED = 2;
constexpr uint8_t SES_XFER_VARYING = 4;
constexpr uint8_t SES_XFER_LOB = 6;
constexpr uint8_t SES_XFER_NULLABLE = 0x1;

// Row record flags.
constexpr uint32_t SES_ROW_DEFLATED = 0x1;      // rows are stored deflated
constexpr uint32_t SES_ROW_DEFLATE_READY = 0x2;
constexpr uint32_t SES_ROW_INFLATE_READY = 0x4;

extern "C" {

// How one column, or one run of plain columns, moves between the row image
// and the stored record.
typedef struct SES_XFER {
  uint8_t* image;        // the value in the row image
  uint8_t* stored;       // its slot in the stored record
  uint8_t* nullByte;     // its null byte in the stored record, or the zero area
  uint8_t nullMask;
  uint8_t kind;          // SES_XFER_* kind, with SES_XFER_NULLABLE
  uint16_t length;       // bytes copied, or a varying column's maximum
} SES_XFER;

// One LOB column: its two LOB lists (the first receives the stored value,
// the second a new one) and where its value lives in both forms.
typedef struct SES_LOBITEM {
  MDS_STBL_LOBL* first;
  MDS_STBL_LOBL* second;
  uint8_t* image;        // the column's token slot in the row image
  uint8_t* stored;       // its reference slot in the stored record
  MDS_RRS_COL* column;
  uint8_t* nullByte;     // nullable columns: the null byte in the stored record
  uint8_t nullMask;
  bool hasLoaded;        // `loaded` holds the reference the reader gave the first list
  bool keepFinished;     // an update's first list stood finished before the stored row's read
  uint8_t loaded[mds::data::kLobReferenceBytes];
  // An update's change of the column (lob_settle.h): the stored row's
  // list and the new row's, null when the column keeps its LOB.
  MDS_STBL_LOBL* oldList;
  MDS_STBL_LOBL* newList;
  // The lists whose LOB went into the row (or out with it) that a write
  // wrote, put in state ROW once its transaction has ended well
  // (lob_settle.h: EndLobWrite).
  MDS_STBL_LOBL* toRow[2];
} SES_LOBITEM;

typedef struct SES_ROWREC {
  uint8_t* image;        // the row image (the node's row buffer), rowLen bytes
  uint8_t* oldImage;     // the row before an update, rowLen bytes
  uint8_t* record;       // the stored record, recordSize bytes
  uint8_t* packed;       // the deflated record, packedSize bytes; null for plain rows
  uint8_t* nullVec;      // in the record after the prefix, or the zero area
  uint8_t* varying;      // the start of the varying area: record + fixedLength
  uint32_t recordSize;   // the longest stored record (the internal row length)
  uint32_t packedSize;
  uint32_t recordLength; // of the record encoded or read last
  uint32_t storedLength; // bytes stored for it (deflated or plain)
  uint32_t flags;        // SES_ROW_*
  uint16_t rowLen;
  uint16_t nullVecLen;
  uint16_t prefixLength; // bytes before the null vector: 8 when secured, else 0
  uint16_t fixedLength;  // the internal fixed length
  uint8_t rowKey[8];     // the key of the row in the data file
  SPC_DBF* file;         // the table set's data file
  SPC_TXN* txn;          // the transaction reads run in, or null
  mds::storage::Cursor* cursor;  // a query's cursor over the data file
  z_stream deflater;
  z_stream inflater;
  uint16_t xferCount;
  uint16_t lobCount;
  SES_XFER* xfer;
  SES_LOBITEM* lobs;
} SES_ROWREC;

}  // extern "C"

namespace mds::data {

// The bytes a row record for rows of `def` takes, stored deflated when
// `deflated`: the record head, its transfer entries and LOB items, its
// buffers; a multiple of 8.
std::size_t RowRecordBytes(const DIR_TBLDEF& def, bool deflated);

// Builds the row record for rows of `def` whose image is `image` (the
// definition's row length) into `at`, RowRecordBytes bytes aligned to 8 that
// the caller owns (the record head lies at `at`): the transfer entries,
// LOB items (lists not yet opened), buffers and, when `deflated`, both
// streams. 0; 10 (a definition whose layout leaves its buffers); 321 / 324
// "zlib rc=%d" (the stream that could not start). No stream is left open
// on a failure; EndRowRecord ends them after a success.
int32_t BuildRowRecord(const DIR_TBLDEF& def, uint8_t* image, bool deflated, void* at,
                       SES_ROWREC** out, MDS_FEEDBACK* fb);

// A row record in a heap block of its own (BuildRowRecord's codes; 800
// "SES_ROWREC"). Nothing is left allocated on a failure.
int32_t NewRowRecord(const DIR_TBLDEF& def, uint8_t* image, bool deflated, SES_ROWREC** out,
                     MDS_FEEDBACK* fb);

// Ends the streams of a built row record and leaves its memory to its
// owner: 0, or 323 / 326 "zlib rc=%d" when ending a stream failed. Nothing
// for null.
int32_t EndRowRecord(SES_ROWREC* rec, MDS_FEEDBACK* fb);

// EndRowRecord, then frees the block of a NewRowRecord (it goes on a
// failure all the same).
int32_t FreeRowRecord(SES_ROWREC* rec, MDS_FEEDBACK* fb);

// The encoder: the image into the record (a LOB column's reference from
// its current list, row_lobs.h), then deflated. 0; 327 "Aro=%d sl=%d
// ml=%d" (a varying value longer than its column); the LOB columns' codes;
// 322 "zlib rc=%d".
int32_t EncodeRow(SES_ROWREC* rec, MDS_FEEDBACK* fb, uint32_t options);

// Inflates the first `storedLength` bytes of the deflated buffer into the
// record buffer: 0, or 325 "zlib rc=%d" for a stream that is damaged, does
// not end, or holds more than the longest record.
int32_t InflateStored(SES_ROWREC* rec, uint32_t storedLength, MDS_FEEDBACK* fb);
// The same from `stored`, wherever it lies.
int32_t InflateStoredFrom(SES_ROWREC* rec, std::span<const uint8_t> stored, MDS_FEEDBACK* fb);

// The reader of `stored` (the bytes of one stored row as the data file
// holds them): inflated when rows are deflated (325 "zlib rc=%d"), else
// copied into the record buffer, then decoded.
int32_t ReadStoredRow(SES_ROWREC* rec, std::span<const uint8_t> stored, MDS_FEEDBACK* fb);
// The same, reading `stored` where it lies: inflated from there, or a plain
// row decoded from there without a copy into the record buffer (which then
// does not hold it). The row's one move into the image, for a reader that
// has no use for the record afterwards (a read-only query's fetch). A
// plain row longer than the record buffer is refused as DecodeRecord
// refuses it.
int32_t ReadStoredRowInPlace(SES_ROWREC* rec, std::span<const uint8_t> stored, MDS_FEEDBACK* fb);

// Decodes the first `length` bytes of the record buffer into the row
// image. 0; 327 with a detail naming what does not fit: a record shorter
// than its fixed length ("Len=%u Fix=%u"), a varying length above its
// column's maximum ("Aro=%d sl=%d ml=%d") or bytes outside the record
// ("Aro=%d off=%d sl=%d rl=%u"); 310 "Aro=%d Dir=%d" for a LOB reference
// with more than 17 directory segments.
int32_t DecodeRecord(SES_ROWREC* rec, uint32_t length, MDS_FEEDBACK* fb);
// The same for a record of the row record's layout at `record`.
int32_t DecodeRecordAt(SES_ROWREC* rec, const uint8_t* record, uint32_t length, MDS_FEEDBACK* fb);

}  // namespace mds::data
