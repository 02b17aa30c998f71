// The "JNR Diagnostic" report's text, whole, for the shapes a failure
// takes: attachment level, a connection (no password, nor its length), a
// command text, a row table's texts once, both sides of a transfer, and the
// DBMS section with every validity bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jmr/bridge_heap.h"
#include "jmr/shared/report_buffer.h"
#include "jnr/block_texts.h"
#include "jnr/report_text.h"
#include "spi/row_table.h"

namespace {

// A fixed clock, so the DTG lines compare as exact text.
constexpr std::time_t kNoon = 1700049600;  // 2023/11/15 12:00:00 UTC

// Allocator pair for the report buffer, routed to the bridge heap.
void* Alloc(std::size_t n) { return jmr::AllocBlock(n); }
void Free(void* p) { jmr::FreeBlock(p); }

// A feedback record with only the return code and NdsTxt set; every other field is zero, as
// kRecordLines expects. The text must fit NdsTxt.
NDS_FEEDBACK Failed(int32_t rc, const char* text) {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  fb.RCode = rc;
  std::strcpy(fb.NdsTxt, text);
  return fb;
}

// Fixes every header field so whole reports compare exactly. Connection, rowTable, sqlText,
// driverToken and flags stay zeroed, which gives an attachment-level report unless a test sets
// them.
jnr::ReportInput Input(const NDS_FEEDBACK* fb, int32_t jnrId, int32_t ndsOper) {
  jnr::ReportInput in{};
  in.owner = reinterpret_cast<const void*>(0x7F00AB12CD34);
  in.related = reinterpret_cast<const void*>(0x10);
  in.adaptor = jnr::kThisBuild.adaptorClass;
  in.now = kNoon;
  in.jnrId = jnrId;
  in.ndsOper = ndsOper;
  in.fb = fb;
  in.build = &jnr::kThisBuild;
  return in;
}

// Writes one report into a fresh buffer and returns its text.
std::string Report(const jnr::ReportInput& in) {
  jmr::ReportBuffer buf(&Alloc, &Free);
  jnr::WriteNdsReport(buf.get(), in);
  return std::string(buf.text());
}

// Record lines for Failed(30, ...) with that text: code 30 prints as 0x0000001E(30), the empty
// texts as "(null)", and every counter as 0.
constexpr char kRecordLines[] =
    "     RCode: 0x0000001E(30)\n"
    "    NdsTxt: NDS_RET_SPI(30) failed\n"
    "     WCode: 0x00000000(0)\n"
    "    NdsWrn: (null)\n"
    "     ICode: 0x00000000(0)\n"
    "    IntTxt: (null)\n"
    "  CntEDiag: 0\n"
    " SmtField1: 0\n"
    " QryField1: 0\n"
    " PsmField1: 0\n"
    " PsmField2: 0\n"
    "    ObjDur: 0\n"
    "    OprCnt: 0\n"
    "    OprDur: 0\n";

// With no connection and no texts, the record lines run straight into the end line.
TEST(NdsReport, AttachmentLevelGolden) {
  const NDS_FEEDBACK fb = Failed(30, "NDS_RET_SPI(30) failed");
  EXPECT_EQ(Report(Input(&fb, 1, 1)),
            std::string("JNR Diagnostic\n"
                        " jNAttInst: 00007F00AB12CD34\n"
                        "   jRelObj: 0000000000000010\n"
                        "   Adaptor: com/quenby/vum/kyoref/jnr/RELMSS/NDSAdaptorRELMSS\n"
                        "       DTG: 2023/11/15 12:00:00 (UTC)\n"
                        "  JnrClass: NDSAttachment\n"
                        " Operation: NATT_Bind\n"
                        "   VColOrd: 0\n") +
                kRecordLines + "\nJNR End of Diagnostic Report\n");
}

// Operation 5 takes the transfer path, as the Source/Target suffix shows. kDiagHasVcolOrd with 7
// prints VColOrd 7; kDiagTargetSide alone prints Target and 0.
TEST(NdsReport, TransferSidesAndColumnOrdinal) {
  const NDS_FEEDBACK fb = Failed(30, "x");
  jnr::ReportInput in = Input(&fb, 1, 5);
  in.flags = jnr::kDiagSourceSide | jnr::kDiagHasVcolOrd | 7;
  const std::string source = Report(in);
  EXPECT_NE(source.find(" Operation: NATT_NdsTransfer - Source\n   VColOrd: 7\n"), std::string::npos)
      << source;
  in.flags = jnr::kDiagTargetSide;
  const std::string target = Report(in);
  EXPECT_NE(target.find(" Operation: NATT_NdsTransfer - Target\n   VColOrd: 0\n"), std::string::npos)
      << target;
}

// The command text follows its label; a null text prints "(null)" after the same label.
TEST(NdsReport, CommandTextWrappedUnderItsLabel) {
  const NDS_FEEDBACK fb = Failed(30, "x");
  jnr::ReportInput in = Input(&fb, 3, 31);
  in.flags = jnr::kDiagSqlText;
  in.sqlText = "DELETE FROM T";
  EXPECT_NE(Report(in).find("  EDS Text: DELETE FROM T\n\nJNR End"), std::string::npos);
  in.sqlText = nullptr;
  EXPECT_NE(Report(in).find("  EDS Text: (null)\n"), std::string::npos);
}

// A connection block of this build with its four texts.
struct Connection {
  // Zeroed, aligned bytes read as the connection block; its texts lie inside them at the places
  // TextsOf gives for this build.
  alignas(8) char storage[1024] = {};
  NDS_CONN_HDL hdl{};
  MDS_SPI_ICSR charset{};
  JNR_ATT_HDL att{};
  NDS_ATT_HDL attHdl{};

  JNR_CON_HDL* con() { return reinterpret_cast<JNR_CON_HDL*>(storage); }

  // Writes the four texts where TextsOf places them and sets each length by strlen. NativeName and
  // NativeCsid stay zero, so the report shows "EDS Name: (null)" and "EdsId: 0".
  Connection(const char* connect, const char* user, const char* password, const char* cs) {
    const jnr::ConnectionTexts t = jnr::TextsOf(con(), jnr::kThisBuild);
    std::strcpy(t.conStr, connect);
    std::strcpy(t.user, user);
    std::strcpy(t.password, password);
    std::strcpy(t.charset, cs);
    con()->lenConStr = static_cast<uint16_t>(std::strlen(connect));
    con()->lenUser = static_cast<uint16_t>(std::strlen(user));
    con()->lenPassword = static_cast<uint16_t>(std::strlen(password));
    con()->lenCharset = static_cast<uint16_t>(std::strlen(cs));
    con()->connHdl = &hdl;
    con()->attachment = &att;
    att.attHdl = &attHdl;
    attHdl.EdsProp = 0x2A;
    hdl.pCharset = &charset;
    std::strcpy(charset.Name, cs);
    std::strcpy(charset.IcuName, "UTF-8");
    std::strcpy(charset.IanaName, "UTF-8");
    charset.Ccsid = 1208;
  }
};

TEST(NdsReport, ConnectionDataShowsNoPasswordNorItsLength) {
  // The connect string is 16 characters long, so CStrLen is 16 even though its PWD value prints
  // masked.
  Connection c("DSN=x;pwd=s3cret", "alice", "s3cretpw", "UTF-8");
  const NDS_FEEDBACK fb = Failed(30, "x");
  jnr::ReportInput in = Input(&fb, 2, 10);
  in.connection = c.con();
  const std::string report = Report(in);
  EXPECT_NE(report.find("\n   NDS Related Data\n"
                        "  Eds Opts: 0x0000002A\n"
                        "      CStrLen: 16 CStrText: DSN=x;pwd=(suppressed)\n"
                        "       UidLen: 5 UidText: alice\n"
                        "      CharLen: 5 CharText: UTF-8\n"
                        "       Pwd: (suppressed)\n"
                        "  KYO Name: UTF-8\n"
                        "  ICU Name: UTF-8\n"
                        " IANA Name: UTF-8\n"
                        "  EDS Name: (null)\n"
                        "     CpNum: 1208\n"
                        "     EdsId: 0\n"),
            std::string::npos)
      << report;
  // The masked value and the password text must appear nowhere, and no password length line may
  // exist.
  EXPECT_EQ(report.find("s3cret"), std::string::npos);
  EXPECT_EQ(report.find("PwdLen"), std::string::npos);
  // No DBMS section without diagnostics.
  EXPECT_EQ(report.find("EDSDiag"), std::string::npos);
}

TEST(NdsReport, ADisconnectedConnectionShowsOnlyItsProperties) {
  Connection c("DSN=x", "", "", "");
  // With connHdl cleared, only the heading and the options line print before the end line.
  c.con()->connHdl = nullptr;
  const NDS_FEEDBACK fb = Failed(30, "x");
  jnr::ReportInput in = Input(&fb, 2, 11);
  in.connection = c.con();
  const std::string report = Report(in);
  EXPECT_NE(report.find("   NDS Related Data\n  Eds Opts: 0x0000002A\n\nJNR End"),
            std::string::npos)
      << report;
}

// The drvFlags marks spread a table's texts over reports. A source-side report prints only source
// texts and sets TEXT1. A following report without the source flag prints only the target texts
// and sets TEXT2.
TEST(NdsReport, RowTableTextsAppearInOneReportOnly) {
  MDS_RRS_TBL table{};
  char src[] = "SELECT A FROM T";
  char tar[] = "INSERT INTO U VALUES (?)";
  table.prepState = MDS_RRS_STATE_EXT_SOURCE | MDS_RRS_STATE_EXT_TARGET;
  table.EdsSrc = {static_cast<int32_t>(std::strlen(src)), src};
  table.EdsTar = {static_cast<int32_t>(std::strlen(tar)), tar};
  const NDS_FEEDBACK fb = Failed(30, "x");
  jnr::ReportInput in = Input(&fb, 5, 60);
  in.rowTable = &table;
  // A transfer's source side reports the source texts only.
  in.flags = jnr::kDiagSourceSide;
  const std::string first = Report(in);
  EXPECT_NE(first.find("EDS SrcTxt: SELECT A FROM T\n SrcTxtLen: 15\n RawSrcTxt:\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("EDS TarTxt"), std::string::npos);
  EXPECT_EQ(table.drvFlags, MDS_RRS_DRV_REPORT_TEXT1);
  in.flags = 0;
  const std::string second = Report(in);
  EXPECT_EQ(second.find("EDS SrcTxt"), std::string::npos);
  EXPECT_NE(second.find("EDS TarTxt: INSERT INTO U VALUES (?)\n TarTxtLen: 24\n RawTarTxt:\n"),
            std::string::npos)
      << second;
  // Both marks are set now, so a third report prints no EDS texts at all.
  EXPECT_EQ(Report(in).find("EDS "), std::string::npos);
  // The table's own flags are never the marks' place.
  EXPECT_EQ(table.flags, 0u);
}

// The connection's diagnostics reader over a list of records.
std::vector<EDS_DIAG_REC>* g_records = nullptr;
NDS_TOKEN g_askedToken = 0;
// Records the token it is asked for, then hands out records in order, using ref->Handed as the
// cursor. Past the end it clears pCurrent and returns 1, which ends the report's loop.
int32_t FakeGetDiag(NDS_CONN_HDL*, NDS_DIAG_REF* ref, NDS_FEEDBACK*) {
  g_askedToken = ref->Token;
  if (ref->Handed >= g_records->size()) {
    ref->pCurrent = nullptr;
    return 1;
  }
  ref->pCurrent = &(*g_records)[ref->Handed++];
  return 0;
}

// One record with every bit in 0x3FFF set; every optional line appears, in the order Entry writes
// them.
TEST(NdsReport, DbmsSectionPrintsEveryValidityBit) {
  static const char msg[] = "bad \xC3 value";  // a character cut short
  static const char raw[] = "RAW";
  EDS_DIAG_REC r{};
  r.Version = 1;
  r.Kind = 5;
  r.Ordinal = 1;
  r.Count = 1;
  r.CreateTime = static_cast<uint32_t>(kNoon);
  r.Options = 3;
  r.Validity = 0x3FFF;
  r.NtvErr = -1;
  r.OpsErr = 2;
  for (int i = 0; i < 6; ++i) r.AncErr[i] = i;
  r.PrsLine = 4;
  r.RowNum = 5;
  r.ColNum = 6;
  std::memcpy(r.SqlState, "42S02", 5);
  r.pMsgText = msg;
  r.MsgLen = static_cast<int16_t>(std::strlen(msg));
  r.pSupText = "sup";
  r.SupLen = 3;
  r.pApiName = "SQLExecute";
  r.ApiLen = 10;
  r.pPrcName = "p";
  r.PrcLen = 1;
  r.ReqSize = 7;
  r.ActSize = 8;
  r.pRawText = raw;
  r.RawLen = 3;
  // g_records points at this local vector for FakeGetDiag and is cleared at the end of the test.
  std::vector<EDS_DIAG_REC> records{r};
  g_records = &records;

  Connection c("DSN=x", "u", "p", "UTF-8");
  c.hdl.Slots.Nds_GetDiag = &FakeGetDiag;
  NDS_FEEDBACK fb = Failed(30, "x");
  // A nonzero CntEDiag is what lets the report call the reader at all.
  fb.CntEDiag = 1;
  jnr::ReportInput in = Input(&fb, 4, 41);
  in.connection = c.con();
  in.driverToken = 0x1234;
  const std::string report = Report(in);
  // The driver token from the input reaches the reader unchanged.
  EXPECT_EQ(g_askedToken, 0x1234u);
  const std::string want =
      "\n   EDSDiag Set Count=1\n"
      "   EDSDiag Entry\n"
      "  KYO_DsId: 0x0105\n"
      "     SeqNo: 1 of 1\n"
      "       DTG: 2023/11/15 12:00:00 (UTC)\n"
      "   Options: 0x00000003\n"
      "    V-Mask: 0x00003FFF\n"
      "    NtvErr: 0xFFFFFFFF(-1)\n"
      "    OpsErr: 0x00000002(2)\n"
      " AncErr[0]: 0x00000000(0)\n"
      " AncErr[1]: 0x00000001(1)\n"
      " AncErr[2]: 0x00000002(2)\n"
      " AncErr[3]: 0x00000003(3)\n"
      " AncErr[4]: 0x00000004(4)\n"
      " AncErr[5]: 0x00000005(5)\n"
      "   PrsLine: 4\n"
      "    RowNum: 5\n"
      "    ColNum: 6\n"
      "  SQLState: 42S02\n"
      "   MsgText: bad \xC3 value\n"
      "   SupText: sup\n"
      "   ApiName: SQLExecute\n"
      "   PrcName: p\n"
      "   ReqSize: 7\n"
      "   ActSize: 8\n"
      "RawTextLen: 3\n"
      "   RawText:\n";
  EXPECT_NE(report.find(want), std::string::npos) << report;
  EXPECT_NE(report.rfind("\nJNR End of Diagnostic Report\n"), std::string::npos);

  // Without validity bits only the entry's frame is printed.
  records[0].Validity = 0;
  // With Validity 0, only the entry's first six lines print, so V-Mask runs into the end line.
  const std::string bare = Report(in);
  EXPECT_NE(bare.find("    V-Mask: 0x00000000\n\nJNR End"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("SQLState"), std::string::npos);

  // A first entry counting no set, or no entry at all, ends the section
  // before its header.
  records[0].Validity = 0x3FFF;
  // Count 0 on the first record returns before the set header. With an empty list, the first call
  // returns 1 at once.
  records[0].Count = 0;
  EXPECT_EQ(Report(in).find("EDSDiag"), std::string::npos);
  records.clear();
  EXPECT_EQ(Report(in).find("EDSDiag"), std::string::npos);
  g_records = nullptr;
}

}  // namespace
