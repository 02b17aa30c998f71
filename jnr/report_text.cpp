/*
 * Builds the text of a diagnostic report in a report buffer from a ReportInput. WriteNdsReport
 * writes the sections in a fixed order: header, the feedback record, then either the SQL command
 * text or a row table's statement texts, then connection data and the driver's DBMS diagnostic
 * records, and a closing line. Each helper appends its lines through Rctl_DiagFormat,
 * Rctl_DiagText or Rctl_DiagHexDump. Outside the buffer, the code changes only two things: the row
 * table's drvFlags marks, which keep each side's texts to one report, and the diagnostics cursor
 * it drives through the connection's GetDiag slot.
 */
#include "jnr/report_text.h"

#include <cinttypes>
#include <string>

#include "jmr/shared/report_lines.h"
#include "jnr/block_texts.h"
#include "jnr/diag_names.h"
#include "jnr/secret_mask.h"
#include "spi/row_table.h"

namespace jnr {
namespace {

// Continuation label for every Rctl_DiagText call, and also the label of a bare SQL command text.
constexpr char kDefaultLabel[] = "  EDS Text: ";

// Maps both a null pointer and an empty string to "(null)", so every optional text prints a
// visible placeholder; a NdsWrn field of all NULs prints "NdsWrn: (null)".
const char* OrNull(const char* text) { return text != nullptr && text[0] != '\0' ? text : "(null)"; }

// Formats `when` as UTC year/month/day hours:minutes:seconds; if gmtime_r fails, the text stays
// empty and the DTG line shows no time.
std::string Utc(std::time_t when) {
  std::tm tm{};
  char text[32] = "";
  if (gmtime_r(&when, &tm) != nullptr) std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// The record's 96-byte text up to its NUL (a full field has none).
std::string FieldText(const char (&text)[NDS_FEEDBACK_TEXT]) {
  // strnlen caps the scan at the field size, so a field filled to its end without a NUL is still
  // read only inside the array.
  return std::string(text, strnlen(text, NDS_FEEDBACK_TEXT));
}

void Code(RCTL_RPT_BUF* buf, const char* label, int32_t value) {
  // Prints the code twice: as eight hex digits of its unsigned bit pattern and as signed decimal.
  // So -1 gives 0xFFFFFFFF(-1) and 30 gives 0x0000001E(30).
  Rctl_DiagFormat(buf, "%s0x%08X(%d)\n", label, static_cast<uint32_t>(value), value);
}

void Header(RCTL_RPT_BUF* buf, const ReportInput& in) {
  Rctl_DiagFormat(buf, "JNR Diagnostic\n");
  // Pointers print as sixteen uppercase hex digits, zero-padded, through PRIXPTR.
  Rctl_DiagFormat(buf, " jNAttInst: %016" PRIXPTR "\n", reinterpret_cast<uintptr_t>(in.owner));
  Rctl_DiagFormat(buf, "   jRelObj: %016" PRIXPTR "\n", reinterpret_cast<uintptr_t>(in.related));
  Rctl_DiagFormat(buf, "   Adaptor: %s\n", OrNull(in.adaptor));
  Rctl_DiagFormat(buf, "       DTG: %s (UTC)\n", Utc(in.now).c_str());
  Rctl_DiagFormat(buf, "  JnrClass: %s\n", OrNull(JnrClassName(in.jnrId)));
  // Only the transfer operation names a side: kDiagSourceSide picks "Source", and any other flags
  // (kDiagTargetSide or none) give "Target".
  if (in.ndsOper == kOperNdsTransfer) {
    Rctl_DiagFormat(buf, " Operation: %s - %s\n", JnrOperName(in.ndsOper),
                    (in.flags & kDiagSourceSide) != 0 ? "Source" : "Target");
  } else {
    Rctl_DiagFormat(buf, " Operation: %s\n", OrNull(JnrOperName(in.ndsOper)));
  }
  // The column ordinal is the low eleven bits of flags, taken only when kDiagHasVcolOrd is set.
  // kDiagSourceSide|kDiagHasVcolOrd|7 prints 7, while 7 alone prints 0.
  const int32_t vcolOrd =
      (in.flags & kDiagHasVcolOrd) != 0 ? static_cast<int32_t>(in.flags & kDiagVcolOrdMask) : 0;
  Rctl_DiagFormat(buf, "   VColOrd: %d\n", vcolOrd);
}

// Prints the record's three code/text pairs and then its counters. Each text goes through
// FieldText first, so it is bounded by the field size.
void Record(RCTL_RPT_BUF* buf, const NDS_FEEDBACK& fb) {
  Code(buf, "     RCode: ", fb.RCode);
  // The temporary string lives to the end of the full expression, so its c_str stays valid through
  // the call.
  Rctl_DiagFormat(buf, "    NdsTxt: %s\n", OrNull(FieldText(fb.NdsTxt).c_str()));
  Code(buf, "     WCode: ", fb.WCode);
  Rctl_DiagFormat(buf, "    NdsWrn: %s\n", OrNull(FieldText(fb.NdsWrn).c_str()));
  Code(buf, "     ICode: ", fb.ICode);
  Rctl_DiagFormat(buf, "    IntTxt: %s\n", OrNull(FieldText(fb.IntTxt).c_str()));
  Rctl_DiagFormat(buf, "  CntEDiag: %d\n", fb.CntEDiag);
  Rctl_DiagFormat(buf, " SmtField1: %d\n", fb.SmtField1);
  Rctl_DiagFormat(buf, " QryField1: %d\n", fb.QryField1);
  Rctl_DiagFormat(buf, " PsmField1: %d\n", fb.PsmField1);
  Rctl_DiagFormat(buf, " PsmField2: %d\n", fb.PsmField2);
  Rctl_DiagFormat(buf, "    ObjDur: %lu\n", static_cast<unsigned long>(fb.ObjDur));
  Rctl_DiagFormat(buf, "    OprCnt: %d\n", fb.OprCnt);
  Rctl_DiagFormat(buf, "    OprDur: %lu\n", static_cast<unsigned long>(fb.OprDur));
}

// One statement text of a row table, with its wrapped label, the format of its length line and the
// heading above its hex dump.
struct VerbText {
  const MDS_RRS_TEXT* text;
  const char* label;
  const char* lengthLine;
  const char* rawLine;
};

// Skips a text whose length is not positive or whose pointer is null, printing nothing for it. Any
// other text prints wrapped under its label, then its length, then a hex dump of the same bytes.
void VerbTexts(RCTL_RPT_BUF* buf, std::initializer_list<VerbText> verbs) {
  for (const VerbText& v : verbs) {
    if (v.text->len <= 0 || v.text->text == nullptr) continue;
    // Copies exactly len bytes, so the stored text need not end in a NUL.
    const std::string text(v.text->text, static_cast<std::size_t>(v.text->len));
    Rctl_DiagText(v.label, text.c_str(), buf, kDefaultLabel);
    Rctl_DiagFormat(buf, v.lengthLine, v.text->len);
    Rctl_DiagFormat(buf, "%s", v.rawLine);
    Rctl_DiagHexDump(v.text->text, v.text->len, buf);
  }
}

// A row table's SQL texts, each side once over all reports.
void RowTableTexts(RCTL_RPT_BUF* buf, MDS_RRS_TBL* t, uint32_t flags) {
  // Source texts print once per table: MDS_RRS_DRV_REPORT_TEXT1 in drvFlags marks them reported,
  // and later reports skip them.
  if ((t->prepState & MDS_RRS_STATE_EXT_SOURCE) != 0 &&
      (t->drvFlags & MDS_RRS_DRV_REPORT_TEXT1) == 0) {
    VerbTexts(buf, {{&t->EdsSrc, "EDS SrcTxt: ", " SrcTxtLen: %d\n", " RawSrcTxt:\n"},
                    {&t->EdsSrcPUPD, "EDS QryUpd: ", " QryUpdLen: %d\n", " RawQryUpd:\n"},
                    {&t->EdsSrcPDEL, "EDS QryDel: ", " QryDelLen: %d\n", " RawQryDel:\n"}});
    t->drvFlags |= MDS_RRS_DRV_REPORT_TEXT1;
  }
  // Target texts also require a report that is not from the source side. A transfer's source-side
  // report leaves them for a later report, which then sets MDS_RRS_DRV_REPORT_TEXT2.
  if ((t->prepState & MDS_RRS_STATE_EXT_TARGET) != 0 && (flags & kDiagSourceSide) == 0 &&
      (t->drvFlags & MDS_RRS_DRV_REPORT_TEXT2) == 0) {
    VerbTexts(buf, {{&t->EdsTar, "EDS TarTxt: ", " TarTxtLen: %d\n", " RawTarTxt:\n"},
                    {&t->EdsTarLOB1, "EDS TarLA1: ", " TarLA1Len: %d\n", " RawLA1Txt:\n"},
                    {&t->EdsTarLOB2, "EDS TarLA2: ", " TarLA2Len: %d\n", " RawLA2Txt:\n"},
                    {&t->EdsTarAINS, "EDS TarUoI: ", " TarUoILen: %d\n", " RawUoITxt:\n"}});
    t->drvFlags |= MDS_RRS_DRV_REPORT_TEXT2;
  }
}

// The options line needs both the attachment and its handle. Every later line needs connHdl, so a
// connection without it stops after the section heading and options.
void ConnectionData(RCTL_RPT_BUF* buf, JNR_CON_HDL* con, const BuildRow& build) {
  Rctl_DiagFormat(buf, "\n   NDS Related Data\n");
  if (con->attachment != nullptr && con->attachment->attHdl != nullptr) {
    Rctl_DiagFormat(buf, "  Eds Opts: 0x%08X\n", con->attachment->attHdl->EdsProp);
  }
  NDS_CONN_HDL* hdl = con->connHdl;
  if (hdl == nullptr) return;
  // TextsOf finds the connection block's four texts at the places the build row gives.
  const ConnectionTexts texts = TextsOf(con, build);
  // A text prints only when its length is positive and its first byte is set. The connect string
  // first goes through MaskConnectSecrets, so PWD or PASSWORD values show as kSuppressed.
  if (con->lenConStr > 0 && texts.conStr[0] != '\0') {
    Rctl_DiagFormat(buf, "      CStrLen: %d CStrText: %s\n", con->lenConStr,
                    MaskConnectSecrets(texts.conStr).c_str());
  } else {
    Rctl_DiagFormat(buf, "      CStr: (null)\n");
  }
  if (con->lenUser > 0 && texts.user[0] != '\0') {
    Rctl_DiagFormat(buf, "       UidLen: %d UidText: %s\n", con->lenUser, texts.user);
  } else {
    Rctl_DiagFormat(buf, "       Uid: (null)\n");
  }
  if (con->lenCharset > 0 && texts.charset[0] != '\0') {
    Rctl_DiagFormat(buf, "      CharLen: %d CharText: %s\n", con->lenCharset, texts.charset);
  } else {
    Rctl_DiagFormat(buf, "      Char: (null)\n");
  }
  // Neither the password nor its length.
  Rctl_DiagFormat(buf, "       Pwd: %s\n", kSuppressed);
  // Each charset line falls back to "(null)" or 0 when the handle has no charset.
  const MDS_SPI_ICSR* cs = hdl->pCharset;
  Rctl_DiagFormat(buf, "  KYO Name: %s\n", OrNull(cs != nullptr ? cs->Name : nullptr));
  Rctl_DiagFormat(buf, "  ICU Name: %s\n", OrNull(cs != nullptr ? cs->IcuName : nullptr));
  Rctl_DiagFormat(buf, " IANA Name: %s\n", OrNull(cs != nullptr ? cs->IanaName : nullptr));
  Rctl_DiagFormat(buf, "  EDS Name: %s\n", OrNull(cs != nullptr ? cs->NativeName : nullptr));
  Rctl_DiagFormat(buf, "     CpNum: %d\n", cs != nullptr ? cs->Ccsid : 0);
  Rctl_DiagFormat(buf, "     EdsId: %d\n", cs != nullptr ? cs->NativeCsid : 0);
}

// Takes exactly `length` bytes of text, or an empty value when text is null or length is not
// positive. This way, a field without a NUL prints within its length.
void WrappedField(RCTL_RPT_BUF* buf, const char* label, const char* text, int16_t length) {
  const std::string value(text != nullptr ? text : "",
                          text != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
  Rctl_DiagText(label, value.c_str(), buf, kDefaultLabel);
}

// Prints one DBMS diagnostic record. The first six lines always print; each later line appears
// only when its bit is set in Validity.
void Entry(RCTL_RPT_BUF* buf, const EDS_DIAG_REC& r) {
  Rctl_DiagFormat(buf, "   EDSDiag Entry\n");
  // Version and Kind print as two hex bytes run together: Version 1 and Kind 5 give 0x0105.
  Rctl_DiagFormat(buf, "  KYO_DsId: 0x%02X%02X\n", r.Version, r.Kind);
  Rctl_DiagFormat(buf, "     SeqNo: %d of %d\n", r.Ordinal, r.Count);
  Rctl_DiagFormat(buf, "       DTG: %s (UTC)\n", Utc(static_cast<std::time_t>(r.CreateTime)).c_str());
  Rctl_DiagFormat(buf, "   Options: 0x%08X\n", static_cast<uint32_t>(r.Options));
  Rctl_DiagFormat(buf, "    V-Mask: 0x%08X\n", r.Validity);
  const uint32_t v = r.Validity;
  if ((v & EDS_DIAG_NTVERR) != 0) Code(buf, "    NtvErr: ", r.NtvErr);
  if ((v & EDS_DIAG_OPSERR) != 0) Code(buf, "    OpsErr: ", r.OpsErr);
  if ((v & EDS_DIAG_ANCERR) != 0) {
    // All six AncErr entries print under the one bit.
    for (int i = 0; i < 6; ++i) {
      Rctl_DiagFormat(buf, " AncErr[%d]: 0x%08X(%d)\n", i, static_cast<uint32_t>(r.AncErr[i]),
                      r.AncErr[i]);
    }
  }
  if ((v & EDS_DIAG_PRSLINE) != 0) Rctl_DiagFormat(buf, "   PrsLine: %d\n", r.PrsLine);
  if ((v & EDS_DIAG_ROWNUM) != 0) {
    // RowNum is cut to its low 32 bits before it is widened for %lu.
    Rctl_DiagFormat(buf, "    RowNum: %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(r.RowNum)));
  }
  if ((v & EDS_DIAG_COLNUM) != 0) Rctl_DiagFormat(buf, "    ColNum: %hd\n", r.ColNum);
  // %.5s prints at most five characters, so SqlState needs no terminator.
  if ((v & EDS_DIAG_SQLSTATE) != 0) Rctl_DiagFormat(buf, "  SQLState: %.5s\n", r.SqlState);
  if ((v & EDS_DIAG_MSG) != 0) WrappedField(buf, "   MsgText: ", r.pMsgText, r.MsgLen);
  if ((v & EDS_DIAG_SUP) != 0) WrappedField(buf, "   SupText: ", r.pSupText, r.SupLen);
  if ((v & EDS_DIAG_API) != 0) WrappedField(buf, "   ApiName: ", r.pApiName, r.ApiLen);
  if ((v & EDS_DIAG_PRC) != 0) WrappedField(buf, "   PrcName: ", r.pPrcName, r.PrcLen);
  if ((v & EDS_DIAG_REQSIZE) != 0) Rctl_DiagFormat(buf, "   ReqSize: %hd\n", r.ReqSize);
  if ((v & EDS_DIAG_ACTSIZE) != 0) Rctl_DiagFormat(buf, "   ActSize: %hd\n", r.ActSize);
  if ((v & EDS_DIAG_RAW) != 0) {
    Rctl_DiagFormat(buf, "RawTextLen: %d\n", r.RawLen);
    Rctl_DiagFormat(buf, "   RawText:\n");
    // The length and heading print either way; the dump needs both a pointer and a positive
    // length.
    if (r.pRawText != nullptr && r.RawLen > 0) Rctl_DiagHexDump(r.pRawText, r.RawLen, buf);
  }
}

// The DBMS diagnostics of the failing descriptor (or of the connection),
// walked with a cursor and a record of the report's own.
void DbmsDiagnostics(RCTL_RPT_BUF* buf, JNR_CON_HDL* con, NDS_TOKEN token) {
  NDS_CONN_HDL* hdl = con->connHdl;
  // With no connection handle or no GetDiag slot, the section is left out entirely.
  if (hdl == nullptr || hdl->Slots.Nds_GetDiag == nullptr) return;
  // The cursor starts zeroed apart from the token, and the driver is handed a feedback record of
  // its own rather than the caller's.
  NDS_DIAG_REF ref{};
  ref.Token = token;
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  bool first = true;
  // Each call advances the cursor in ref. The loop ends on a nonzero return or when no current
  // record comes back.
  while (hdl->Slots.Nds_GetDiag(hdl, &ref, &fb) == 0 && ref.pCurrent != nullptr) {
    const EDS_DIAG_REC& rec = *ref.pCurrent;
    if (first) {
      // The set header takes the first record's Count. A count below 1 ends the section before any
      // line is printed.
      if (rec.Count < 1) return;
      Rctl_DiagFormat(buf, "\n   EDSDiag Set Count=%d\n", rec.Count);
      first = false;
    }
    Entry(buf, rec);
  }
}

}  // namespace

// in.fb is dereferenced without a check, so it must be set. kDiagSqlText takes precedence: with it
// set, the row table is not looked at.
void WriteNdsReport(RCTL_RPT_BUF* buf, const ReportInput& in) {
  Header(buf, in);
  Record(buf, *in.fb);
  if ((in.flags & kDiagSqlText) != 0) {
    Rctl_DiagText(kDefaultLabel, in.sqlText, buf, kDefaultLabel);
  } else if (in.rowTable != nullptr) {
    RowTableTexts(buf, in.rowTable, in.flags);
  }
  // Connection data needs both the connection and the build row. The DBMS section also needs a
  // live handle and a nonzero diagnostics count in the feedback.
  if (in.connection != nullptr && in.build != nullptr) {
    ConnectionData(buf, in.connection, *in.build);
    if (in.connection->connHdl != nullptr && in.fb->CntEDiag != 0) {
      DbmsDiagnostics(buf, in.connection, in.driverToken);
    }
  }
  // Every report ends with this line, whatever sections came before.
  Rctl_DiagFormat(buf, "\nJNR End of Diagnostic Report\n");
}

}  // namespace jnr
