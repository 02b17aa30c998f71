package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Each kind of native called many times in one JVM: a native that kept a
 * local reference per call, or a global one per object, shows here as the
 * JNI checker's capacity warning (ctest's failure pattern) or as bridge
 * counts and objects that never go. The number of calls per kind is
 * kyo.loop.calls and kyo.loop.acquires (the long run asks for 100,000).
 */
public class NativeLoopTest {
  private static final int CALLS = Integer.getInteger("kyo.loop.calls", 1000);
  /** Acquires cost the store a database open each; kyo.loop.acquires sets their count apart. */
  private static final int ACQUIRES = Integer.getInteger("kyo.loop.acquires", 150);
  private static final String[][] LOOP = {
      {"ID", "INTEGER", "0"}, {"CODE", "CHAR", "1"}, {"PIC", "BLOB", "1", "4096"},
  };
  private static final short CODE = 1;
  private static final byte[] PIECE = {1, 2, 3, 4, 5, 6, 7, 8};

  private final DataTestSupport d = new DataTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("LOOP", LOOP);
  }

  @After
  public void nothingHeld() throws Exception {
    d.close();
  }

  private static MDSBlob blob(MDSRTbl rt) {
    return (MDSBlob) rt.loblSet[0];
  }

  /** Rows 0 .. CALLS - 1, each with an 8-byte BLOB: execute and LOB writes. */
  private void insertAll() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSRTbl rt = s.stmRTbl;
    MDSBlob lob = blob(rt);
    MDSBlobWriteChnl ch = lob.wChnl;
    // Units of a thousand rows, so that the run measures the bridge rather
    // than one synchronous commit per row.
    for (int i = 0; i < CALLS; i++) {
      if (i % 1000 == 0) {
        d.session.beginTxn(d.sesToken, 0);
      }
      row(rt).putInt(rt.vcolSet[0].valOff, i);
      rt.replaceString(rt.ntvDsc, CODE, "c" + (i % 10));
      ch.resetLob(lob, lob.ntvDsc, ch.selChl);
      ch.wBuf.put(0, PIECE);
      assertEquals(PIECE.length, ch.writeLob(lob, lob.ntvDsc, PIECE.length, ch.selChl));
      ch.setLob(lob, lob.ntvDsc, ch.selChl);
      s.execStm(s.stmDsc);
      if (i % 1000 == 999 || i == CALLS - 1) {
        d.session.commitTxn(d.sesToken, 0);
      }
    }
    assertEquals(CALLS, s.rowCount);
    s.relStm(s.stmDsc, 0);
  }

  @Test
  public void executeFetchAccessorsAndLobsManyTimesOver() throws Exception {
    long refsBefore = BridgeTestNatives.globalRefs();
    insertAll();

    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    long sum = 0;
    int rows = 0;
    for (int call = 0; call < CALLS; call++) {
      MDSRTbl rt = q.fetchQry(q.qryDsc);
      assertNotNull("row " + call, rt);
      sum += row(rt).getInt(rt.vcolSet[0].valOff);
      assertEquals("c" + (call % 10), rt.returnString(rt.ntvDsc, CODE).trim());
      assertEquals(rt.vcolSet[CODE].valLen, rt.returnByteArray(rt.ntvDsc, CODE).length);
      MDSBlob lob = blob(rt);
      assertEquals(PIECE.length, lob.rChnl.readLob(lob, lob.ntvDsc, MDSBlob.READ_CHANNEL));
      assertEquals(-1, lob.rChnl.readLob(lob, lob.ntvDsc, MDSBlob.READ_CHANNEL));
      rows++;
    }
    assertNull(q.fetchQry(q.qryDsc));
    assertEquals((long) CALLS * (CALLS - 1) / 2, sum);
    assertEquals(CALLS, rows);
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    assertEquals(refsBefore, BridgeTestNatives.globalRefs());
  }

  @Test
  public void describeAndListManyTimesOver() throws Exception {
    for (int call = 0; call < CALLS; call++) {
      MDSTable t = MDSTable.describe(d.insToken, d.ref);
      assertEquals(LOOP.length, t.colSet.length);
      assertEquals(1, MDSContainerList.getList(d.insToken).size());
    }
  }

  /**
   * Queries and statements acquired and released, with their row tables:
   * afterwards the bridge holds no more global references than before, and
   * every released object can be collected.
   */
  @Test
  public void releasedQueriesAndStatementsLeaveNothingToKeepThemAlive() throws Exception {
    long refsBefore = BridgeTestNatives.globalRefs();
    List<WeakReference<Object>> released = new ArrayList<>();
    for (int call = 0; call < ACQUIRES; call++) {
      MDSQuery q = new MDSQuery(d.session, (short) 1);
      q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, 0);
      MDSStatement s = new MDSStatement(d.session, (short) 1);
      s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, 0);
      if (call % 10 == 0) {
        released.add(new WeakReference<>(q));
        released.add(new WeakReference<>(q.qryRTbl));
        released.add(new WeakReference<>(s));
        released.add(new WeakReference<>(s.stmRTbl));
      }
      q.relQry(q.qryDsc, 0);
      s.relStm(s.stmDsc, 0);
    }
    // Prepared and opened, with the row table's LOB objects.
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    released.add(new WeakReference<>(q));
    released.add(new WeakReference<>(blob(q.qryRTbl)));
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    q = null;
    assertEquals(refsBefore, BridgeTestNatives.globalRefs());
    for (int round = 0; round < 50 && !allCleared(released); round++) {
      System.gc();
      Thread.sleep(20);
    }
    for (int i = 0; i < released.size(); i++) {
      assertNull("released object " + i + " still reachable", released.get(i).get());
    }
  }

  private static boolean allCleared(List<WeakReference<Object>> refs) {
    for (WeakReference<Object> r : refs) {
      if (r.get() != null) {
        return false;
      }
    }
    return true;
  }
}
