#include "jmr/diag_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <string_view>

#include "jmr/diag_names.h"
#include "jmr/shared/report_lines.h"

namespace jmr {
namespace {

constexpr char kNull[] = "(null)";
constexpr std::size_t kUtf16DumpBytes = 4002;
constexpr std::size_t kCvtDumpBytes = 16;

const char* OrNull(const char* text) { return text != nullptr && text[0] != '\0' ? text : kNull; }

// A record text, which may fill its field without a NUL.
std::string RecordText(const char (&text)[MDS_FEEDBACK_TEXT]) {
  const std::size_t n = strnlen(text, MDS_FEEDBACK_TEXT);
  return n == 0 ? std::string(kNull) : std::string(text, n);
}

unsigned long U32(uint32_t v) { return static_cast<unsigned long>(v); }
unsigned long long Ref(const void* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

void HandleLines(RCTL_RPT_BUF* buf, const MDS_STBL_ROWHDL& h) {
  uint8_t rowId[16];
  HandleRowId(h, rowId);
  Rctl_DiagFormat(buf, "     RowId: %s\n", FormatRowId(rowId).c_str());
  Rctl_DiagFormat(buf, "  RowCount: %s\n", FormatCount(h.rowCount).c_str());
  Rctl_DiagFormat(buf, " TotRBytes: %s\n", FormatCount(h.rowBytes).c_str());
  Rctl_DiagFormat(buf, " TotIBytes: %s\n", FormatCount(h.encodedBytes).c_str());
  Rctl_DiagFormat(buf, " TotZBytes: %s\n", FormatCount(h.storedBytes).c_str());
  Rctl_DiagFormat(buf, "   IBufCur: %hd\n", static_cast<short>(h.lastEncodedLength));
  Rctl_DiagFormat(buf, "   ZBufCur: %hd\n", static_cast<short>(h.lastStoredLength));
}

void RowTableLines(RCTL_RPT_BUF* buf, const DiagReportInput& in, const JMR_RTBL_DSC& rt) {
  Rctl_DiagFormat(buf, "\n   JMR RTB\n");
  Rctl_DiagFormat(buf, "      Type: %hd\n", rt.type);
  Rctl_DiagFormat(buf, "    CntIfn: %hd\n", rt.identityCount);
  Rctl_DiagFormat(buf, "  ExecSOpr: %hd\n", rt.sourceKind);
  Rctl_DiagFormat(buf, "  ExecTOpr: %hd\n", rt.targetKind);
  Rctl_DiagFormat(buf, "   OprJava: %lu\n", U32(rt.presenceTime));
  Rctl_DiagFormat(buf, "   TotJava: %lu\n", U32(rt.javaTimeTotal));
  if ((in.flags & kDiagConversions) == 0) return;
  Rctl_DiagFormat(buf, "  ICU_CVT:\n");
  Rctl_DiagHexDump(&rt.cvt, kCvtDumpBytes, buf);
  Rctl_DiagFormat(buf, "  ICU_BUF16:\n");
  if (rt.utf16Work != nullptr && rt.utf16WorkUnits > 0) {
    const std::size_t bytes = static_cast<std::size_t>(rt.utf16WorkUnits) * sizeof(char16_t);
    Rctl_DiagHexDump(rt.utf16Work, std::min(bytes, kUtf16DumpBytes), buf);
  }
  if (in.operation == kOperFromExternalText) {
    Rctl_DiagFormat(buf, "  VCOL_INPUT:\n");
    Rctl_DiagHexDump(rt.cvt.pSource, rt.cvt.SourceLen, buf);
  } else if (in.operation == kOperToExternalText) {
    Rctl_DiagFormat(buf, "  VCOL_OUTPUT:\n");
    Rctl_DiagHexDump(rt.cvt.pTarget, rt.cvt.TargetCap, buf);
  }
}

void StoreLines(RCTL_RPT_BUF* buf, const DiagBlocks& b) {
  if (b.ctl == nullptr) return;
  Rctl_DiagFormat(buf, "\n   MDS Instance\n");
  Rctl_DiagFormat(buf, "      Name: %s\n", OrNull(b.ctl->logicalName));
  Rctl_DiagFormat(buf, "     Owner: %s\n", OrNull(b.ctl->ownerName));
  Rctl_DiagText("      MLoc: ", b.ctl->location, buf);
  Rctl_DiagText("      DLoc: ", b.ctl->directory, buf);
  if (b.ses != nullptr) {
    Rctl_DiagFormat(buf, "\n   MDS Session\n");
    Rctl_DiagText("   CtnName: ", b.ses->containerName, buf);
    Rctl_DiagText("      CLoc: ", b.ses->containerLocation, buf);
  }
  if (b.queryHandle != nullptr) {
    Rctl_DiagFormat(buf, "\n   MDS STBL Query\n");
    HandleLines(buf, *b.queryHandle);
  }
  if (b.statementHandle != nullptr) {
    Rctl_DiagFormat(buf, "\n   MDS STBL Stmt\n");
    HandleLines(buf, *b.statementHandle);
  }
  if (b.tableDesc != nullptr) {
    Rctl_DiagFormat(buf, "\n   MDS STBL DESC\n");
    Rctl_DiagText("    RowLoc: ", b.tableDesc->dataFile, buf);
    Rctl_DiagText("    ImgLoc: ", b.tableDesc->lastPartFile, buf);
  }
}

// The statement's or query's part of the resolution.
void FromDataBlock(DiagBlocks& b, JMR_QRY_DSC* block, const MDS_STBL_ROWHDL*& handle) {
  if (block == nullptr) return;
  if (b.session == nullptr) b.session = block->session;
  if (b.rowTable == nullptr) b.rowTable = block->rowTable;
  // Both handles begin with MDS_STBL_ROWHDL.
  handle = reinterpret_cast<const MDS_STBL_ROWHDL*>(block->store.query);
  if (handle == nullptr) return;
  if (b.tableDesc == nullptr) b.tableDesc = handle->format;
  if (b.storeTable == nullptr) b.storeTable = handle->table;
}

}  // namespace

void HandleRowId(const MDS_STBL_ROWHDL& handle, uint8_t (&rowId)[16]) {
  std::memset(rowId, 0, sizeof rowId);
  std::memcpy(rowId, &handle.tableSetSlot, 4);
  std::memcpy(rowId + 4, &handle.tableNumber, 2);
  std::memcpy(rowId + 6, handle.lastRowKey, 7);
}

DiagBlocks ResolveDiagBlocks(JMR_INS_HDL* instance, JMR_SES_HDL* session, void* further,
                             uint32_t flags) {
  DiagBlocks b;
  b.instance = instance;
  b.session = session;
  if ((flags & kDiagBlockFlags) != 0 && further != nullptr) {
    if ((flags & kDiagQueryBlock) != 0) {
      b.query = static_cast<JMR_QRY_DSC*>(further);
    } else if ((flags & kDiagStatementBlock) != 0) {
      b.statement = static_cast<JMR_QRY_DSC*>(further);
    } else if ((flags & kDiagRowTableBlock) != 0) {
      b.rowTable = static_cast<JMR_RTBL_DSC*>(further);
      b.storeTable = b.rowTable->storeTable;
      if (b.rowTable->type == JMR_RTBL_STATEMENT) {
        b.statement = b.rowTable->owner;
      } else if (b.rowTable->type == JMR_RTBL_READ_QUERY ||
                 b.rowTable->type == JMR_RTBL_UPDATE_QUERY) {
        b.query = b.rowTable->owner;
      }
    }
  }
  FromDataBlock(b, b.statement, b.statementHandle);
  FromDataBlock(b, b.query, b.queryHandle);
  if (b.rowTable != nullptr && b.storeTable == nullptr) b.storeTable = b.rowTable->storeTable;
  if (b.instance != nullptr) b.ctl = b.instance->ctlHdl;
  if (b.session != nullptr) {
    b.ses = b.session->sesHdl;
    if (b.instance == nullptr) {
      b.instance = b.session->instance;
      if (b.instance != nullptr) b.ctl = b.instance->ctlHdl;
    }
  }
  return b;
}

void WriteDiagReport(RCTL_RPT_BUF* buf, const DiagReportInput& in) {
  const MDS_FEEDBACK& fb = *in.fb;
  const DiagBlocks& b = *in.blocks;
  Rctl_DiagFormat(buf, "JMR Diagnostic\n");
  Rctl_DiagFormat(buf, " jMinsInst: 0x%016llX\n", Ref(in.owner));
  Rctl_DiagFormat(buf, "   jRelObj: 0x%016llX\n", Ref(in.related));
  if (in.time != nullptr) {
    char dtg[32];
    if (std::strftime(dtg, sizeof dtg, "%Y/%m/%d %H:%M:%S", in.time) != 0) {
      Rctl_DiagFormat(buf, "       DTG: %s (UTC)\n", dtg);
    }
  }
  Rctl_DiagFormat(buf, "  JmrClass: %s\n", OrNull(JmrClassName(in.classId)));
  Rctl_DiagFormat(buf, " Operation: %s\n", OrNull(JmrOperName(in.operation)));
  const int vcolOrd =
      (in.flags & kDiagColumnGiven) != 0 ? static_cast<int>(in.flags & kDiagColumnMask) : 0;
  Rctl_DiagFormat(buf, "   VColOrd: %d\n", vcolOrd);

  Rctl_DiagFormat(buf, "     RCode: 0x%08X(%d)\n", static_cast<unsigned>(fb.RCode), fb.RCode);
  Rctl_DiagFormat(buf, "    MdsTxt: %s\n", RecordText(fb.MdsTxt).c_str());
  Rctl_DiagFormat(buf, "     WCode: 0x%08X(%d)\n", static_cast<unsigned>(fb.WCode), fb.WCode);
  Rctl_DiagFormat(buf, "    MdsWrn: %s\n", RecordText(fb.MdsWrn).c_str());
  Rctl_DiagFormat(buf, "     ICode: 0x%08X(%d)\n", static_cast<unsigned>(fb.ICode), fb.ICode);
  Rctl_DiagFormat(buf, "    IntTxt: %s\n", RecordText(fb.IntTxt).c_str());

  Rctl_DiagFormat(buf, " SmtField1: %d\n", fb.SmtField1);
  Rctl_DiagFormat(buf, " SmtField2: %d\n", fb.SmtField2);
  Rctl_DiagFormat(buf, " QryField1: %d\n", fb.QryField1);
  Rctl_DiagFormat(buf, " QryField2: %d\n", fb.QryField2);
  Rctl_DiagFormat(buf, "    DscDur: %lu\n", U32(fb.DscDur));
  Rctl_DiagFormat(buf, "    OprCnt: %d\n", fb.OprCnt);
  Rctl_DiagFormat(buf, "    OprDur: %lu\n", U32(fb.OprDur));
  Rctl_DiagFormat(buf, "    DscRet: %d\n", fb.DscRet);

  if (b.instance != nullptr) Rctl_DiagFormat(buf, "MINS Token: 0x%08X\n", b.instance->token);
  if (b.session != nullptr) {
    Rctl_DiagFormat(buf, "MSES Token: 0x%08X\n", b.session->token);
    Rctl_DiagText("  MSES Uri: ", b.session->uri, buf);
  }
  if (b.query != nullptr) Rctl_DiagFormat(buf, "MQRY Token: 0x%08X\n", b.query->token);
  if (b.statement != nullptr) Rctl_DiagFormat(buf, "MSTM Token: 0x%08X\n", b.statement->token);

  if (b.rowTable != nullptr) RowTableLines(buf, in, *b.rowTable);
  StoreLines(buf, b);

  if (b.storeTable != nullptr) {
    const MDS_RRS_TBL& t = *b.storeTable;
    Rctl_DiagFormat(buf, "\n   MDS RRS TBL\n");
    Rctl_DiagFormat(buf, "  FlowMode: 0x%08X\n", t.prepState);
    Rctl_DiagFormat(buf, "   MDS Cid: %s\n", OrNull(t.pSchema));
    Rctl_DiagFormat(buf, "   MDS Tbl: %s\n", OrNull(t.pTable));
    Rctl_DiagFormat(buf, "   EDS Cid: %s\n", OrNull(t.pAliasSchema));
    Rctl_DiagFormat(buf, "   EDS Tbl: %s\n", OrNull(t.pAliasTable));
  }
  Rctl_DiagFormat(buf, "\nJMR End of Diagnostic Report\n");
}

}  // namespace jmr
