// The SQL Server back end's blocks inside the framework's rooms.
//
// The id words are the ones the driver's callers know (their length bytes
// are those of the 32-bit layout); the blocks themselves take their sizes
// from sizeof and must fit their rooms.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sql.h>

#include "nds/framework/eds_contract.h"
#include "spi/row_table.h"

namespace nds::sqlserver {

constexpr uint8_t kBackEndKind = 5;

struct OdbcImportTable;

// The attachment's one ODBC environment, in NDS_CTL_DSC::EdlGbl.
struct EDL_GBL_DSC {
  uint32_t FMTID;  // kGblId while an environment is held, 0 after Eds_Term
  SQLHENV environment;
  // The import table the attachment chose at Eds_Init (odbc_imports.h).
  const OdbcImportTable* imports;
};
constexpr uint32_t kGblId = EdsBlockId(kEdlGbl, kBackEndKind, 0x08);
static_assert(kGblId == 0x13510008);
static_assert(sizeof(EDL_GBL_DSC) <= EDL_GBL_ROOM);

// The session's connection, in NDS_SES_DSC::EdlCon.
struct EDL_CON_DSC {
  uint32_t FMTID;  // kConId, set at the start of Eds_Connect
  uint32_t reserved;
  SQLHDBC connection;
  // Allocated at connect and freed at disconnect; no statement runs on it.
  SQLHSTMT utilityStatement;
};
constexpr uint32_t kConId = EdsBlockId(kEdlCon, kBackEndKind, 0x10);
static_assert(kConId == 0x21510010);
static_assert(sizeof(EDL_CON_DSC) <= EDL_CON_ROOM);

// What EdsCli_BindParms and EdsCli_BindCols leave for the refresh and the
// fetch fix-up: the parameter sets bound, or the result columns.
struct EDL_BIND_REC {
  MDS_RRS_COL* firstSet;
  MDS_RRS_COL* secondSet;  // or null
  MDS_RRS_COL* results;
  int16_t setCount;        // 1 or 2
  int16_t firstCount;
  int16_t secondCount;
  int16_t resultCount;
  // The key condition's columns, bound between the sets (or null).
  MDS_RRS_COL** keyColumns;
  int16_t keyCount;
  // The slots of the parameters that do not travel in the row (numeric
  // structures, texts: exchange_types.h), one each in parameter order;
  // released by ReleaseParamBuffers (data_exchange.h).
  uint8_t* paramSlots;
};

// The descriptors' blocks: where their statement handles live.
struct EDL_STM_DSC {  // command, in SES_STM_DSC::EdlStm
  uint32_t FMTID;
  SQLHSTMT statement;
};
struct EDL_PSM_DSC {  // prepared statement, in SES_PSM_DSC::EdlPsm
  uint32_t FMTID;
  SQLHSTMT statement;
  EDL_BIND_REC bind;
  // The row table's alternate insert (EdsTarAINS), run when the statement
  // affected no row; null when the statement has none.
  SQLHSTMT alternate;
  EDL_BIND_REC alternateBind;
};
struct EDL_QRY_DSC {  // query, in SES_QRY_DSC::EdlQry
  uint32_t FMTID;
  SQLHSTMT query;
  SQLHSTMT deleteStatement;
  SQLHSTMT updateStatement;
  // The driver's whole cursor name: psqlODBC's run to 21 characters.
  char cursorName[129];
  EDL_BIND_REC bind;        // the query's key parameters and result columns
  EDL_BIND_REC updateBind;  // its update statement's parameters
  // Result columns whose terminator would fall past the row buffer are
  // fetched here and copied into the row by the fix-up; released by
  // ReleaseColumnBuffers (data_exchange.h).
  uint8_t* columnBuffers;
};
static_assert(sizeof(EDL_STM_DSC) <= EDL_STM_ROOM);
static_assert(sizeof(EDL_PSM_DSC) <= EDL_PSM_ROOM);
static_assert(sizeof(EDL_QRY_DSC) <= EDL_QRY_ROOM);

inline EDL_GBL_DSC* GlobalOf(NDS_CTL_DSC* ctl) {
  return reinterpret_cast<EDL_GBL_DSC*>(ctl->EdlGbl);
}
inline EDL_CON_DSC* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<EDL_CON_DSC*>(ses->EdlCon);
}

}  // namespace nds::sqlserver
