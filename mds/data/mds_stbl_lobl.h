// MDS_STBL_LOBL: the handle of a LOB list, the channel through which one
// LOB column's value is written or read in pieces. Every list block embeds
// one; callers hold only the handle.
//
// Shared layout: the store's Java bridge and the drivers check the id
// word, call the three operations and read and write the exchange fields,
// so the field order is fixed, pointer fields have their natural 64-bit
// width and the size comes from sizeof. The last field, the list's token,
// is what a row image's LOB slot holds in place of the handle's address
// (mds/rowtable/lob_slot.h), so that whoever points a slot at a list can
// read the token from the handle.
#pragma once

#include <cstdint>

#include "mds/rowtable/lob_slot.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"
#include "spi/token.h"

extern "C" {

// List states: the list block's state byte, which the handle mirrors.
constexpr uint16_t MDS_LOB_IST = 0;   // initial, never kept after creation
constexpr uint16_t MDS_LOB_ACQ = 1;   // ready to write, or to read a loaded reference
constexpr uint16_t MDS_LOB_PUT = 2;   // writing
constexpr uint16_t MDS_LOB_EOL = 3;   // a written LOB is finished, or a stored one loaded
constexpr uint16_t MDS_LOB_GET = 4;   // reading
constexpr uint16_t MDS_LOB_EOD = 5;   // end of data reached
constexpr uint16_t MDS_LOB_ROW = 16;  // the LOB belongs to a row that was written
constexpr uint16_t MDS_LOB_FAIL = 64; // handle only: a read or write was refused

// List types.
constexpr uint16_t MDS_LOB_TYPE_READ = 1;   // first list of a read-only query
constexpr uint16_t MDS_LOB_TYPE_FIRST = 2;  // first list: the value as fetched
constexpr uint16_t MDS_LOB_TYPE_NEW = 3;    // second list: a new value

// Control actions.
constexpr int32_t MDS_LOB_FINISH = 1;
constexpr int32_t MDS_LOB_PURGE = 2;
constexpr int32_t MDS_LOB_RESET = 3;
constexpr int32_t MDS_LOB_REWIND = 4;

// Options of the operations.
constexpr uint32_t MDS_LOBOPT_CALLER_BUFFER = 0x1;  // read and write: the caller's buffer
constexpr uint32_t MDS_LOBOPT_MODIFY = 0x100000;    // reset and rewind: see each
constexpr uint32_t MDS_LOBOPT_STORE = 0x40000000;   // the store's own call: no busy check, no timing

// Bytes of a segment, and so of the exchange buffer.
constexpr uint16_t MDS_LOB_SEGMENT = 32704;

typedef struct MDS_STBL_LOBL MDS_STBL_LOBL;
typedef int32_t (*MDS_LOB_CONTROL_FN)(MDS_STBL_LOBL* handle, int32_t action, MDS_FEEDBACK* fb,
                                      uint32_t options);
typedef int32_t (*MDS_LOB_IO_FN)(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t options);

struct MDS_STBL_LOBL {
  uint32_t FMTID;            // MDS_STBL_LOBL_FMTID; 0 after the list is freed
  void* owner;               // the list block
  uint16_t state;            // the list's state; MDS_LOB_FAIL after a refused read or write
  uint16_t columnNumber;     // the column's sequence number
  void* format;              // session list: the tie's format record; row-table list: null
  MDS_RRS_TBL* table;        // the row table of the column
  MDS_RRS_COL* column;       // the column's descriptor
  uint32_t charLength;       // set by the caller before finishing a character LOB
  uint32_t length;           // bytes written so far, or of the loaded LOB
  uint8_t* callerBuffer;     // read and write with MDS_LOBOPT_CALLER_BUFFER
  uint32_t callerLength;     // write: bytes to take; read: bytes delivered
  uint32_t callerCapacity;   // read: room in the caller buffer
  uint8_t* exchange;         // the list's own MDS_LOB_SEGMENT-byte buffer
  uint16_t exchangeLength;   // write: bytes to take; read: bytes delivered
  uint16_t exchangeCapacity; // MDS_LOB_SEGMENT
  uint32_t bytesRead;        // delivered since the last rewind
  uint32_t bytesWritten;     // taken since the last reset
  MDS_LOB_CONTROL_FN control;
  MDS_LOB_IO_FN read;
  MDS_LOB_IO_FN write;
  SPI_TOKEN token;           // the list's token, class SPI_TOKCLS_MLOB
};

}  // extern "C"
