package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.PROBE_SESSION;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertSessionDead;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.openUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The end of a block (an instance's or a session's terminate, discard)
 * while another thread is inside a native of that very block: the end
 * keeps new natives out from then on, waits for the one inside and then
 * ends the block; past its wait limit it is refused and the block works
 * on; two ends of one block end it once.
 */
public class EndsBesideNativesTest {
  private final StoreTestSupport stores = new StoreTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @After
  public void nothingHeld() throws Exception {
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  private static final String BUSY = "JMR - Illogic Block in use by another thread";
  private static final int INSTANCE = 1;
  private static final int SESSION = 2;
  private static final int STATEMENT = 4;
  private static final int DEFAULT_LOCK_WAIT_MICROS = 10_000_000;

  /** A template native that holds the block of `token` until openHeld. */
  private static Future<Integer> hold(ExecutorService pool, Object self, int row, int token) {
    return pool.submit(() -> BridgeTestNatives.templateCall(self, row, token, 0, 0, null, 60_000));
  }

  /** Waits until a native is in the block, alone or shared. */
  private static void awaitEntered(int tokClass, int token) throws InterruptedException {
    for (int i = 0; i < 60_000 && BridgeTestNatives.busyWord(tokClass, token) == 0; i++) {
      Thread.sleep(1);
    }
    assertTrue(BridgeTestNatives.busyWord(tokClass, token) > 0);
  }

  /** Waits until the busy word of the block has `bits`. */
  private static void awaitBusy(int tokClass, int token, long bits) throws InterruptedException {
    for (int i = 0; i < 60_000 && (BridgeTestNatives.busyWord(tokClass, token) & bits) != bits; i++) {
      Thread.sleep(1);
    }
    assertEquals(bits, BridgeTestNatives.busyWord(tokClass, token) & bits);
  }

  /**
   * An end beside a native in its own block: it marks the block, so that
   * a new native is refused at once, waits for the one inside, and then
   * ends the block; the native inside finishes with its own answer.
   */
  @Test
  public void anEndWaitsForTheNativeInItsBlockAndKeepsNewOnesOut() throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(2);
    try {
      for (String end : new String[] {"session terminate", "instance terminate", "discard"}) {
        Path loc = stores.probeStore("");
        MDSInstance ins = instance(1);
        int insToken = open(ins, openUri("prv", loc, ""));
        MDSSession ses = new MDSSession(ins, (short) 1);
        int sesToken = ses.open(insToken, PROBE_SESSION);
        boolean ofSession = end.startsWith("session");
        int tokClass = ofSession ? SESSION : INSTANCE;
        int token = ofSession ? sesToken : insToken;
        Future<Integer> inside = ofSession
            ? hold(pool, ses, BridgeTestNatives.ROW_SESSION, sesToken)
            : hold(pool, ins, BridgeTestNatives.ROW_INSTANCE_SHARED, insToken);
        awaitEntered(tokClass, token);
        Future<Throwable> ending = pool.submit(() -> thrownOrNull(() -> {
          if (ofSession) {
            ses.terminate(sesToken);
          } else if (end.equals("discard")) {
            ins.discard(insToken);
          } else {
            ins.terminate(insToken);
          }
        }));
        awaitBusy(tokClass, token, BridgeTestNatives.BUSY_ENDING);
        // A native that would enter now is refused at once.
        Throwable refused = ofSession
            ? thrown(() -> ses.beginTxn(sesToken, 0))
            : thrown(() -> MDSTableSetList.getListCtn(insToken, "C"));
        assertSame(end, IllegalStateException.class, refused.getClass());
        assertEquals(end, BUSY, refused.getMessage());
        assertTrue(end, !ending.isDone());

        BridgeTestNatives.openHeld();
        assertEquals(end, Integer.valueOf(1), inside.get(60, TimeUnit.SECONDS));
        assertNull(end, ending.get(60, TimeUnit.SECONDS));
        assertEquals(end, -1, BridgeTestNatives.busyWord(tokClass, token));
        if (ofSession) {
          assertSessionDead(ses, sesToken);
          ins.terminate(insToken);
        }
        assertEquals(end, 0, BridgeTestNatives.openInstances());
      }
    } finally {
      pool.shutdownNow();
    }
  }

  /** The end's wait has a limit: past it the end is refused and takes its mark back. */
  @Test
  public void anEndThatWaitedItsLimitIsRefusedAndTheBlockWorksOn() throws Exception {
    ExecutorService pool = Executors.newSingleThreadExecutor();
    BridgeTestNatives.setEndWaitMillis(200);
    try {
      Path loc = stores.probeStore("");
      MDSInstance ins = instance(1);
      int insToken = open(ins, openUri("prv", loc, ""));
      MDSSession ses = new MDSSession(ins, (short) 1);
      int sesToken = ses.open(insToken, PROBE_SESSION);
      Future<Integer> inside = hold(pool, ses, BridgeTestNatives.ROW_SESSION, sesToken);
      awaitEntered(SESSION, sesToken);
      Throwable t = thrown(() -> ses.terminate(sesToken));
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals(BUSY, t.getMessage());
      assertEquals(BridgeTestNatives.BUSY_HELD, BridgeTestNatives.busyWord(SESSION, sesToken));
      BridgeTestNatives.openHeld();
      assertEquals(Integer.valueOf(1), inside.get(60, TimeUnit.SECONDS));
      ses.beginTxn(sesToken, 0);
      ses.commitTxn(sesToken, 0);
      ses.terminate(sesToken);
      ins.terminate(insToken);
    } finally {
      BridgeTestNatives.setEndWaitMillis(60_000);
      pool.shutdownNow();
    }
  }

  /** Two threads end one instance at once: it is ended once, the other end finds it gone. */
  @Test
  public void twoRacingEndsEndTheInstanceOnce() throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(2);
    try {
      Path loc = stores.probeStore("");
      for (int round = 0; round < 20; round++) {
        MDSInstance ins = instance(1);
        int insToken = open(ins, openUri("prv", loc, ""));
        new MDSSession(ins, (short) 1).open(insToken, PROBE_SESSION);
        CyclicBarrier start = new CyclicBarrier(2);
        List<Future<Throwable>> ends = new ArrayList<>();
        for (int i = 0; i < 2; i++) {
          ends.add(pool.submit(() -> {
            start.await();
            return thrownOrNull(() -> ins.terminate(insToken));
          }));
        }
        int ended = 0;
        for (Future<Throwable> f : ends) {
          Throwable t = f.get(60, TimeUnit.SECONDS);
          if (t == null) {
            ended++;
          } else {
            assertInvalidToken(t, "");
          }
        }
        assertEquals("round " + round, 1, ended);
        assertEquals("round " + round, 0, BridgeTestNatives.openInstances());
      }
    } finally {
      pool.shutdownNow();
    }
  }

  /**
   * An instance's end while the inserts of other sessions wait for a row
   * that one session wrote in a unit of work it leaves open and idle: a
   * unit it began, or the one an updatable query opened without it runs in
   * (an update at the cursor). The end aborts that unit at once, so that
   * each waiter's insert goes on at once too, and then the unit that waiter
   * leaves; the end does not wait out the store's lock-wait limit. The
   * bound below is far under that limit and far over what the end takes,
   * whatever the machine's load. A waiter's commit after its insert is
   * refused: the end keeps new natives out of every session from its start.
   */
  @Test
  public void anInstanceEndAbortsIdleUnitsSoThatTheirWaitersGoOnAtOnce() throws Exception {
    final int lockWaitMicros = 40_000_000;
    final long boundNanos = TimeUnit.SECONDS.toNanos(15);
    String[][] rows = {{"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}};
    Object[][] cases = {
        // sessions, the holder's unit is an updatable query's
        {2, false}, {8, false}, {2, true}};
    for (Object[] c : cases) {
      int sessions = (Integer) c[0];
      boolean queryUnit = (Boolean) c[1];
      String what = sessions + " sessions" + (queryUnit ? ", a query's unit" : "");
      ExecutorService pool = Executors.newFixedThreadPool(sessions);
      DataTestSupport d = new DataTestSupport();
      BridgeTestNatives.setLockWaitLimit(lockWaitMicros);
      try {
        d.openTable("ROWS", rows);
        if (!queryUnit) {
          d.session.beginTxn(d.sesToken, 0);
        }
        MDSStatement holder = d.statement(DataTestSupport.OPER_INSERT);
        DataTestSupport.row(holder.stmRTbl).putInt(holder.stmRTbl.vcolSet[0].valOff, 1);
        holder.execStm(holder.stmDsc);
        if (queryUnit) {
          MDSQuery q = d.query(DataTestSupport.UPDATABLE);
          q.openQry(q.qryDsc);
          MDSRTbl rt = q.fetchQry(q.qryDsc);
          DataTestSupport.row(rt).putShort(rt.vcolSet[1].valOff, (short) 5);
          q.updateQry(q.qryDsc);
        }
        List<Future<Throwable[]>> waiters = new ArrayList<>();
        for (int w = 1; w < sessions; w++) {
          MDSSession s = new MDSSession(d.ins, (short) (w + 1));
          int sesToken = s.open(d.insToken, "wqlmds:C;");
          MDSStatement st = d.statement(s, sesToken, DataTestSupport.OPER_INSERT);
          s.beginTxn(sesToken, 0);
          DataTestSupport.row(st.stmRTbl).putInt(st.stmRTbl.vcolSet[0].valOff, w + 1);
          waiters.add(pool.submit(() -> new Throwable[] {
              thrownOrNull(() -> st.execStm(st.stmDsc)),
              thrownOrNull(() -> s.commitTxn(sesToken, 0))}));
          awaitEntered(STATEMENT, st.stmDsc);
        }
        MDSInstance ins = d.ins;
        d.ins = null;  // the end below
        long start = System.nanoTime();
        ins.terminate(d.insToken);
        long took = System.nanoTime() - start;
        assertTrue(what + ": the end took " + took / 1_000_000 + " ms", took < boundNanos);
        for (Future<Throwable[]> waiter : waiters) {
          Throwable[] insertAndCommit = waiter.get(60, TimeUnit.SECONDS);
          assertNull(what, insertAndCommit[0]);
          Throwable commit = insertAndCommit[1];
          assertNotNull(what + ": a commit after the end began", commit);
          assertTrue(String.valueOf(commit), commit instanceof IllegalStateException
              ? commit.getMessage().equals(BUSY)
              : commit.getMessage().startsWith(StoreTestSupport.INVALID_TOKEN));
        }
        assertEquals(what, 0, BridgeTestNatives.openInstances());
      } finally {
        pool.shutdownNow();
        BridgeTestNatives.setLockWaitLimit(DEFAULT_LOCK_WAIT_MICROS);
        d.close();
      }
    }
  }

  /**
   * Once an instance's end began, the natives of its sessions' queries,
   * statements and row tables are refused as busy, as the sessions' own
   * are, while the end waits for a native inside another of its sessions:
   * none of them runs (and begins a unit of work) in a session whose unit
   * the end has aborted already.
   */
  @Test
  public void anInstanceEndKeepsNativesOutOfItsSessionsQueriesAndStatements() throws Exception {
    ExecutorService pool = Executors.newFixedThreadPool(2);
    DataTestSupport d = new DataTestSupport();
    try {
      d.openTable("ROWS", new String[][] {{"ID", "INTEGER", "0"}});
      MDSQuery q = d.query(DataTestSupport.UPDATABLE);
      MDSStatement st = d.statement(DataTestSupport.OPER_INSERT);
      MDSSession other = new MDSSession(d.ins, (short) 2);
      int otherToken = other.open(d.insToken, "wqlmds:C;");
      Future<Integer> inside = hold(pool, other, BridgeTestNatives.ROW_SESSION, otherToken);
      awaitEntered(SESSION, otherToken);
      MDSInstance ins = d.ins;
      int insToken = d.insToken;
      Future<Throwable> ending = pool.submit(() -> thrownOrNull(() -> ins.terminate(insToken)));
      d.ins = null;  // the end's
      awaitBusy(SESSION, d.sesToken, BridgeTestNatives.BUSY_CLOSING);
      Object[][] natives = {
          {"openQry", (StoreTestSupport.ThrowingRunnable) () -> q.openQry(q.qryDsc)},
          {"execStm", (StoreTestSupport.ThrowingRunnable) () -> st.execStm(st.stmDsc)},
          {"a row table's reset",
              (StoreTestSupport.ThrowingRunnable) () -> q.qryRTbl.reset(q.qryRTbl.ntvDsc)},
          {"beginTxn", (StoreTestSupport.ThrowingRunnable) () -> d.session.beginTxn(d.sesToken, 0)},
      };
      for (Object[] n : natives) {
        Throwable refused = thrown((StoreTestSupport.ThrowingRunnable) n[1]);
        assertSame((String) n[0] + ": " + refused, IllegalStateException.class, refused.getClass());
        assertEquals((String) n[0], BUSY, refused.getMessage());
      }
      assertTrue(!ending.isDone());
      BridgeTestNatives.openHeld();
      assertEquals(Integer.valueOf(1), inside.get(60, TimeUnit.SECONDS));
      assertNull(ending.get(60, TimeUnit.SECONDS));
      assertEquals(0, BridgeTestNatives.openInstances());
    } finally {
      BridgeTestNatives.openHeld();
      pool.shutdown();
      pool.awaitTermination(60, TimeUnit.SECONDS);
      d.close();
    }
  }

  /**
   * The abort of a session's unit of work that an instance's end makes
   * ahead of the store's terminate fails: that failure, with its text, is
   * the end's answer, as it was when the terminate's own abort made it, and
   * the instance is ended all the same.
   */
  @Test
  public void aFailedAbortOfAnIdleUnitIsTheEndsAnswer() throws Exception {
    DataTestSupport d = new DataTestSupport();
    try {
      d.openTable("ROWS", new String[][] {{"ID", "INTEGER", "0"}});
      d.session.beginTxn(d.sesToken, 0);
      MDSStatement st = d.statement(DataTestSupport.OPER_INSERT);
      DataTestSupport.row(st.stmRTbl).putInt(st.stmRTbl.vcolSet[0].valOff, 1);
      st.execStm(st.stmDsc);
      assertTrue(BridgeTestNatives.failEndAbort(d.sesToken, 1018));
      MDSInstance ins = d.ins;
      int insToken = d.insToken;
      d.ins = null;  // the end below
      Throwable t = thrown(() -> ins.terminate(insToken));
      assertSame(String.valueOf(t), MDSException.class, t.getClass());
      assertEquals(1018, ((MDSException) t).mdsRCode);
      assertEquals("MDS_RET_SSM_TXNABT(1018)  ENV txn_ABT", ((MDSException) t).mdsTxt);
      assertEquals(1018, ins.mdsDiag.mdsRCode);
      assertEquals(0, BridgeTestNatives.openInstances());
      assertInvalidToken(thrown(() -> ins.terminate(insToken)), "");
    } finally {
      d.close();
    }
  }

  private static Throwable thrownOrNull(StoreTestSupport.ThrowingRunnable body) {
    try {
      body.run();
      return null;
    } catch (Throwable t) {
      return t;
    }
  }
}
