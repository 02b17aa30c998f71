// The store bridge's blocks: what stands behind the tokens it gives Java.
//
// Shared layout: the driver bridges resolve the store bridge's session,
// query, statement, row-table and parameter-row tokens (one process-wide
// pool) and read these blocks, so every bridge compiles this one header.
// Field order is the store bridge's own, with natural 64-bit layout; sizes
// come from sizeof. A block is accepted only when its id word matches,
// because a token of class 6 may also be one of the store's LOB slot
// tokens (mds/rowtable/lob_slot.h). A block's id word is cleared before
// the block is freed.
//
// Each block that owns a feedback record or work areas shared by the
// natives that run on it carries a busy word (jmr/shared/block_gate.h): a
// native enters it with a compare-and-swap and leaves it on every path, so
// a second thread on the same block is refused at once, and a release
// waits for the native that is in. Row tables and parameter rows also
// carry a pin count: the driver bridges count the driver descriptors that
// use them, and their release is refused while it is above 0.
//
// The blocks are made and filled by the natives that own them (instances,
// sessions, queries and statements, row tables with their LOB blocks,
// parameter rows); the report (Rctl_MdsDiag) reads them all.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"
#include "spi/icu_records.h"
#include "spi/mds_feedback.h"
#include "spi/token.h"

extern "C" {

struct MDS_CTL_HDL;
struct MDS_SES_HDL;
struct MDS_STBL_QUERY;
struct MDS_STBL_STMT;
struct MDS_STBL_LOBL;
struct MDS_RRS_TBL;
struct MDS_RRS_COL;
struct MDS_RRS_PARM;

struct JMR_INS_HDL;
struct JMR_SES_HDL;
struct JMR_QRY_DSC;
struct JMR_RTBL_DSC;
struct JMR_LOB_DSC;
struct JMR_RPRM_DSC;

constexpr FMTID JMR_INS_HDL_FMTID = 0x10010400;
constexpr FMTID JMR_SES_HDL_FMTID = 0x10020338;
constexpr FMTID JMR_QRY_DSC_FMTID = 0x10030184;  // queries and statements alike
constexpr FMTID JMR_RTBL_DSC_FMTID = 0x10058780;
constexpr FMTID JMR_LOB_DSC_FMTID = 0x10060020;
constexpr FMTID JMR_RPRM_DSC_FMTID = 0x1007017C;

constexpr std::size_t JMR_INS_URI_MAX = 640;  // bytes of modified UTF-8
constexpr std::size_t JMR_SES_URI_MAX = 448;

// Busy word values (jmr/shared/block_gate.h).
constexpr uint32_t JMR_BUSY_IDLE = 0;
constexpr uint32_t JMR_BUSY_HELD = 0x1;            // a native is in, alone
constexpr uint32_t JMR_BUSY_SHARED = 0x2;          // one unit per native in beside others
constexpr uint32_t JMR_BUSY_SHARED_MASK = 0x3FFFFFFE;
constexpr uint32_t JMR_BUSY_ENDING = 0x40000000;   // an end waits for the natives inside:
                                                   // nobody else enters
constexpr uint32_t JMR_BUSY_CLOSING = 0x80000000;  // a release has begun: nobody enters again

// One block on the list of the blocks that hang on an instance or a
// session (the store bridge's own bookkeeping; jmr/dependents.h): an
// instance's sessions and generated row tables, a session's queries and
// statements. Their end ends these first.
typedef struct JMR_DEPENDENT {
  struct JMR_DEPENDENT* next;
  void* block;
  int32_t tokClass;                   // the block's kind: SPI_TOKCLS_MSES, _MQRY, _MSTM, _RTBL
} JMR_DEPENDENT;

// The instance block: one per open store instance.
//
// `object` is a weak global reference: a strong one would keep the Java
// layer's class loader alive while the instance is open, so the JVM could
// never unload the bridge (JNI_OnUnload ends what is still open). A reader
// takes a local reference from it first (NewLocalRef), which is null once
// the MDSInstance was collected. The same holds for every block below that
// holds a Java object: session, query, statement, row table, LOB and
// parameter row.
typedef struct JMR_INS_HDL {
  FMTID idWord;                       // JMR_INS_HDL_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_MINS
  jobject object;                     // weak global reference of the MDSInstance
  uint32_t debugBits;                 // natives-area bits (jmr/bridge_state.h)
  int32_t slot;                       // JMR_INS_TABLE slot, ordLocSet - 1
  MDS_CTL_HDL* ctlHdl;                // null once terminated
  uint16_t uriLength;
  char uri[JMR_INS_URI_MAX + 1];      // wiped once MDS_Initialize has returned
  MDS_FEEDBACK fb;                    // the record of the store operations made for it
  uint32_t busy;                      // JMR_BUSY_*
  // The store bridge's own, guarded by its locks (jmr/dependents.h,
  // jmr/instance_table.h):
  JMR_DEPENDENT* dependents;          // its sessions and generated row tables
  struct JMR_INS_HDL* nextOpen;       // every open instance, in a slot or displaced from it
} JMR_INS_HDL;

// The session block: one per open store session.
typedef struct JMR_SES_HDL {
  FMTID idWord;                       // JMR_SES_HDL_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_MSES
  JMR_INS_HDL* instance;
  jobject object;                     // weak global reference of the MDSSession
  MDS_SES_HDL* sesHdl;                // null when no session is open
  uint16_t uriLength;
  char uri[JMR_SES_URI_MAX + 1];      // the session option string
  MDS_FEEDBACK fb;
  uint32_t busy;
  JMR_DEPENDENT* dependents;          // its queries and statements (jmr/dependents.h)
} JMR_SES_HDL;

// Writes the store handle's row count into the Java object's rowCount; the
// field service's answer (0 with nothing written once Java dropped it).
typedef int32_t (*JMR_ROWCOUNT_CB)(JMR_QRY_DSC* block);

// The query block and the statement block share one layout; the token's
// class tells them apart.
typedef struct JMR_QRY_DSC {
  FMTID idWord;                       // JMR_QRY_DSC_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_MQRY or SPI_TOKCLS_MSTM
  JMR_INS_HDL* instance;
  JMR_SES_HDL* session;
  JMR_RTBL_DSC* rowTable;             // whose owner points back here
  jobject object;                     // weak global reference of the MDSQuery or MDSStatement
  jobject rowTableObject;             // the row table's MDSRTbl (its block's weak reference)
  union {
    MDS_STBL_QUERY* query;
    MDS_STBL_STMT* statement;
  } store;                            // both handles begin with MDS_STBL_ROWHDL
  JMR_ROWCOUNT_CB rowCountCb;
  MDS_FEEDBACK fb;
  uint32_t busy;
} JMR_QRY_DSC;
typedef JMR_QRY_DSC JMR_STM_DSC;

// The row callbacks the driver bridges call while they move rows.
typedef int32_t (*JMR_ROW_CB)(JMR_RTBL_DSC* block);
typedef int32_t (*JMR_LOB_CB)(JMR_RTBL_DSC* block, int32_t unused);

// Row-table types.
constexpr int16_t JMR_RTBL_READ_QUERY = 1;
constexpr int16_t JMR_RTBL_UPDATE_QUERY = 2;
constexpr int16_t JMR_RTBL_STATEMENT = 3;
constexpr int16_t JMR_RTBL_GENERATED = 4;

// One identity name of a row table (MDSRTbl.updateVColStr).
typedef struct JMR_IDENTITY_NAME {
  int16_t column;
  int16_t length;
  char* text;                         // heap copy of length + 2 bytes
} JMR_IDENTITY_NAME;

// The row-table block. Its LOB blocks follow it in the same allocation.
typedef struct JMR_RTBL_DSC {
  FMTID idWord;                       // JMR_RTBL_DSC_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_RTBL
  JMR_INS_HDL* instance;
  JMR_QRY_DSC* owner;                 // types 1 to 3; null for a generated table
  JMR_RPRM_DSC* srcParm;
  JMR_RPRM_DSC* tarParm;
  jobject object;                     // weak global reference of the MDSRTbl
  jobject charSetString;              // global reference of the String in charSet (a JVM
                                      // class: it keeps no class loader alive)
  jobject usageObject;                // local references, valid during one adapt only
  jobject aliasObject;
  uint32_t usageFlags;
  MDS_RRS_TBL* storeTable;
  int16_t type;                       // JMR_RTBL_*
  int16_t identityCount;              // entries of identityNames in use
  int16_t sourceKind;                 // source prepare kind, 0 while unprepared
  int16_t targetKind;                 // target prepare kind: 1 insert, 2 update, 3 delete
  JMR_ROW_CB rowPresentCb;
  JMR_ROW_CB rowAbsentCb;
  JMR_LOB_CB lobResetCb;              // only with LOB columns
  JMR_LOB_CB lobRefreshCb;
  JMR_IDENTITY_NAME identityNames[4];
  uint32_t presenceTime;              // tick when the current row arrived; 0 when none
  uint32_t javaTimeTotal;             // ticks rows spent in Java
  JMR_LOB_DSC* lobBlocks;             // behind the fixed part; null without LOB columns
  int16_t lobCount;                   // LOB blocks (the store row table may be gone first)
  MDS_FEEDBACK fb;
  MDS_SPI_ICPC cvt;                   // the column accessors' conversion request
  char* textWork;                     // multi-byte text of the accessors (a bridge block)
  int32_t textWorkBytes;
  char16_t* utf16Work;                // UTF-16 text of the accessors (a bridge block)
  int32_t utf16WorkUnits;
  uint32_t busy;
  uint32_t pins;                      // driver descriptors holding the row table
  bool utf8CharSet;                   // charSet names UTF-8: its texts cross without Java
} JMR_RTBL_DSC;

// One LOB column of a row table.
typedef struct JMR_LOB_DSC {
  FMTID idWord;                       // JMR_LOB_DSC_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_MLOB
  JMR_RTBL_DSC* rowTable;             // whose busy word and record the channel natives use
  jobject object;                     // weak global reference of the MDSBlob or MDSClob
  MDS_RRS_COL* column;
  MDS_STBL_LOBL* lobRead;
  MDS_STBL_LOBL* lobUpd;              // null for a read-only query's row
  int16_t colIndex;
  int16_t lobIndex;
} JMR_LOB_DSC;

// Parameter-row types.
constexpr int16_t JMR_RPRM_SOURCE = 1;
constexpr int16_t JMR_RPRM_TARGET = 2;
constexpr int16_t JMR_RPRM_OWNED = 3;  // the block frees its definition

// The parameter-row block.
typedef struct JMR_RPRM_DSC {
  FMTID idWord;                       // JMR_RPRM_DSC_FMTID
  SPI_TOKEN token;                    // class SPI_TOKCLS_RPRM
  JMR_INS_HDL* instance;
  JMR_RTBL_DSC* rowTable;             // whose character set, request and work areas serve it
  jobject object;                     // weak global reference of the MDSRParm
  MDS_RRS_PARM* definition;
  int16_t type;                       // JMR_RPRM_*
  MDS_FEEDBACK fb;
  uint32_t busy;
  uint32_t pins;                      // driver procedures holding the parameter row
} JMR_RPRM_DSC;

}  // extern "C"

// Every block opens with its id word, then its token.
static_assert(offsetof(JMR_INS_HDL, token) == 4 && offsetof(JMR_SES_HDL, token) == 4 &&
              offsetof(JMR_QRY_DSC, token) == 4 && offsetof(JMR_RTBL_DSC, token) == 4 &&
              offsetof(JMR_LOB_DSC, token) == 4 && offsetof(JMR_RPRM_DSC, token) == 4);
static_assert(alignof(JMR_RTBL_DSC) >= alignof(JMR_LOB_DSC) &&
                  sizeof(JMR_RTBL_DSC) % alignof(JMR_LOB_DSC) == 0,
              "LOB blocks follow the row-table block");
