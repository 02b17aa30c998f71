// The drivers' return codes and warning reasons, with their tables and the
// message builder that words a feedback record from them.
//
// Convention as in the store: 0 success, 1 success with the reason in
// WCode, 2 and above failure, -1 an illogical failure; callers test success
// with nds::IsSuccess (unsigned below 2). NdsErr and NdsWarn are searched in
// table order, the first matching row wins, and each ends with a row of
// code 0 and no name that no search reaches (code 0 finds its own row
// first). Codes in neither table read as the two stand-apart rows.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

#define NDS_ERR_ROWS(X)                                              \
  X(-1, NDS_RET_FAIL, "Illogical abrupt failure")                    \
  X(0, NDS_RET_OK, "Request succeeded")                              \
  X(1, NDS_RET_WARN, "Request succeeded with warning")               \
  X(10, NDS_RET_IVL_REF, "Required Handle missing")                  \
  X(11, NDS_RET_IVL_EHR, "ERR_HDL missing or Bad FMTID")             \
  X(12, NDS_RET_IVL_HDL, "Required Handle bad FMTID")                \
  X(13, NDS_RET_IVL_TOK, "Required Token invalid")                   \
  X(14, NDS_RET_IVL_TOKMAX, "Maximum Descriptors active")            \
  X(15, NDS_RET_IVL_TOKCLS, "Token Class invalid")                   \
  X(16, NDS_RET_IVL_TOKSEQ, "Token Sequence error")                  \
  X(17, NDS_RET_IVL_CTLTXT, "Control Text decode error")             \
  X(18, NDS_RET_IVL_EDSIMPL, "Unknown EDS Implementation")           \
  X(30, NDS_RET_SPI, "MDS_SPI Failure")                              \
  X(90, NDS_RET_CTL_BASE, "CTL Base")                                \
  X(120, NDS_RET_EDLMAXENV, "Maximum EDL ENV in use")                \
  X(121, NDS_RET_EDLCSET, "EDS CSName Map failed")                   \
  X(122, NDS_RET_EDLCSID, "EDS CSID Map failed")                     \
  X(130, NDS_RET_MORFAILCPY, "COPY failed")                          \
  X(131, NDS_RET_MORFAILRET, "RETURN failed")                        \
  X(132, NDS_RET_MORFAILTRN, "TRANSFER failed")                      \
  X(133, NDS_RET_MORACQSNDSTXN, "Acq SrcNDSTxn failed")              \
  X(134, NDS_RET_MORACQTNDSTXN, "Acq TarNDSTxn failed")              \
  X(135, NDS_RET_MORACQSMDSTXN, "Acq SesMDSTxn failed")              \
  X(136, NDS_RET_MORCMTSNDSTXN, "SrcNDSTxn Commit failed")           \
  X(137, NDS_RET_MORCMTTNDSTXN, "TarNDSTxn Commit failed")           \
  X(138, NDS_RET_MORABTSNDSTXN, "SrcNDSTxn Abort failed")            \
  X(139, NDS_RET_MORABTTNDSTXN, "TarNDSTxn Abort failed")            \
  X(140, NDS_RET_MORCMTSMDSTXN, "SesMDSTxn Commit failed")           \
  X(141, NDS_RET_MORABTSMDSTXN, "SesMDSTxn Abort failed")            \
  X(200, NDS_RET_SESMAXSES, "Maximum Connections")                   \
  X(201, NDS_RET_SESNOTACTV, "Connection not active")                \
  X(202, NDS_RET_SESCSTRBAD, "Connect String mal-formed")            \
  X(203, NDS_RET_SESCSETNAVL, "Cannot access EDS CharSet")           \
  X(220, NDS_RET_TXN_BASE, "TXN Base")                               \
  X(250, NDS_RET_STMBUSY, "Statement Busy")                          \
  X(300, NDS_RET_PSMBUSY, "Prepared Statement Busy")                 \
  X(301, NDS_RET_PSMNOTPREP, "Statement not prepared")               \
  X(302, NDS_RET_PSMGETLOB, "Get MDS Lob")                           \
  X(303, NDS_RET_PSMRESETLOB, "Reset MDS Lob")                       \
  X(350, NDS_RET_SPCBUSY, "Procedure Busy")                          \
  X(400, NDS_RET_QRYBUSY, "Query Busy")                              \
  X(401, NDS_RET_QRYNOTPREP, "Query not prepared")                   \
  X(402, NDS_RET_QRYISOPEN, "Query already open")                    \
  X(403, NDS_RET_QRYNOTOPEN, "Query not open")                       \
  X(404, NDS_RET_QRYNOTPOS, "Query not Update mode")                 \
  X(405, NDS_RET_QRYPUTLOB, "Write MDS Lob")                         \
  X(406, NDS_RET_QRYRESETLOB, "Reset/Purge MDS Lob")                 \
  X(800, NDS_RET_OS_MALLOC, "CRT malloc")                            \
  X(1000, NDS_RET_EDS_ENVACQ, "Environment Acquire")                 \
  X(1001, NDS_RET_EDS_ENVSET, "Environment Set Attr")                \
  X(1002, NDS_RET_EDS_ENVGET, "Environment Get Attr")                \
  X(1003, NDS_RET_EDS_ENVFREE, "Environment Free")                   \
  X(1004, NDS_RET_EDS_CONACQ, "Connection Acquire")                  \
  X(1005, NDS_RET_EDS_CONSET, "Connection Set Attr")                 \
  X(1006, NDS_RET_EDS_CONGET, "Connection Get Attr")                 \
  X(1007, NDS_RET_EDS_CONCON, "Connection Connect")                  \
  X(1008, NDS_RET_EDS_CONDIS, "Connection Disconnect")               \
  X(1009, NDS_RET_EDS_CONTXNC, "Connection Txn Commit")              \
  X(1010, NDS_RET_EDS_CONTXNA, "Connecction Txn Abort")              \
  X(1011, NDS_RET_EDS_CONFREE, "Connection Free")                    \
  X(1012, NDS_RET_EDS_STMACQ, "Statement Acquire")                   \
  X(1013, NDS_RET_EDS_STMSET, "Statement Set Attr")                  \
  X(1014, NDS_RET_EDS_STMGET, "Statement Get Attr")                  \
  X(1015, NDS_RET_EDS_STMPREP, "Statement Prepare")                  \
  X(1016, NDS_RET_EDS_STMEXEC, "Statement Execute")                  \
  X(1017, NDS_RET_EDS_STMFREE, "Statement Free")                     \
  X(1018, NDS_RET_EDS_CSROPEN, "Cursor Open")                        \
  X(1019, NDS_RET_EDS_CSRFETCH, "Cursor Fetch")                      \
  X(1020, NDS_RET_EDS_CSRCLOSE, "Cursor Close")                      \
  X(1021, NDS_RET_EDS_DTYPE, "Data Type Err")                        \
  X(1022, NDS_RET_EDS_PKDUP, "Duplicate PK")                         \
  X(1023, NDS_RET_EDS_IXDUP, "Duplicate IDX")                        \
  X(9999, NDS_RET_SRV_NSUP, "Service not supported")

#define NDS_WARN_ROWS(X)                                      \
  X(1, NDS_RET_WARN_NOTFND, "No record found")                \
  X(2, NDS_RET_WARN_EOD, "End-Of-Data")                       \
  X(3, NDS_RET_WARN_SDTRUNC, "Signed Decimal Truncation")     \
  X(4, NDS_RET_WARN_PKDUP, "PKD Duplicate keys ignored")      \
  X(5, NDS_RET_WARN_IXDUP, "IDX Duplicate keys ignored")

extern "C" {

enum NdsRetCode : int32_t {
#define NDS_ERR_ENUM(code, name, text) name = code,
  NDS_ERR_ROWS(NDS_ERR_ENUM)
#undef NDS_ERR_ENUM
  NDS_RET_UNKNOWN = -2,
};

enum NdsWarnCode : int32_t {
#define NDS_WARN_ENUM(code, name, text) name = code,
  NDS_WARN_ROWS(NDS_WARN_ENUM)
#undef NDS_WARN_ENUM
  NDS_RET_WARN_UNKNOWN = -3,
};

typedef struct NDS_ERR_ROW {
  int32_t code;
  const char* name;  // null in the end row
  const char* text;  // null in the end row
} NDS_ERR_ROW;

extern const NDS_ERR_ROW NdsErr[];
extern const NDS_ERR_ROW NdsWarn[];

// Slot 1 of the attachment handle: words NdsTxt from RCode and the item in
// NdsWrn, then NdsWrn from WCode when RCode is 1. A null record is ignored;
// the id word is not checked.
void Nds_ErrText(NDS_FEEDBACK* fb, int32_t reserved);

}  // extern "C"

namespace nds {

constexpr bool IsSuccess(int32_t rc) { return static_cast<uint32_t>(rc) < 2u; }

// The first row of `code` in NdsErr, or the stand-apart NDS_RET_UNKNOWN row.
const NDS_ERR_ROW& FindErrRow(int32_t code);
// The first row of `reason` in NdsWarn, or the stand-apart
// NDS_RET_WARN_UNKNOWN row.
const NDS_ERR_ROW& FindWarnRow(int32_t reason);

}  // namespace nds
