package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.FIXED;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.UPDATABLE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.fill;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.id;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The query and statement natives on answers the store and the JNI
 * services give only through the test library's seams: a fetch that
 * delivers its row with a warning, and the services refusing the acquire's
 * result fields.
 */
public class QueryStatementSeamTest {
  private static final int MDS_QUERY_CLASS = 14;
  private static final int MDS_STATEMENT_CLASS = 13;
  private static final int SPI_JSEC_BAD = 80;
  private static final int WARN_SDTRUNC = 3;
  private final DataTestSupport d = new DataTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("FIXED", FIXED);
    MDSStatement s = d.statement(OPER_INSERT);
    for (int id = 1; id <= 3; id++) {
      fill(s.stmRTbl, id);
      s.execStm(s.stmDsc);
    }
    s.relStm(s.stmDsc, 0);
  }

  @After
  public void nothingHeld() throws Exception {
    d.close();
  }

  @Test
  public void aFetchWarningReturnsTheRowAndLeavesADiagnosticWithoutAnException()
      throws Exception {
    for (int options : new int[] {0, UPDATABLE}) {
      MDSQuery q = d.query(options);
      q.openQry(q.qryDsc);
      assertEquals(1, id(q.fetchQry(q.qryDsc)));
      assertNull(q.mdsDiag);

      assertTrue(BridgeTestNatives.warnOnFetch(q.qryDsc, WARN_SDTRUNC));
      MDSRTbl rt = q.fetchQry(q.qryDsc);
      assertSame("options " + options, q.qryRTbl, rt);
      assertTrue(rt.hasRow);
      assertEquals(2, id(rt));
      assertEquals(2, q.rowCount);
      MDSDiagnostic diag = q.mdsDiag;
      assertNotNull("options " + options, diag);
      assertEquals(1, diag.mdsRCode);
      assertEquals(WARN_SDTRUNC, diag.mdsWCode);
      assertEquals(44, diag.mdsOper);
      assertSame(q, diag.related);

      // The next clean fetch clears it; end of data stays null without one.
      BridgeTestNatives.warnOnFetch(q.qryDsc, 0);
      assertEquals(3, id(q.fetchQry(q.qryDsc)));
      assertNull(q.mdsDiag);
      assertNull(q.fetchQry(q.qryDsc));
      assertFalse(q.qryRTbl.hasRow);
      assertNull(q.mdsDiag);
      q.closeQry(q.qryDsc);
      q.relQry(q.qryDsc, 0);
    }
  }

  /** {class, field, code, text} of a refused write of an acquire's result field. */
  private static final Object[][] FIELD_REFUSALS = {
      {MDS_QUERY_CLASS, 8, SPI_JSEC_BAD, "JMR - MQRY iId PutJMR - Query JavaSec Invalid"},
      {MDS_QUERY_CLASS, 9, SPI_JSEC_BAD, "JMR - MQRY tId PutJMR - Query JavaSec Invalid"},
      {MDS_QUERY_CLASS, 7, SPI_JSEC_BAD, "JMR - MQRY qryRTbl PutJMR - Query JavaSec Invalid"},
      {MDS_QUERY_CLASS, 9, 10, "JMR - MQRY tId Put"},
      {MDS_STATEMENT_CLASS, 8, SPI_JSEC_BAD, "JMR - JavaSec Invalid"},
      {MDS_STATEMENT_CLASS, 4, SPI_JSEC_BAD, "JMR - JavaSec Invalid"},
      {MDS_STATEMENT_CLASS, 9, 10, "JMR - MSTM tId Put"},
      {MDS_STATEMENT_CLASS, 4, 10, "JMR - MSTM stmRTbl Put"},
  };

  @Test
  public void aRefusedResultFieldEndsTheAcquireWithItsTextAndNothingLeft() throws Exception {
    long blocks = BridgeTestNatives.liveBlocks();
    long refs = BridgeTestNatives.globalRefs();
    for (Object[] c : FIELD_REFUSALS) {
      int cls = (Integer) c[0];
      String label = "class " + cls + " field " + c[1] + " code " + c[2];
      BridgeTestNatives.failFieldWrites(cls, (Integer) c[1], (Integer) c[2]);
      Throwable t;
      if (cls == MDS_QUERY_CLASS) {
        MDSQuery q = new MDSQuery(d.session, (short) 1);
        t = thrown(() -> q.acqQry(d.sesToken, (short) 1, d.ref, 0));
      } else {
        MDSStatement s = new MDSStatement(d.session, (short) 1);
        t = thrown(() -> s.acqStm(d.sesToken, (short) 1, d.ref, 0));
      }
      BridgeTestNatives.failFieldWrites(-1, 0, 0);
      assertSame(label, IllegalArgumentException.class, t.getClass());
      assertEquals(label, c[3], t.getMessage());
      assertEquals(label, blocks, BridgeTestNatives.liveBlocks());
      assertEquals(label, refs, BridgeTestNatives.globalRefs());
      for (int tokClass = 3; tokClass <= 5; tokClass++) {
        assertEquals(label, 0, BridgeTestNatives.tokensInUse(tokClass));
      }
    }
    // The store's handles went back too: all 32 of each can still be had.
    for (int i = 0; i < 32; i++) {
      MDSQuery q = new MDSQuery(d.session, (short) i);
      q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, 0);
      MDSStatement s = new MDSStatement(d.session, (short) i);
      s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, 0);
    }
  }
}
