// The "JMR Diagnostic" report: which blocks a failure involves, and the
// text that shows them. Rctl_MdsDiag (jmr/mds_diag.h) prints it and keeps
// it in MDSInstance.feJMRDiag; here it is only built, so that it can be
// checked line by line.
#pragma once

#include <cstdint>
#include <ctime>

#include "jmr/shared/bridge_blocks.h"
#include "jmr/shared/report_buffer.h"
#include "mds/data/data_node.h"
#include "mds/data/ses_tie.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/row_table.h"

namespace jmr {

// Rctl_MdsDiag's flags word.
constexpr uint32_t kDiagQueryBlock = 0x20000;      // the further block is a JMR_QRY_DSC
constexpr uint32_t kDiagStatementBlock = 0x40000;  // a JMR_STM_DSC
constexpr uint32_t kDiagRowTableBlock = 0x80000;   // a JMR_RTBL_DSC
constexpr uint32_t kDiagConversions = 0x200000;    // with a row table: the conversion dumps
constexpr uint32_t kDiagColumnGiven = 0x10000000;  // the low 11 bits hold the column ordinal
constexpr uint32_t kDiagColumnMask = 0x7FF;
constexpr uint32_t kDiagBlockFlags = 0xEFFFF800;   // any of these: look at the further block

// Operations whose conversion request the report dumps.
constexpr int32_t kOperFromExternalText = 80;  // MCVT_FromEStr: its source
constexpr int32_t kOperToExternalText = 81;    // MCVT_ToEStr: its target

// What a failure involves, found from the blocks a native gives.
struct DiagBlocks {
  JMR_INS_HDL* instance = nullptr;
  JMR_SES_HDL* session = nullptr;
  JMR_QRY_DSC* query = nullptr;
  JMR_QRY_DSC* statement = nullptr;
  JMR_RTBL_DSC* rowTable = nullptr;
  MDS_CTL_HDL* ctl = nullptr;
  MDS_SES_HDL* ses = nullptr;
  const MDS_STBL_ROWHDL* queryHandle = nullptr;
  const MDS_STBL_ROWHDL* statementHandle = nullptr;
  const MDS_STBL_FMT* tableDesc = nullptr;
  const MDS_RRS_TBL* storeTable = nullptr;
};

// The further block by the flags (a row table leads to its query or
// statement by its type); a statement or query to its session, row table,
// store handle, the handle's format record and store row table; a session
// to its store session and, without an instance block, its instance.
DiagBlocks ResolveDiagBlocks(JMR_INS_HDL* instance, JMR_SES_HDL* session, void* further,
                             uint32_t flags);

struct DiagReportInput {
  const void* owner = nullptr;    // the MDSInstance reference
  const void* related = nullptr;  // the related object's reference
  const std::tm* time = nullptr;  // now in UTC; null leaves the DTG line out
  int32_t classId = 0;
  int32_t operation = 0;
  uint32_t flags = 0;
  const MDS_FEEDBACK* fb = nullptr;
  const DiagBlocks* blocks = nullptr;
};

// Appends the whole report.
void WriteDiagReport(RCTL_RPT_BUF* buf, const DiagReportInput& in);

// The 16 bytes the report shows as a handle's row id: the table set's
// slot (4 bytes), the table number (2) and the last row's key (7), as they
// lie in the handle, then three zero bytes.
void HandleRowId(const MDS_STBL_ROWHDL& handle, uint8_t (&rowId)[16]);

}  // namespace jmr
