// The Oracle back end's blocks: the process-wide table of OCI environments
// (one per character set), the global block inside NDS_CTL_DSC, the
// connection block inside NDS_SES_DSC, and the heads of the descriptors'
// blocks that the diagnostics collector reads.
//
// The id words are the ones the driver's callers know (their length bytes
// are those of the 32-bit layout); the blocks take their sizes from sizeof
// and must fit their rooms.
#pragma once

#include <cstdint>

#include "nds/framework/eds_contract.h"
#include "nds/standin/oci/ocs.h"
#include "spi/icu_records.h"

namespace nds::oracle {

constexpr uint8_t kBackEndKind = 3;
constexpr int32_t kEnvironmentCapacity = 16;
// The prefetch row count every query is given.
constexpr uint32_t kPrefetchRows = 131072;

// One OCI environment of the process-wide table. Entries 0 (UTF-8) and 1
// (UTF-16BE) hold 1 for the attachments that keep them, plus one per
// connection; a later entry counts its connections.
struct EDL_ENV {
  int32_t useCount;
  OCIEnv* environment;
  OCIError* error;        // for errors of handle and descriptor calls
  MDS_SPI_ICSR* charset;  // the set it serves; null: a free entry
};

// In NDS_CTL_DSC::EdlGbl.
struct EDL_GBL_DSC {
  uint32_t FMTID;  // kGblId from Eds_Init (this attachment is counted), 0 after Eds_Term
  uint32_t created;   // environments created in the table
  uint32_t capacity;  // kEnvironmentCapacity
  EDL_ENV* table;
  sword lastCode;  // of the last environment call
};
constexpr uint32_t kGblId = EdsBlockId(kEdlGbl, kBackEndKind, 0x14);
static_assert(kGblId == 0x13310014);
static_assert(sizeof(EDL_GBL_DSC) <= EDL_GBL_ROOM);

// In NDS_SES_DSC::EdlCon; cleared to zeros at disconnect.
struct EDL_CON_DSC {
  uint32_t FMTID;  // kConId
  uint32_t prefetchRows;
  EDL_ENV* environment;
  OCIError* error;
  OCIServer* server;
  OCISvcCtx* service;
  OCISession* session;
  OCIInterval* timeZone;     // the session's time zone
  OCILobLocator* emptyLob;   // bound as the value of LOB parameters
  uint32_t emptyFlag;        // 0: the value given to OCI_ATTR_LOBEMPTY
  sword lastCode;            // of the last connection-level call
};
constexpr uint32_t kConId = EdsBlockId(kEdlCon, kBackEndKind, 0x34);
static_assert(kConId == 0x21310034);
static_assert(sizeof(EDL_CON_DSC) <= EDL_CON_ROOM);

// The descriptors' blocks, in their fields' order; the collector reads
// their error handle and last return code.
struct EDL_STM_DSC {  // command, in SES_STM_DSC::EdlStm
  uint32_t FMTID;     // 0x26310014
  OCIStmt* statement;
  OCIError* error;
  sword lastCode;
};
struct ExchangeAreas;
struct EDL_PSM_DSC {  // prepared statement, in SES_PSM_DSC::EdlPsm
  uint32_t FMTID;     // 0x27310014
  OCIStmt* statement;
  OCIStmt* alternate;
  OCIError* error;
  sword lastCode;
  ExchangeAreas* areas;  // the columns' bind areas (exchange_areas.h)
  uint32_t bindMask, bindGroups;            // of the statement
  uint32_t alternateMask, alternateGroups;  // of the alternate statement
};
struct EDL_PRC_DSC {  // procedure, in SES_PRC_DSC::EdlPrc
  uint32_t FMTID;     // 0x28310010
  OCIStmt* statement;
  OCIError* error;
  sword lastCode;
};
struct EDL_QRY_DSC {  // query, in SES_QRY_DSC::EdlQry
  uint32_t FMTID;     // 0x29310024
  OCIStmt* query;
  OCIStmt* deleteStatement;
  OCIStmt* updateStatement;
  OCIError* error;
  OCIRowid* rowid;
  OCIBind* updateRowidBind;
  OCIBind* deleteRowidBind;
  sword lastCode;
  ExchangeAreas* areas;  // the columns' define and bind areas (exchange_areas.h)
  uint32_t keyMask, keyGroups;        // of the query's key parameters
  uint32_t updateMask, updateGroups;  // of the update statement
};
static_assert(EdsBlockId(kEdlStm, kBackEndKind, 0x14) == 0x26310014);
static_assert(EdsBlockId(kEdlQry, kBackEndKind, 0x24) == 0x29310024);
static_assert(sizeof(EDL_STM_DSC) <= EDL_STM_ROOM);
static_assert(sizeof(EDL_PSM_DSC) <= EDL_PSM_ROOM);
static_assert(sizeof(EDL_PRC_DSC) <= EDL_PRC_ROOM);
static_assert(sizeof(EDL_QRY_DSC) <= EDL_QRY_ROOM);

inline EDL_GBL_DSC* GlobalOf(NDS_CTL_DSC* ctl) {
  return reinterpret_cast<EDL_GBL_DSC*>(ctl->EdlGbl);
}
inline EDL_CON_DSC* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<EDL_CON_DSC*>(ses->EdlCon);
}

// A call succeeded when its result with the lowest bit cleared is zero
// (OCI_SUCCESS or OCI_SUCCESS_WITH_INFO).
constexpr bool OciSucceeded(sword rc) { return (rc & ~1) == 0; }

}  // namespace nds::oracle
