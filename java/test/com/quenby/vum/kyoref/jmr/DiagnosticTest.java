package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.RaiserTest.utf8;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.DIAG_FURTHER;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.DIAG_INSTANCE;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.DIAG_INSTANCE_SESSION;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.DIAG_NONE;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.DIAG_SESSION;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The diagnostic object and the "JMR Diagnostic" report of each kind of
 * block, over a chain of bridge blocks with crafted store handles.
 */
public class DiagnosticTest {
  static final int QUERY = 0x20000;
  static final int STATEMENT = 0x40000;
  static final int ROW_TABLE = 0x80000;
  static final int COLUMN_GIVEN = 0x10000000;

  private MDSInstance owner;
  private final Object related = new Object();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void chain() {
    owner = new MDSInstance();
  }

  @After
  public void nothingHeld() {
    BridgeTestNatives.clearFaults();
    assertEquals(0, BridgeTestNatives.endChain());
    assertEquals(0, BridgeTestNatives.liveBlocks());
    assertEquals(0, BridgeTestNatives.globalRefs());
    for (int tokClass = 1; tokClass <= 7; tokClass++) {
      assertEquals("tokens of class " + tokClass, 0, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  /** The report with what changes from run to run masked: references, time, tokens. */
  static String masked(String report) {
    return report
        .replaceAll("(jMinsInst|jRelObj): 0x[0-9A-F]{16}", "$1: 0x<ref>")
        .replaceAll("DTG: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\(UTC\\)", "DTG: <now> (UTC)")
        .replaceAll("(MINS|MSES|MQRY|MSTM) Token: 0x[0-9A-F]{8}", "$1 Token: 0x<token>");
  }

  private MDSDiagnostic diagnose(int classId, int operation, int blocks, int flags) {
    return BridgeTestNatives.diagnose(owner, related, classId, operation, blocks, flags, 319, 0,
        -30993, utf8("MDS_RET_SESQRYNOPN(319)  Query not open"), null, utf8("BDB text"), true);
  }

  private static final String HEAD =
      "JMR Diagnostic\n"
      + " jMinsInst: 0x<ref>\n"
      + "   jRelObj: 0x<ref>\n"
      + "       DTG: <now> (UTC)\n";

  private static final String RECORD =
      "     RCode: 0x0000013F(319)\n"
      + "    MdsTxt: MDS_RET_SESQRYNOPN(319)  Query not open\n"
      + "     WCode: 0x00000000(0)\n"
      + "    MdsWrn: (null)\n"
      + "     ICode: 0xFFFF86EF(-30993)\n"
      + "    IntTxt: BDB text\n"
      + " SmtField1: 11\n"
      + " SmtField2: 0\n"
      + " QryField1: 0\n"
      + " QryField2: -4\n"
      + "    DscDur: 3000000000\n"
      + "    OprCnt: 5\n"
      + "    OprDur: 0\n"
      + "    DscRet: 0\n";

  private static final String INSTANCE =
      "\n   MDS Instance\n"
      + "      Name: store1\n"
      + "     Owner: owner1\n"
      + "      MLoc: /tmp/kyo/store1/\n"
      + "      DLoc: (null)\n";

  private static final String SESSION =
      "\n   MDS Session\n"
      + "   CtnName: ctn1\n"
      + "      CLoc: /tmp/kyo/ctn1/\n";

  private static final String HANDLE =
      "     RowId: 0102030405060708090A0B0C0D000000\n"
      + "  RowCount: +1,234,567\n"
      + " TotRBytes: +4,096\n"
      + " TotIBytes: +2,048\n"
      + " TotZBytes: 0\n"
      + "   IBufCur: 64\n"
      + "   ZBufCur: 0\n"
      + "\n   MDS STBL DESC\n"
      + "    RowLoc: r0001.dat\n"
      + "    ImgLoc: k0001.idx\n";

  private static final String STORE_TABLE =
      "\n   MDS RRS TBL\n"
      + "  FlowMode: 0x30000000\n"
      + "   MDS Cid: SCH\n"
      + "   MDS Tbl: TBL\n"
      + "   EDS Cid: ESCH\n"
      + "   EDS Tbl: ETBL\n";

  private static String rowTable(int type) {
    return "\n   JMR RTB\n"
        + "      Type: " + type + "\n"
        + "    CntIfn: 0\n"
        + "  ExecSOpr: 1\n"
        + "  ExecTOpr: 0\n"
        + "   OprJava: 0\n"
        + "   TotJava: 0\n";
  }

  private static final String END = "\nJMR End of Diagnostic Report\n";

  @Test
  public void eachKindOfBlockReportsAsItsGoldenText() {
    assertEquals(0, BridgeTestNatives.craftChain(owner, 1));
    String tokens = "MINS Token: 0x<token>\nMSES Token: 0x<token>\n  MSES Uri: wqlmds:ctn1\n";
    Object[][] cases = {
        // class, operation, blocks, flags, expected report
        {1, 10, DIAG_INSTANCE, 0,
            HEAD + "  JmrClass: MDSInstance\n Operation: MINS_Initialize\n   VColOrd: 0\n" + RECORD
                + "MINS Token: 0x<token>\n" + INSTANCE + END},
        {7, 23, DIAG_SESSION, 0,
            HEAD + "  JmrClass: MDSSession\n Operation: MSES_CommitTxn\n   VColOrd: 0\n" + RECORD
                + tokens + INSTANCE + SESSION + END},
        {9, 44, DIAG_FURTHER, QUERY,
            HEAD + "  JmrClass: MDSQuery\n Operation: MQRY_Fetch\n   VColOrd: 0\n" + RECORD
                + tokens + "MQRY Token: 0x<token>\n" + rowTable(1) + INSTANCE + SESSION
                + "\n   MDS STBL Query\n" + HANDLE + STORE_TABLE + END},
        {12, 70, DIAG_FURTHER, ROW_TABLE | COLUMN_GIVEN | 3,
            HEAD + "  JmrClass: MDSRTbl\n Operation: MCVT_ToJDec\n   VColOrd: 3\n" + RECORD
                + tokens + "MQRY Token: 0x<token>\n" + rowTable(1) + INSTANCE + SESSION
                + "\n   MDS STBL Query\n" + HANDLE + STORE_TABLE + END},
        {-2, 3, DIAG_NONE, 0,
            HEAD + "  JmrClass: MDSContainer-Class\n Operation: MADM_Describe\n   VColOrd: 0\n"
                + RECORD + END},
    };
    for (Object[] c : cases) {
      owner.feJMRDiag = null;
      MDSDiagnostic d = diagnose((Integer) c[0], (Integer) c[1], (Integer) c[2], (Integer) c[3]);
      assertNotNull(d);
      assertEquals("class " + c[0], c[4], masked(owner.feJMRDiag));
    }
  }

  @Test
  public void aStatementsRowTableLeadsToTheStatement() {
    assertEquals(0, BridgeTestNatives.craftChain(owner, 3));
    BridgeTestNatives.diagnose(owner, related, 8, 33, DIAG_FURTHER, ROW_TABLE, 451, 0, 0,
        utf8("dup"), null, null, true);
    String r = masked(owner.feJMRDiag);
    assertTrue(r, r.contains("  JmrClass: MDSStatement\n Operation: MSTM_ExecIns\n"));
    assertTrue(r, r.contains("MSTM Token: 0x<token>\n" + rowTable(3)));
    assertTrue(r, r.contains("\n   MDS STBL Stmt\n" + HANDLE));
  }

  @Test
  public void classAndOperationNamesOfTheParts() {
    assertEquals(0, BridgeTestNatives.craftChain(owner, 1));
    Object[][] cases = {
        {9, 44, "MDSQuery", "MQRY_Fetch"},
        {-2, 3, "MDSContainer-Class", "MADM_Describe"},
        {-14, 4, "MDSTableList", "MADM_List"},
        {13, 81, "MDSRPrm", "MCVT_ToEStr"},
        {11, 60, "MDSBlob", "MLOB_BlobCtl"},
        {-9, 47, "MDS-Rsv-Class", "MQRY_Rsv"},
    };
    for (Object[] c : cases) {
      diagnose((Integer) c[0], (Integer) c[1], DIAG_INSTANCE_SESSION, 0);
      assertTrue(owner.feJMRDiag.contains(
          "  JmrClass: " + c[2] + "\n Operation: " + c[3] + "\n"));
    }
  }

  @Test
  public void theObjectHoldsTheCodesAndTextsThatAreSet() {
    MDSDiagnostic d = BridgeTestNatives.diagnose(owner, related, 9, 44, DIAG_NONE, 0, 213, 0, 0,
        utf8("x"), null, null, true);
    assertSame(owner, d.owner);
    assertSame(related, d.related);
    assertEquals(9, d.jmrId);
    assertEquals(44, d.mdsOper);
    assertEquals(0, d.vcolOrd);
    assertEquals(213, d.mdsRCode);
    assertEquals(0, d.mdsWCode);
    assertEquals(0, d.mdsICode);
    assertEquals("x", d.mdsTxt);
    assertNull(d.mdsWrn);
    assertNull(d.ssmTxt);

    byte[] euro = utf8("\u20ac");
    d = BridgeTestNatives.diagnose(owner, related, 12, 80, DIAG_NONE, COLUMN_GIVEN | 0x7FF, 1, 3,
        -7, new byte[] {'a', euro[0], euro[1]}, utf8("warned"), utf8("icu"), false);
    assertEquals(0x7FF, d.vcolOrd);
    assertEquals(1, d.mdsRCode);
    assertEquals(3, d.mdsWCode);
    assertEquals(-7, d.mdsICode);
    assertEquals("a", d.mdsTxt);
    assertEquals("warned", d.mdsWrn);
    assertEquals("icu", d.ssmTxt);
  }

  @Test
  public void anObjectWithoutReportLeavesFeJmrDiagAlone() {
    owner.feJMRDiag = "before";
    assertNotNull(BridgeTestNatives.diagnose(owner, related, 12, 70, DIAG_NONE, 0, 1, 3, 0,
        utf8("w"), null, null, false));
    assertEquals("before", owner.feJMRDiag);
  }

  @Test
  public void aReportBufferThatCannotBeHadThrowsItsOutOfMemoryError() {
    BridgeTestNatives.armBlockFaults(1, 1);
    try {
      diagnose(1, 10, DIAG_NONE, 0);
      fail("no OutOfMemoryError");
    } catch (OutOfMemoryError e) {
      assertEquals("JMR - Fatal Error; cannot acquire Diag Report size=65536", e.getMessage());
    }
    assertNull(owner.feJMRDiag);
  }

  @Test
  public void aConversionFailureDumpsTheRowTablesRequest() {
    assertEquals(0, BridgeTestNatives.craftChain(owner, 1));
    MDSDiagnostic d = BridgeTestNatives.diagnose(owner, related, 12, 81, DIAG_FURTHER,
        ROW_TABLE | 0x200000, 74, 0, 0, utf8("cvt"), null, null, true);
    assertNotNull(d);
    assertTrue(owner.feJMRDiag.contains("  ICU_CVT:\n00000000  00000000 00000000  "));
    assertTrue(owner.feJMRDiag.contains("  ICU_BUF16:\n  VCOL_OUTPUT:\n"));
    assertTrue(owner.feJMRDiag.endsWith(END));
  }
}
