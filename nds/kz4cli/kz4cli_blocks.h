// The KZ4 CLI back end's blocks: the process-wide table of client
// environments and the back end's global and connection blocks inside the
// framework's rooms. One source serves both editions (driver kinds 1 and
// 2); their blocks carry back-end kind 1.
//
// The id words are the ones the driver's callers know (their length bytes
// are those of the 32-bit layout); the blocks take their sizes from sizeof
// and must fit their rooms.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

#include "nds/framework/eds_contract.h"
#include "spi/icu_records.h"

namespace nds::kz4cli {

constexpr uint8_t kBackEndKind = 1;
constexpr int32_t kEnvironmentCapacity = 16;
constexpr int32_t kFetchBufferSize = 262144;

// EDL_ENV::flags
constexpr uint32_t kEnvAllocated = 0x1;  // the handle is allocated and set up

// One client environment of the process-wide table (environment_table.h).
struct EDL_ENV {
  int32_t useCount;        // connections currently using the environment
  uint32_t reserved1;
  SQLHENV environment;
  uint32_t flags;          // kEnvAllocated
  MDS_SPI_ICSR* charset;   // the session character set served; null: the entry is free
  uint32_t reserved2;
};

// EDL_GBL_DSC::flags
constexpr uint32_t kGblEnvironmentPerCharset = 0x1;

// The attachment's global block, in NDS_CTL_DSC::EdlGbl.
struct EDL_GBL_DSC {
  uint32_t FMTID;  // kGblId from Eds_Init to Eds_Term
  uint32_t flags;  // kGblEnvironmentPerCharset
  int32_t environmentCount;  // environments this attachment allocated
  int32_t capacity;          // kEnvironmentCapacity
  int32_t version;           // the client library's version, as probed
  int32_t release;
  int32_t modification;
  uint32_t reserved;
  EDL_ENV* table;            // the process's table
  // "KZ4CODEPAGE=%d" as formatted; the process environment takes its value
  // by setenv, never this buffer, which goes with the attachment.
  char assignment[32];
};
constexpr uint32_t kGblId = EdsBlockId(kEdlGbl, kBackEndKind, 0x44);
static_assert(kGblId == 0x13110044);
static_assert(sizeof(EDL_GBL_DSC) <= EDL_GBL_ROOM);

// EDL_CON_DSC::flags
constexpr uint32_t kConEnvironmentPerCharset = 0x1;
constexpr uint32_t kConCodePagesDiffer = 0x2;
constexpr uint32_t kConDbcs = 0x4;

// The session's connection, in NDS_SES_DSC::EdlCon.
struct EDL_CON_DSC {
  uint32_t FMTID;  // kConId, set at the start of Eds_Connect
  uint32_t flags;  // kConEnvironmentPerCharset, kConCodePagesDiffer, kConDbcs
  SQLHDBC connection;
  SQLHSTMT utilityStatement;  // allocated at connect; no statement runs on it
  SQLHSTMT lobStatement;      // reads and frees LOB locators
  int32_t sqlerrd[2];         // SQLERRD 1 and 2 of the connect's communication area
  int32_t databaseCodePage;   // from the connect's message tokens
  int32_t clientCodePage;
  uint32_t reserved1;
  int32_t fetchBufferSize;    // kFetchBufferSize
  uint32_t reserved2;
  EDL_ENV* environment;       // the entry the connection uses
  // The database's character set when the connect's tokens named one
  // (the session's, a standard record or the "quenby%d" set), else null.
  // The connection handle has no field of its own for it.
  MDS_SPI_ICSR* databaseCharset;
};
constexpr uint32_t kConId = EdsBlockId(kEdlCon, kBackEndKind, 0x34);
static_assert(kConId == 0x21110034);
static_assert(sizeof(EDL_CON_DSC) <= EDL_CON_ROOM);

// What EdsCli_BindParms chose for one statement, which EdsCli_ParmRefresh
// walks again before each execution: the flags that leave a column out of
// the row's groups, and the groups bound (exchange_areas.h).
struct EDL_BIND_REC {
  uint32_t mask;
  uint32_t groups;
};

// The descriptors' blocks: their client statement handles and bind records.
struct EDL_STM_DSC {  // command, in SES_STM_DSC::EdlStm
  uint32_t FMTID;
  SQLHSTMT statement;
};
struct EDL_PSM_DSC {  // prepared statement, in SES_PSM_DSC::EdlPsm
  uint32_t FMTID;
  SQLHSTMT primary;
  SQLHSTMT alternate;  // the row table's alternate insert (EdsTarAINS), or null
  EDL_BIND_REC primaryBind;
  EDL_BIND_REC alternateBind;
};
constexpr std::size_t kCursorNameSize = 20;  // at most 18 characters and a NUL
struct EDL_QRY_DSC {  // query, in SES_QRY_DSC::EdlQry
  uint32_t FMTID;
  SQLHSTMT query;
  SQLHSTMT deleteStatement;
  SQLHSTMT updateStatement;
  char cursorName[kCursorNameSize];
  EDL_BIND_REC keyBind;     // the query's own parameters
  EDL_BIND_REC updateBind;  // its positioned update's
};
constexpr uint32_t kStmId = EdsBlockId(kEdlStm, kBackEndKind, 0x08);
constexpr uint32_t kPsmId = EdsBlockId(kEdlPsm, kBackEndKind, 0x0C);
constexpr uint32_t kQryId = EdsBlockId(kEdlQry, kBackEndKind, 0x24);
static_assert(kStmId == 0x26110008 && kPsmId == 0x2711000C && kQryId == 0x29110024);
static_assert(sizeof(EDL_STM_DSC) <= EDL_STM_ROOM);
static_assert(sizeof(EDL_PSM_DSC) <= EDL_PSM_ROOM);
static_assert(sizeof(EDL_QRY_DSC) <= EDL_QRY_ROOM);

inline EDL_GBL_DSC* GlobalOf(NDS_CTL_DSC* ctl) {
  return reinterpret_cast<EDL_GBL_DSC*>(ctl->EdlGbl);
}
inline EDL_CON_DSC* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<EDL_CON_DSC*>(ses->EdlCon);
}

}  // namespace nds::kz4cli
