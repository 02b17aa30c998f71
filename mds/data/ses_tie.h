// Table ties: what a session holds of a table while statements or queries
// of it are acquired. A tie locks the table's definition for the session's
// life, keeps the table set that assigns the table to the session's
// container open (its row data file and its LOB, primary-key and index
// files), and carries the session table descriptor that the statements and
// queries of the table share, with its format record.
//
// Callers: statement and query acquire and release, session close (through
// the session hooks), and the row-table builder, which reads the format
// record.
//
// Guards: the instance mutex guards the tie search, the container's
// table-set list, the table sets' open mark and use counts, and the
// instance's open-part count, which every session shares; the session
// mutex guards the session's tie list and each tie's use count. The
// instance mutex is taken before the directory mutex, never after it.
#pragma once

#include <cstdint>

#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_ref.h"
#include "mds/data/key_work.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

struct CTL_DSC;
struct SES_DSC;
struct DIR_TBLMST;
struct DIR_TBLDEF;
struct DIR_CTSDEF;
struct SES_STBL_DSC;

constexpr FMTID SES_STBL_DSC_FMTID = 0x02110214;
constexpr FMTID MDS_STBL_FMT_FMTID = 0x0202004C;

// The most parts (row data files and their part files) an instance keeps
// open at once.
constexpr uint32_t MDS_MAX_OPEN_PARTS = 512;

// Mds_SesTblTie flags.
constexpr uint32_t MDS_TIE_EMPTY_MARKED = 0x1;       // empty a table set marked for it
constexpr uint32_t MDS_TIE_NEEDS_LOB = 0x40000000;   // the table must have LOB columns

// Table-set options the ties read.
constexpr uint32_t MDS_CTSOPT_EMPTY_AT_TIE = 0x1;    // emptied by a tie that asks for it
constexpr uint32_t MDS_CTSOPT_ROWS_PLAIN = 0x4;      // rows stored without deflation

extern "C" {

// The format record: read by the row-table builder and, through the
// statement and query handles, by the bridges and drivers. Field order is
// fixed; pointers have their natural width.
typedef struct MDS_STBL_FMT {
  uint32_t FMTID;            // MDS_STBL_FMT_FMTID
  SES_STBL_DSC* table;       // the session table descriptor
  uint32_t tblFlags;         // the table definition's flags
  uint16_t ctnNumber;        // machine order
  uint16_t dsWord;           // data-source code << 8 | data-source version byte
  uint16_t tableId;
  uint8_t version;           // the table version
  uint16_t rowLen;
  uint16_t nullVecLen;
  uint16_t notSet;
  uint16_t vcolCnt;
  uint16_t cntNullCol;
  uint16_t cntVaryCol;
  uint16_t cntLobCol;
  uint16_t cntLobEds;
  uint16_t cntVirtCol;
  uint16_t cntSpecCol;
  uint16_t cntEvdCol;
  uint16_t cntMueCol;
  uint16_t defCount[3];      // the definition's further counts
  uint16_t cntPkdCol;        // primary-key columns
  const char* ctnName;       // the container's name, as its entry holds it
  const char* schema;        // NUL-terminated, in the table master
  const char* tableName;
  const char* charSet;       // the table set's character set
  const char* dataFile;      // file name of the row data file
  const char* lastPartFile;  // file name of the last key or index file opened
} MDS_STBL_FMT;

// What a tie keeps of one key or index file.
typedef struct SES_STBL_KEY {
  DIR_CTSDEF* part;          // the part entry, null for an empty slot
  uint16_t keyLength;
  uint16_t cntElem;
  uint8_t cntCol;
} SES_STBL_KEY;

// The session table descriptor, shared by every statement and query of one
// table in one session.
typedef struct SES_STBL_DSC {
  uint32_t FMTID;            // SES_STBL_DSC_FMTID
  SES_DSC* session;
  struct SES_STBL_TIE* tie;
  DIR_TBLMST* master;
  DIR_TBLDEF* definition;
  DIR_CTSDEF* tableSet;      // the row entry
  DIR_CTSDEF* lobPart;       // or null
  uint32_t rowWorkSize;      // 2 * rowLen + intRowLen + 2 * each key length
  uint32_t keyWorkSize;      // intRowLen + each key length
  uint16_t totalKeyElements;
  uint16_t transferCount;    // the definition's row groups
  uint16_t intFixLen;
  uint16_t intRowLen;
  uint8_t nullVecLen;
  uint8_t indexCount;
  SES_STBL_KEY keys[MDS_KEY_ENTRIES];  // the primary key, then index slots 0 to 15
  MDS_STBL_FMT fmt;
} SES_STBL_DSC;

// The tie record, on the session's tie list.
typedef struct SES_STBL_TIE {
  struct SES_STBL_TIE* next;
  struct SES_STBL_TIE* prev;
  SES_STBL_DSC* dsc;
  uint32_t uses;             // acquires not yet released; under the session mutex
  SPC_LOCKNAME lockName;     // length 32 and the SHA-256 of the table key
  SPC_LOCKREQ lock;          // intention to read, under the session's locker
  MDS_TBL_KEY tableKey;
  uint8_t defKey[mds::directory::kDefinitionKeyLength];
  uint8_t rowKey[mds::directory::kTableSetKeyLength];
} SES_STBL_TIE;

// Ties `ref` (with the data-source version byte `dsVersion`) to `ses` and
// hands out its descriptor; a second tie of the same table in the same
// session shares the first one's descriptor. 0, or with `*out` null:
// 10 (no session, reference or out); 235 (no such table or version); 292
// (no table set of the table in the session's container); 302 (the
// table's lock was refused twice); 308 (the instance would reach 512 open
// parts); 310 "Table has no LOB" (MDS_TIE_NEEDS_LOB); 800; the key build's
// codes; the storage layer's codes of opening files and sequences.
int32_t Mds_SesTblTie(SES_DSC* ses, const MDS_EXT_TBLREF* ref, uint8_t dsVersion,
                      SES_STBL_DSC** out, MDS_FEEDBACK* fb, uint32_t flags);

// Releases one use of `dsc`; the last one unlinks the tie, closes the
// table set when no tie of any session uses it any more, releases the
// table lock and frees the tie with its descriptor. The checkpoint's code
// (a close that fails is reported into a record of its own).
int32_t Mds_SesTblUntie(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_FEEDBACK* fb, uint32_t mode);

// Closes the files and sequences of the table set `row` and clears its open
// mark. With `dsc`, also gives back the table set's parts to the
// instance's open-part count and writes the table set's records back to
// the directory, whose code it answers; else 0 or the first close failure.
int32_t Mds_SesCtsClose(SES_DSC* ses, SES_STBL_DSC* dsc, DIR_CTSDEF* row, MDS_FEEDBACK* fb);

// Removes the files of the table set `row`, each part file first (on a
// shared instance a LOB file's sequence before it), then the table set's
// sequence and its row data file. Files must be closed. 0 or the first
// removal's failure; every removal is tried.
int32_t Mds_SesCtsPurge(SES_DSC* ses, DIR_CTSDEF* row, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::data {

// What a tie of the fill of a new key or index differs in: the table lock
// the fill holds in write mode by a locker of its own keeps every other
// session out, and its tie takes its intent lock by that locker (which the
// fill's own lock does not refuse); and it sees the part that is being
// filled, which every other tie leaves out.
struct TieOptions {
  uint32_t locker = 0;        // 0: the session's locker
  bool withBuilding = false;  // the parts still being filled are tied too
};

// Mds_SesTblTie with `options`.
int32_t TieTable(SES_DSC* ses, const MDS_EXT_TBLREF* ref, uint8_t dsVersion, SES_STBL_DSC** out,
                 MDS_FEEDBACK* fb, uint32_t flags, const TieOptions& options);

// Fills the format record of `dsc` from its tie, definition, master and
// table set.
void FillFormatRecord(SES_STBL_DSC* dsc);

// Unties every tie left on `ses` (session close), whatever its uses.
void UntieAll(SES_DSC* ses, MDS_FEEDBACK* fb);

// After the store was opened again under recovery: each tie's lock that
// went with the old environment is taken again, under the session's new
// locker where the tie had `oldLocker`; one refused stays unheld.
void RetakeTieLocks(SES_DSC* ses, uint32_t oldLocker);

}  // namespace mds::data
