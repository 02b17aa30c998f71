// The text of the "JNR Diagnostic" report, written into a report buffer.
//
// Pure apart from the clock (the DTG line), the row table's "reported"
// marks it sets and the driver's diagnostics reader it calls for the DBMS
// section; the Java side (Rctl_NdsDiag, jnr/nds_diag.h) prints the text and
// stores it. No line shows a password, nor its length.
#pragma once

#include <cstdint>
#include <ctime>

#include "jmr/shared/report_buffer.h"
#include "jnr/blocks.h"
#include "jnr/build_row.h"

struct MDS_RRS_TBL;

namespace jnr {

// Rctl_NdsDiag's flags.
constexpr uint32_t kDiagSqlText = 0x10000;      // the text argument is an SQL command text
constexpr uint32_t kDiagSourceSide = 0x20000;   // the source side of a transfer
constexpr uint32_t kDiagTargetSide = 0x40000;   // the target side of a transfer
constexpr uint32_t kDiagHasVcolOrd = 0x10000000;
constexpr uint32_t kDiagVcolOrdMask = 0x7FF;

struct ReportInput {
  const void* owner;              // the NDSAttachment reference
  const void* related;            // the related object's reference
  const char* adaptor;            // the build's adaptor class
  std::time_t now;
  int32_t jnrId;
  int32_t ndsOper;
  JNR_CON_HDL* connection;        // null for attachment-level operations
  NDS_TOKEN driverToken;          // of the failing descriptor; 0 for the connection
  const char* sqlText;            // with kDiagSqlText
  MDS_RRS_TBL* rowTable;          // without it (or null)
  const NDS_FEEDBACK* fb;
  uint32_t flags;
  const BuildRow* build;          // where the connection block's texts lie
};

// Appends the report's lines, from "JNR Diagnostic" to "JNR End of
// Diagnostic Report", to `buf`.
void WriteNdsReport(RCTL_RPT_BUF* buf, const ReportInput& in);

}  // namespace jnr
