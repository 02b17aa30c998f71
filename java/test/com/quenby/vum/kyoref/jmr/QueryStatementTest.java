package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.FIXED;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_DELETE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_UPDATE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.UPDATABLE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.fill;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.id;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.image;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.INVALID_TOKEN;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * MDSQuery and MDSStatement on a real store: rows written through vBuf by
 * statements and read back by queries byte for byte, the cursor's update
 * and delete, the row counts, the refusals before the store is called, the
 * store's failures as raised, and the end of a session with them open.
 */
public class QueryStatementTest {
  private static final int DEFAULT_LOCK_WAIT = 10_000_000;
  private final DataTestSupport d = new DataTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("FIXED", FIXED);
  }

  @After
  public void nothingHeld() throws Exception {
    d.close();
  }

  /** Every row of the table by a new read-only query: key to row image. */
  private Map<Integer, byte[]> scan() throws Exception {
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    Map<Integer, byte[]> rows = new LinkedHashMap<>();
    MDSRTbl rt;
    int fetched = 0;
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      assertTrue("no end of data", ++fetched < 100);
      assertSame(q.qryRTbl, rt);
      assertTrue(rt.hasRow);
      rows.put(id(rt), image(rt));
    }
    assertFalse(q.qryRTbl.hasRow);
    assertEquals(rows.size(), q.rowCount);
    assertNull(q.mdsDiag);
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    return rows;
  }

  /** The image `fill` makes for `id`. */
  private byte[] expected(MDSRTbl like, int id) {
    fill(like, id);
    return image(like);
  }

  private void insert(MDSStatement s, int... ids) throws Exception {
    for (int id : ids) {
      fill(s.stmRTbl, id);
      int before = s.rowCount;
      s.execStm(s.stmDsc);
      assertEquals(before + 1, s.rowCount);
      assertNull(s.mdsDiag);
      assertFalse(s.stmRTbl.hasRow);
    }
  }

  /**
   * The debug bits of MINS, MSES, MQRY, MSTM and RTBL break on initialize,
   * session open, the acquires and generate only: never on the natives
   * that use a query, statement or row table afterwards or end it.
   */
  @Test
  public void theDebugBitsBreakOnTheirAreasFirstNativeOnly() throws Exception {
    java.nio.file.Path at = d.location;
    d.ins.terminate(d.insToken);
    MDSInstance ins = StoreTestSupport.instance(1);
    ins.dbgJmrJni = 0x1 | 0x40 | 0x80 | 0x100 | 0x200;
    d.ins = ins;
    BridgeTestNatives.countBreaks(true);
    try {
      Object[][] steps = {
          {"initialize", 1, (StoreTestSupport.ThrowingRunnable) () -> {
            d.insToken = ins.initialize(StoreTestSupport.openUri("prv", at, ""), 0x08000000);
            d.ref = AdminTestSupport.ref(ins, "S", "FIXED", 1);
          }},
          {"session open", 1, (StoreTestSupport.ThrowingRunnable) () -> {
            d.session = new MDSSession(ins, (short) 1);
            d.sesToken = d.session.open(d.insToken, "wqlmds:C;");
          }},
          {"statement acquire, adapt, execute, release", 1, (StoreTestSupport.ThrowingRunnable) () -> {
            MDSStatement s = d.statement(OPER_INSERT);
            insert(s, 1, 2);
            s.relStm(s.stmDsc, 0);
          }},
          {"query acquire, adapt, open, fetch, close, release", 1, (StoreTestSupport.ThrowingRunnable) () -> {
            MDSQuery q = d.query(0);
            q.openQry(q.qryDsc);
            while (q.fetchQry(q.qryDsc) != null) {
              assertTrue(q.rowCount <= 2);
            }
            q.closeQry(q.qryDsc);
            q.relQry(q.qryDsc, 0);
          }},
          {"generate, reset, remove", 1, (StoreTestSupport.ThrowingRunnable) () -> {
            MDSRTbl generated = ins.generate(d.insToken, d.ref, "UTF-8");
            generated.reset(generated.ntvDsc);
            generated.remove(generated.ntvDsc);
          }},
          {"session terminate, instance terminate", 0, (StoreTestSupport.ThrowingRunnable) () -> {
            d.session.terminate(d.sesToken);
            ins.terminate(d.insToken);
            d.ins = null;
          }},
      };
      for (Object[] step : steps) {
        ((StoreTestSupport.ThrowingRunnable) step[2]).run();
        assertEquals((String) step[0], (long) (Integer) step[1], BridgeTestNatives.countBreaks(true));
      }
    } finally {
      BridgeTestNatives.countBreaks(false);
    }
  }

  /**
   * A statement's acquire hands the store option bit 0x1 alone: a table
   * without LOB columns is acquired whatever else the word holds (the
   * store's tie takes 0x40000000 for "the table must have LOB columns").
   */
  @Test
  public void aStatementsAcquireTakesOnlyBit0x1OfItsOptions() throws Exception {
    for (int options : new int[] {0x40000000, 0x40000000 | 0x1}) {
      MDSStatement s = new MDSStatement(d.session, (short) 1);
      s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, options);
      assertNull(s.mdsDiag);
      s.relStm(s.stmDsc, 0);
    }
  }

  @Test
  public void rowsWrittenByStatementsAndQueriesReadBackByteForByte() throws Exception {
    MDSStatement ins = d.statement(OPER_INSERT);
    assertEquals(d.ctnNumber, ins.iId);
    assertEquals(d.tableId, ins.tId);
    assertEquals(3, ins.stmRTbl.type);
    insert(ins, 1, 2, 3, 4);
    MDSRTbl scratch = d.statement(OPER_INSERT).stmRTbl;

    Map<Integer, byte[]> rows = scan();
    assertEquals(List.of(1, 2, 3, 4), new ArrayList<>(rows.keySet()));
    for (int id : rows.keySet()) {
      assertArrayEquals("row " + id, expected(scratch, id), rows.get(id));
    }

    // At the cursor of an updatable query: row 1 rewritten as 11's columns
    // (key kept), row 2 deleted.
    MDSQuery u = d.query(UPDATABLE);
    assertEquals(2, u.qryRTbl.type);
    assertEquals(d.ctnNumber, u.iId);
    assertEquals(d.tableId, u.tId);
    u.openQry(u.qryDsc);
    assertEquals(0, u.rowCount);
    assertSame(u.qryRTbl, u.fetchQry(u.qryDsc));
    fill(u.qryRTbl, 11);
    row(u.qryRTbl).putInt(u.qryRTbl.vcolSet[0].valOff, 1);
    byte[] rewritten = image(u.qryRTbl);
    u.updateQry(u.qryDsc);
    assertNull(u.mdsDiag);
    assertEquals(2, id(u.fetchQry(u.qryDsc)));
    u.deleteQry(u.qryDsc);
    assertNull(u.mdsDiag);
    assertEquals(2, u.rowCount);
    u.closeQry(u.qryDsc);
    u.relQry(u.qryDsc, 0);

    // By key through statements: row 3 as 13's columns, row 4 deleted.
    MDSStatement upd = d.statement(OPER_UPDATE);
    fill(upd.stmRTbl, 13);
    row(upd.stmRTbl).putInt(upd.stmRTbl.vcolSet[0].valOff, 3);
    byte[] updated3 = image(upd.stmRTbl);
    upd.execStm(upd.stmDsc);
    assertEquals(1, upd.rowCount);
    MDSStatement del = d.statement(OPER_DELETE);
    fill(del.stmRTbl, 4);
    del.execStm(del.stmDsc);
    assertEquals(1, del.rowCount);

    rows = scan();
    assertEquals(List.of(1, 3), new ArrayList<>(rows.keySet()));
    assertArrayEquals(rewritten, rows.get(1));
    assertArrayEquals(updated3, rows.get(3));
  }

  @Test
  public void anUpdateOrDeleteOfAMissingKeyReturnsNormallyWithTheRowCountUnchanged()
      throws Exception {
    insert(d.statement(OPER_INSERT), 1);
    for (int oper : new int[] {OPER_UPDATE, OPER_DELETE}) {
      MDSStatement s = d.statement(oper);
      fill(s.stmRTbl, 1);
      s.execStm(s.stmDsc);
      int count = s.rowCount;
      fill(s.stmRTbl, 99);
      s.execStm(s.stmDsc);
      assertEquals("oper " + oper, count, s.rowCount);
      assertNull(s.mdsDiag);
      if (oper == OPER_UPDATE) {
        assertEquals(List.of(1), new ArrayList<>(scan().keySet()));
      }
    }
    assertTrue(scan().isEmpty());
  }

  @Test
  public void aDuplicateKeyRaisesTheMdsExceptionWithNothingStored() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    insert(s, 5);
    byte[] stored = image(s.stmRTbl);
    fill(s.stmRTbl, 5);
    row(s.stmRTbl).putLong(s.stmRTbl.vcolSet[2].valOff, -1L);
    Throwable t = thrown(() -> s.execStm(s.stmDsc));
    assertSame(MDSException.class, t.getClass());
    int rc = ((MDSException) t).mdsRCode;
    assertTrue("rc " + rc, rc == 451 || rc == 452);
    assertNotNull(s.mdsDiag);
    assertEquals(33, s.mdsDiag.mdsOper);  // MSTM_ExecIns
    Map<Integer, byte[]> rows = scan();
    assertEquals(1, rows.size());
    assertArrayEquals(stored, rows.get(5));
  }

  @Test
  public void aLockConflictIsAFailureWithItsWarningKept() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    insert(s, 1);
    MDSQuery q = d.query(UPDATABLE);
    q.openQry(q.qryDsc);
    for (int kind : new int[] {BridgeTestNatives.FAULT_RECORD_NOT_GRANTED,
        BridgeTestNatives.FAULT_RECORD_DEADLOCK}) {
      fill(s.stmRTbl, 2);
      BridgeTestNatives.armStoreFaults(kind, 1, 0);
      Throwable t = thrown(() -> s.execStm(s.stmDsc));
      Throwable f = thrown(() -> q.fetchQry(q.qryDsc));
      BridgeTestNatives.clearFaults();
      assertSame(MDSException.class, t.getClass());
      assertEquals("kind " + kind, 480, ((MDSException) t).mdsWCode);
      assertEquals(480, s.mdsDiag.mdsWCode);
      assertSame(MDSException.class, f.getClass());
      assertEquals("kind " + kind, 480, ((MDSException) f).mdsWCode);
      assertFalse(q.qryRTbl.hasRow);
    }
    // Released open, the failed query aborts its unit of work and says so.
    assertRolledBack(q, thrown(() -> q.relQry(q.qryDsc, 0)));
    expectInvalid(() -> q.openQry(q.qryDsc));
    assertEquals(List.of(1), new ArrayList<>(scan().keySet()));
  }

  private static final String ROLLED_BACK =
      "MDS_RET_SSM_TXNABT(1018)  ENV txn_ABT (query failed, its unit of work rolled back)";

  /** The answer of a close or release that aborted the failed query's unit of work. */
  private static void assertRolledBack(MDSQuery q, Throwable t) {
    assertSame(String.valueOf(t), MDSException.class, t.getClass());
    assertEquals(1018, ((MDSException) t).mdsRCode);
    assertEquals(ROLLED_BACK, ((MDSException) t).mdsTxt);
    assertEquals(ROLLED_BACK, t.getMessage());
    assertNotNull(q.mdsDiag);
    assertEquals(1018, q.mdsDiag.mdsRCode);
  }

  /**
   * An updatable query without a unit of work of the caller's runs in one
   * of its own, which its close (or its release while open) commits, or
   * aborts when a fetch, update or delete of it failed: then the update
   * before the failure and a statement's insert meanwhile, which answered
   * normally, are undone too, and the close or release raises 1018 with its
   * text and diagnostic.
   */
  @Test
  public void aFailedQuerysOwnUnitIsRolledBackAndItsCloseSaysSo() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    insert(s, 1, 2);
    byte[] stored1 = expected(s.stmRTbl, 1);
    Object[][] cases = {
        // the update after the first one fails, the query is released open
        {false, false}, {true, false}, {false, true}, {true, true}};
    for (Object[] c : cases) {
      boolean fail = (Boolean) c[0];
      boolean releasedOpen = (Boolean) c[1];
      String what = (fail ? "failed" : "no failure") + (releasedOpen ? ", released open" : "");
      MDSQuery q = d.query(UPDATABLE);
      q.openQry(q.qryDsc);
      assertEquals(1, id(q.fetchQry(q.qryDsc)));
      fill(q.qryRTbl, 21);
      row(q.qryRTbl).putInt(q.qryRTbl.vcolSet[0].valOff, 1);
      byte[] changed = image(q.qryRTbl);
      q.updateQry(q.qryDsc);
      insert(s, 3);
      if (fail) {
        assertEquals(2, id(q.fetchQry(q.qryDsc)));
        fill(q.qryRTbl, 22);
        row(q.qryRTbl).putInt(q.qryRTbl.vcolSet[0].valOff, 2);
        BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_RECORD_DEADLOCK, 1, 0);
        Throwable failed = thrown(() -> q.updateQry(q.qryDsc));
        BridgeTestNatives.clearFaults();
        assertSame(what, MDSException.class, failed.getClass());
      }
      StoreTestSupport.ThrowingRunnable leave = releasedOpen
          ? () -> q.relQry(q.qryDsc, 0) : () -> q.closeQry(q.qryDsc);
      if (fail) {
        assertRolledBack(q, thrown(leave));
      } else {
        leave.run();
        assertNull(what, q.mdsDiag);
      }
      if (!releasedOpen) {
        q.relQry(q.qryDsc, 0);
      }
      Map<Integer, byte[]> rows = scan();
      assertEquals(what, fail ? List.of(1, 2) : List.of(1, 2, 3), new ArrayList<>(rows.keySet()));
      assertArrayEquals(what, fail ? stored1 : changed, rows.get(1));
      assertArrayEquals(what, expected(s.stmRTbl, 2), rows.get(2));
      // Rows 1 and 2 as they were stored, for the next case.
      MDSStatement back = d.statement(OPER_UPDATE);
      fill(back.stmRTbl, 1);
      back.execStm(back.stmDsc);
      back.relStm(back.stmDsc, 0);
      MDSStatement del = d.statement(OPER_DELETE);
      fill(del.stmRTbl, 3);
      del.execStm(del.stmDsc);
      del.relStm(del.stmDsc, 0);
    }
  }

  @Test
  public void aRowHeldByAnotherSessionIsALockConflict() throws Exception {
    // The store again, its lock waits cut short (environments take the
    // limit when they open).
    d.close();
    BridgeTestNatives.setLockWaitLimit(200_000);
    try {
      d.openTable("FIXED", FIXED);
    } finally {
      BridgeTestNatives.setLockWaitLimit(DEFAULT_LOCK_WAIT);
    }
    insert(d.statement(OPER_INSERT), 1);
    MDSSession other = new MDSSession(d.ins, (short) 2);
    int otherToken = other.open(d.insToken, "wqlmds:C;");
    MDSStatement holder = new MDSStatement(other, (short) 1);
    holder.stmDsc = holder.acqStm(otherToken, (short) 1, d.ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(holder.stmRTbl);
    u.grpVal = DataTestSupport.USE_MDS_TARGET;
    u.mdsTarOpr = OPER_UPDATE;
    holder.stmRTbl.adapt(holder.stmDsc, holder.stmRTbl.ntvDsc, u, DataTestSupport.TARGET);
    other.beginTxn(otherToken, 0);
    fill(holder.stmRTbl, 1);
    row(holder.stmRTbl).putLong(holder.stmRTbl.vcolSet[2].valOff, 77L);
    holder.execStm(holder.stmDsc);

    MDSStatement s = d.statement(OPER_UPDATE);
    fill(s.stmRTbl, 1);
    Throwable t = thrown(() -> s.execStm(s.stmDsc));
    assertSame(MDSException.class, t.getClass());
    assertEquals(480, ((MDSException) t).mdsWCode);
    MDSQuery q = d.query(UPDATABLE);
    q.openQry(q.qryDsc);
    t = thrown(() -> q.fetchQry(q.qryDsc));
    assertEquals(480, ((MDSException) t).mdsWCode);
    assertFalse(q.qryRTbl.hasRow);
    assertRolledBack(q, thrown(() -> q.relQry(q.qryDsc, 0)));

    other.abortTxn(otherToken, 0);
    other.terminate(otherToken);
    MDSStatement ins2 = d.statement(OPER_INSERT);
    insert(ins2, 2);
    Map<Integer, byte[]> rows = scan();
    assertArrayEquals(expected(ins2.stmRTbl, 1), rows.get(1));
  }

  @Test
  public void theRefusalsBeforeTheStoreIsCalled() throws Exception {
    MDSQuery q = new MDSQuery(d.session, (short) 1);
    q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, 0);
    Throwable t = thrown(() -> q.openQry(q.qryDsc));
    assertSame(IllegalStateException.class, t.getClass());
    assertEquals("JMR - MQRY RTBL not prepared", t.getMessage());

    MDSStatement s = new MDSStatement(d.session, (short) 1);
    s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, 0);
    t = thrown(() -> s.execStm(s.stmDsc));
    assertSame(IllegalStateException.class, t.getClass());
    assertEquals("JMR - MSTM Exec = RTBL not Prepared", t.getMessage());

    // A query's row table is released with its query only.
    t = thrown(() -> q.qryRTbl.remove(q.qryRTbl.ntvDsc));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("RTBL not Type=NDSMust use owner relDescriptor", t.getMessage());
    assertNotNull(q.qryRTbl.vBuf);

    // A data-source version over a byte.
    MDSQuery v = new MDSQuery(d.session, (short) 2);
    t = thrown(() -> v.acqQry(d.sesToken, (short) 256, d.ref, 0));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MQRY dsVer invalid", t.getMessage());
    MDSStatement w = new MDSStatement(d.session, (short) 2);
    t = thrown(() -> w.acqStm(d.sesToken, (short) 256, d.ref, 0));
    assertEquals("JMR - MSTM dsVer invalid", t.getMessage());

    // Tokens of another class.
    for (Runnable r : new Runnable[] {
        () -> expectInvalid(() -> q.openQry(s.stmDsc)),
        () -> expectInvalid(() -> s.execStm(q.qryDsc)),
        () -> expectInvalid(() -> q.fetchQry(d.sesToken)),
    }) {
      r.run();
    }
    t = thrown(() -> new MDSQuery(d.session, (short) 3).acqQry(q.qryDsc, (short) 1, d.ref, 0));
    assertTrue(t.getMessage(), t.getMessage().startsWith("JMR - MQRY Illogic Invalid Session Token"));
    t = thrown(() -> new MDSStatement(d.session, (short) 3).acqStm(q.qryDsc, (short) 1, d.ref, 0));
    assertTrue(t.getMessage(), t.getMessage().startsWith("JMR - MSTM Illogic Invalid Session Token"));
  }

  private static void expectInvalid(StoreTestSupport.ThrowingRunnable body) {
    Throwable t = thrown(body);
    assertSame(IllegalArgumentException.class, t.getClass());
    assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
  }

  @Test
  public void anUpdateOnAReadOnlyQueryIsAStateFailure() throws Exception {
    insert(d.statement(OPER_INSERT), 1);
    MDSQuery q = d.query(0);
    assertEquals(1, q.qryRTbl.type);
    q.openQry(q.qryDsc);
    assertNotNull(q.fetchQry(q.qryDsc));
    for (StoreTestSupport.ThrowingRunnable body : new StoreTestSupport.ThrowingRunnable[] {
        () -> q.updateQry(q.qryDsc), () -> q.deleteQry(q.qryDsc)}) {
      Throwable t = thrown(body);
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals(320, ((MDSException) t.getCause()).mdsRCode);
      assertEquals(320, q.mdsDiag.mdsRCode);
    }
  }

  @Test
  public void theThirtyThirdAcquireIsAStateFailureWithNothingLeft() throws Exception {
    List<MDSQuery> queries = new ArrayList<>();
    List<MDSStatement> statements = new ArrayList<>();
    for (int i = 0; i < 32; i++) {
      MDSQuery q = new MDSQuery(d.session, (short) i);
      q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, 0);
      queries.add(q);
      MDSStatement s = new MDSStatement(d.session, (short) i);
      s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, 0);
      statements.add(s);
    }
    long blocks = BridgeTestNatives.liveBlocks();
    long refs = BridgeTestNatives.globalRefs();
    int qTokens = BridgeTestNatives.tokensInUse(3);
    int rTokens = BridgeTestNatives.tokensInUse(5);

    MDSQuery q = new MDSQuery(d.session, (short) 33);
    Throwable t = thrown(() -> q.acqQry(d.sesToken, (short) 1, d.ref, 0));
    assertSame(IllegalStateException.class, t.getClass());
    assertEquals(306, q.mdsDiag.mdsRCode);
    assertEquals(40, q.mdsDiag.mdsOper);
    MDSStatement s = new MDSStatement(d.session, (short) 33);
    t = thrown(() -> s.acqStm(d.sesToken, (short) 1, d.ref, 0));
    assertSame(IllegalStateException.class, t.getClass());
    assertEquals(305, s.mdsDiag.mdsRCode);
    assertEquals(30, s.mdsDiag.mdsOper);

    assertEquals(blocks, BridgeTestNatives.liveBlocks());
    assertEquals(refs, BridgeTestNatives.globalRefs());
    assertEquals(qTokens, BridgeTestNatives.tokensInUse(3));
    assertEquals(rTokens, BridgeTestNatives.tokensInUse(5));
    for (MDSQuery each : queries) {
      each.relQry(each.qryDsc, 0);
    }
    for (MDSStatement each : statements) {
      each.relStm(each.stmDsc, 0);
    }
    assertEquals(0, BridgeTestNatives.tokensInUse(3));
    assertEquals(0, BridgeTestNatives.tokensInUse(4));
    assertEquals(0, BridgeTestNatives.tokensInUse(5));
    // The releases gave the store's handles back too.
    MDSQuery again = new MDSQuery(d.session, (short) 1);
    again.qryDsc = again.acqQry(d.sesToken, (short) 1, d.ref, 0);
    again.relQry(again.qryDsc, 0);
    MDSStatement sAgain = new MDSStatement(d.session, (short) 1);
    sAgain.stmDsc = sAgain.acqStm(d.sesToken, (short) 1, d.ref, 0);
    sAgain.relStm(sAgain.stmDsc, 0);
  }

  @Test
  public void releasedTokensAreDeadAndTheirRowTablesHaveNoBuffers() throws Exception {
    MDSQuery q = d.query(UPDATABLE);
    MDSRTbl qrt = q.qryRTbl;
    q.relQry(q.qryDsc, 0);
    assertNull(q.mdsDiag);
    assertNull(qrt.vBuf);
    expectInvalid(() -> q.openQry(q.qryDsc));
    expectInvalid(() -> q.relQry(q.qryDsc, 0));
    expectInvalid(() -> qrt.reset(qrt.ntvDsc));

    MDSStatement s = d.statement(OPER_INSERT);
    MDSRTbl srt = s.stmRTbl;
    s.relStm(s.stmDsc, 0);
    assertNull(srt.vBuf);
    expectInvalid(() -> s.execStm(s.stmDsc));
    expectInvalid(() -> s.relStm(s.stmDsc, 0));
  }

  @Test
  public void aSessionsEndEndsItsQueriesAndStatements() throws Exception {
    insert(d.statement(OPER_INSERT), 1, 2);
    MDSQuery q = d.query(UPDATABLE);
    q.openQry(q.qryDsc);
    assertNotNull(q.fetchQry(q.qryDsc));
    MDSStatement s = d.statement(OPER_UPDATE);
    MDSRTbl qrt = q.qryRTbl;
    MDSRTbl srt = s.stmRTbl;

    d.session.terminate(d.sesToken);
    assertNull(qrt.vBuf);
    assertNull(srt.vBuf);
    expectInvalid(() -> q.fetchQry(q.qryDsc));
    expectInvalid(() -> q.closeQry(q.qryDsc));
    expectInvalid(() -> q.relQry(q.qryDsc, 0));
    expectInvalid(() -> s.execStm(s.stmDsc));
    expectInvalid(() -> s.relStm(s.stmDsc, 0));
    expectInvalid(() -> qrt.reset(qrt.ntvDsc));
    for (int tokClass = 2; tokClass <= 6; tokClass++) {
      assertEquals("class " + tokClass, 0, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  /** Waits until `ref` is cleared: Java dropped the object and the bridge keeps nothing of it. */
  private static void collected(String what, WeakReference<?> ref) throws InterruptedException {
    for (int i = 0; i < 500 && ref.get() != null; i++) {
      System.gc();
      Thread.sleep(10);
    }
    assertNull(what + " collected", ref.get());
  }

  @Test
  public void aStatementJavaDroppedIsCollectedAndItsTokenStillExecutesAndEnds() throws Exception {
    MDSStatement dropped = d.statement(OPER_INSERT);
    int token = dropped.stmDsc;
    MDSRTbl rt = dropped.stmRTbl;
    WeakReference<MDSStatement> gone = new WeakReference<>(dropped);
    dropped = null;
    collected("the statement", gone);

    // Through another object: the row goes in, the count has nobody to go to.
    MDSStatement other = new MDSStatement(d.session, (short) 1);
    fill(rt, 5);
    other.execStm(token);
    assertEquals(0, other.rowCount);
    assertNull(other.mdsDiag);
    other.relStm(token, 0);
    assertNull(rt.vBuf);
    assertEquals(List.of(5), new ArrayList<>(scan().keySet()));
  }

  @Test
  public void aFetchWhoseRowTableJavaDroppedIsRefusedNotTakenForTheEnd() throws Exception {
    insert(d.statement(OPER_INSERT), 1, 2);
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    WeakReference<MDSRTbl> gone = new WeakReference<>(q.qryRTbl);
    q.qryRTbl = null;
    collected("the row table", gone);

    Throwable e = thrown(() -> q.fetchQry(q.qryDsc));
    assertEquals(IllegalArgumentException.class, e.getClass());
    assertEquals("JMR - JavaSec Invalid", e.getMessage());
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    assertEquals(List.of(1, 2), new ArrayList<>(scan().keySet()));
  }
}
