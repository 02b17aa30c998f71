#include "jmr/diag_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "jmr/shared/report_lines.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"

namespace jmr {
namespace {

void* Calloc(std::size_t size) { return std::calloc(1, size); }

// One of each block, linked as the natives link them: an instance with its
// control handle, a session with its store session, a query with its
// handle and format record, and the query's row table over a store row
// table.
class DiagReportTest : public testing::Test {
 protected:
  void SetUp() override {
    ctl_.logicalName = "store1";
    ctl_.ownerName = "owner1";
    ctl_.location = "/var/kyo/store1/";
    ctl_.directory = nullptr;
    ins_.idWord = JMR_INS_HDL_FMTID;
    ins_.token = 0x01000001;
    ins_.ctlHdl = &ctl_;

    sesHdl_.containerName = "ctn1";
    sesHdl_.containerLocation = "/var/kyo/ctn1/";
    ses_.idWord = JMR_SES_HDL_FMTID;
    ses_.token = 0x02000002;
    ses_.instance = &ins_;
    ses_.sesHdl = &sesHdl_;
    std::strcpy(ses_.uri, "wqlmds:ctn1");

    fmt_.dataFile = "r0001.dat";
    fmt_.lastPartFile = nullptr;
    qryHdl_.head.format = &fmt_;
    qryHdl_.head.table = &table_;
    qryHdl_.head.tableSetSlot = 0x04030201;
    qryHdl_.head.tableNumber = 0x0605;
    const uint8_t key[7] = {0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    std::memcpy(qryHdl_.head.lastRowKey, key, sizeof key);
    qryHdl_.head.rowCount = 1234567;
    qryHdl_.head.rowBytes = 0;
    qryHdl_.head.encodedBytes = 1000;
    qryHdl_.head.storedBytes = 5000000000ull;
    qryHdl_.head.lastEncodedLength = 40000;  // printed as a signed short
    qryHdl_.head.lastStoredLength = 12;
    qry_.idWord = JMR_QRY_DSC_FMTID;
    qry_.token = 0x03000003;
    qry_.instance = &ins_;
    qry_.session = &ses_;
    qry_.rowTable = &rt_;
    qry_.store.query = &qryHdl_;

    table_.prepState = 0x10000001;
    table_.pSchema = const_cast<char*>("SCH");
    table_.pTable = const_cast<char*>("TBL");
    table_.pAliasSchema = const_cast<char*>("ESCH");
    table_.pAliasTable = nullptr;
    rt_.idWord = JMR_RTBL_DSC_FMTID;
    rt_.instance = &ins_;
    rt_.owner = &qry_;
    rt_.storeTable = &table_;
    rt_.type = JMR_RTBL_READ_QUERY;
    rt_.identityCount = 2;
    rt_.sourceKind = 1;
    rt_.presenceTime = 4000000000u;
    rt_.javaTimeTotal = 5;

    fb_.FMTID = MDS_FEEDBACK_FMTID;
    fb_.RCode = 319;
    fb_.ICode = -30993;
    std::strcpy(fb_.MdsTxt, "MDS_RET_SESQRYNOPN(319)  Query not open");
    fb_.SmtField1 = 1;
    fb_.SmtField2 = 2;
    fb_.QryField1 = 3;
    fb_.QryField2 = 4;
    fb_.DscDur = 4294967295u;
    fb_.OprCnt = 6;
    fb_.OprDur = 7;
    fb_.DscRet = -8;

    time_.tm_year = 124;
    time_.tm_mon = 1;
    time_.tm_mday = 29;
    time_.tm_hour = 13;
    time_.tm_min = 5;
    time_.tm_sec = 9;
  }

  std::string Report(int32_t classId, int32_t operation, JMR_INS_HDL* ins, JMR_SES_HDL* ses,
                     void* further, uint32_t flags) {
    const DiagBlocks blocks = ResolveDiagBlocks(ins, ses, further, flags);
    ReportBuffer buf(&Calloc, &std::free);
    DiagReportInput in;
    in.owner = reinterpret_cast<const void*>(0x7f00001000);
    in.related = reinterpret_cast<const void*>(0x7f00002000);
    in.time = &time_;
    in.classId = classId;
    in.operation = operation;
    in.flags = flags;
    in.fb = &fb_;
    in.blocks = &blocks;
    WriteDiagReport(buf.get(), in);
    return std::string(buf.text());
  }

  MDS_CTL_HDL ctl_{};
  JMR_INS_HDL ins_{};
  MDS_SES_HDL sesHdl_{};
  JMR_SES_HDL ses_{};
  MDS_STBL_FMT fmt_{};
  MDS_STBL_QUERY qryHdl_{};
  JMR_QRY_DSC qry_{};
  MDS_RRS_TBL table_{};
  JMR_RTBL_DSC rt_{};
  MDS_FEEDBACK fb_{};
  std::tm time_{};
};

TEST_F(DiagReportTest, AQueryFailureShowsEveryBlockBehindTheQuery) {
  EXPECT_EQ(Report(9, 44, &ins_, &ses_, &qry_, kDiagQueryBlock),
            "JMR Diagnostic\n"
            " jMinsInst: 0x0000007F00001000\n"
            "   jRelObj: 0x0000007F00002000\n"
            "       DTG: 2024/02/29 13:05:09 (UTC)\n"
            "  JmrClass: MDSQuery\n"
            " Operation: MQRY_Fetch\n"
            "   VColOrd: 0\n"
            "     RCode: 0x0000013F(319)\n"
            "    MdsTxt: MDS_RET_SESQRYNOPN(319)  Query not open\n"
            "     WCode: 0x00000000(0)\n"
            "    MdsWrn: (null)\n"
            "     ICode: 0xFFFF86EF(-30993)\n"
            "    IntTxt: (null)\n"
            " SmtField1: 1\n"
            " SmtField2: 2\n"
            " QryField1: 3\n"
            " QryField2: 4\n"
            "    DscDur: 4294967295\n"
            "    OprCnt: 6\n"
            "    OprDur: 7\n"
            "    DscRet: -8\n"
            "MINS Token: 0x01000001\n"
            "MSES Token: 0x02000002\n"
            "  MSES Uri: wqlmds:ctn1\n"
            "MQRY Token: 0x03000003\n"
            "\n   JMR RTB\n"
            "      Type: 1\n"
            "    CntIfn: 2\n"
            "  ExecSOpr: 1\n"
            "  ExecTOpr: 0\n"
            "   OprJava: 4000000000\n"
            "   TotJava: 5\n"
            "\n   MDS Instance\n"
            "      Name: store1\n"
            "     Owner: owner1\n"
            "      MLoc: /var/kyo/store1/\n"
            "      DLoc: (null)\n"
            "\n   MDS Session\n"
            "   CtnName: ctn1\n"
            "      CLoc: /var/kyo/ctn1/\n"
            "\n   MDS STBL Query\n"
            "     RowId: 0102030405060708090A0B0C0D000000\n"
            "  RowCount: +1,234,567\n"
            " TotRBytes: 0\n"
            " TotIBytes: +1,000\n"
            " TotZBytes: +5,000,000,000\n"
            "   IBufCur: -25536\n"
            "   ZBufCur: 12\n"
            "\n   MDS STBL DESC\n"
            "    RowLoc: r0001.dat\n"
            "    ImgLoc: (null)\n"
            "\n   MDS RRS TBL\n"
            "  FlowMode: 0x10000001\n"
            "   MDS Cid: SCH\n"
            "   MDS Tbl: TBL\n"
            "   EDS Cid: ESCH\n"
            "   EDS Tbl: (null)\n"
            "\nJMR End of Diagnostic Report\n");
}

TEST_F(DiagReportTest, TheRowIdIsSlotTableNumberAndKeyPaddedWithThreeZeros) {
  uint8_t id[16];
  HandleRowId(qryHdl_.head, id);
  // On this little-endian host the slot 0x04030201 lies as 01 02 03 04.
  EXPECT_EQ(FormatRowId(id), "0102030405060708090A0B0C0D000000");
}

// Which sections each kind of further block brings, through the flags.
TEST_F(DiagReportTest, BlocksAreFoundByTheFlagsAndARowTableByItsType) {
  const auto has = [](const std::string& report, const char* line) {
    return report.find(line) != std::string::npos;
  };
  // A row table of a query leads to the query, its session and instance.
  std::string r = Report(12, 44, nullptr, nullptr, &rt_, kDiagRowTableBlock);
  EXPECT_TRUE(has(r, "MQRY Token: 0x03000003\n"));
  EXPECT_TRUE(has(r, "MSES Token: 0x02000002\n"));
  EXPECT_TRUE(has(r, "MINS Token: 0x01000001\n")) << "the session's instance";
  EXPECT_TRUE(has(r, "\n   MDS STBL Query\n"));
  EXPECT_FALSE(has(r, "MSTM Token"));

  // As a statement's row table (type 3) it leads to the statement instead.
  rt_.type = JMR_RTBL_STATEMENT;
  r = Report(12, 33, nullptr, nullptr, &rt_, kDiagRowTableBlock);
  EXPECT_TRUE(has(r, "MSTM Token: 0x03000003\n"));
  EXPECT_TRUE(has(r, "\n   MDS STBL Stmt\n"));
  EXPECT_FALSE(has(r, "MQRY Token"));

  // A generated row table (type 4) has no owner.
  rt_.type = JMR_RTBL_GENERATED;
  r = Report(12, 16, &ins_, nullptr, &rt_, kDiagRowTableBlock);
  EXPECT_FALSE(has(r, "MQRY Token"));
  EXPECT_FALSE(has(r, "MSTM Token"));
  EXPECT_TRUE(has(r, "\n   JMR RTB\n      Type: 4\n"));
  EXPECT_TRUE(has(r, "\n   MDS RRS TBL\n"));

  // Without a block flag the further block is not looked at.
  r = Report(7, 22, nullptr, &ses_, &qry_, 0);
  EXPECT_FALSE(has(r, "MQRY Token"));
  EXPECT_TRUE(has(r, "MINS Token: 0x01000001\n")) << "the session's instance";
  EXPECT_TRUE(has(r, "\n   MDS Session\n"));

  // An instance whose store is terminated shows no store sections.
  ins_.ctlHdl = nullptr;
  r = Report(7, 21, &ins_, &ses_, nullptr, 0);
  EXPECT_FALSE(has(r, "MDS Instance"));
  EXPECT_FALSE(has(r, "MDS Session"));
  EXPECT_TRUE(has(r, "  MSES Uri: wqlmds:ctn1\n"));

  // The column ordinal, and an empty session option string.
  ses_.uri[0] = '\0';
  r = Report(12, 70, nullptr, &ses_, nullptr, kDiagColumnGiven | 0x805);
  EXPECT_TRUE(has(r, "   VColOrd: 5\n"));
  EXPECT_TRUE(has(r, "  MSES Uri: (null)\n"));
}

TEST_F(DiagReportTest, ClassLevelIdsAndUnknownIdsAreNamed) {
  std::string r = Report(-2, 3, &ins_, nullptr, nullptr, 0);
  EXPECT_NE(r.find("  JmrClass: MDSContainer-Class\n Operation: MADM_Describe\n"),
            std::string::npos);
  r = Report(-14, 4, &ins_, nullptr, nullptr, 0);
  EXPECT_NE(r.find("  JmrClass: MDSTableList\n Operation: MADM_List\n"), std::string::npos);
  r = Report(99, 85, &ins_, nullptr, nullptr, 0);
  EXPECT_NE(r.find("  JmrClass: (null)\n Operation: (null)\n"), std::string::npos);
  r = Report(1, 55, &ins_, nullptr, nullptr, 0);
  EXPECT_NE(r.find(" Operation: Spare\n"), std::string::npos);
  r = Report(1, 26, &ins_, nullptr, nullptr, 0);
  EXPECT_NE(r.find(" Operation: MSES_Rsv\n"), std::string::npos);
}

TEST_F(DiagReportTest, ConversionFailuresDumpTheRequestAndItsBuffers) {
  char16_t utf16[3000] = {u'A', u'B'};
  rt_.utf16Work = utf16;
  rt_.utf16WorkUnits = 3000;
  const char source[] = "in\xFF";
  char target[20] = "out";
  rt_.cvt.FMTID = 0x065D0894;
  rt_.cvt.pSource = source;
  rt_.cvt.SourceLen = 3;
  rt_.cvt.pTarget = target;
  rt_.cvt.TargetCap = 20;
  std::string r = Report(12, 80, &ins_, nullptr, &rt_, kDiagRowTableBlock | kDiagConversions);
  EXPECT_NE(r.find("  ICU_CVT:\n00000000  94085D06 00000000  "), std::string::npos) << r;
  // 4,002 bytes of the UTF-16 buffer: the last line holds two bytes.
  EXPECT_NE(r.find("  ICU_BUF16:\n00000000  41004200 00000000  00000000 00000000  A.B.............\n"
                   "00000010  00000000 00000000  00000000 00000000  ................\n"
                   "00000F90  (same as above)"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("00000FA0  0000       "), std::string::npos) << r;
  EXPECT_NE(r.find("  VCOL_INPUT:\n00000000  696EFF"), std::string::npos);
  EXPECT_EQ(r.find("VCOL_OUTPUT"), std::string::npos);

  r = Report(12, 81, &ins_, nullptr, &rt_, kDiagRowTableBlock | kDiagConversions);
  EXPECT_NE(r.find("  VCOL_OUTPUT:\n00000000  6F757400 00000000  00000000 00000000  "
                   "out.............\n00000010  00000000"),
            std::string::npos)
      << r;
  r = Report(12, 81, &ins_, nullptr, &rt_, kDiagRowTableBlock);
  EXPECT_EQ(r.find("ICU_CVT"), std::string::npos);
}

}  // namespace
}  // namespace jmr
