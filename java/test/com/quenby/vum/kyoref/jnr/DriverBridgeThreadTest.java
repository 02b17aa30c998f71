package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.DataTestSupport;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import com.quenby.vum.kyoref.jnr.RELZQF.NDSAdaptorRELZQF;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A move's resources used from another thread, over the real store and
 * store bridge and the SQL Server test bridge (its scripted driver).
 */
public class DriverBridgeThreadTest {
  private static final String PINNED = "JMR - Illogic Block held by a driver descriptor";
  private static final String BUSY = "Illogic Block in use by another thread";
  private static final String[][] MOVE = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  private interface Call {
    void run() throws Exception;
  }

  /** "went through", or the exception's class and message. */
  private static String refusal(Call call) {
    try {
      call.run();
      return "went through";
    } catch (Exception e) {
      return e.getClass().getSimpleName() + ": " + e.getMessage();
    }
  }

  /**
   * Runs the copy on the other thread: "went through", or its refusal. The
   * test's own probe of the statement holds it for a moment, so a copy
   * that meets the probe there is refused before it moves anything, and
   * starts again.
   */
  private static Future<String> start(ExecutorService threads, Call copy) {
    return threads.submit(() -> {
      String outcome = refusal(copy);
      for (int tries = 0; tries < 1000 && outcome.equals("IllegalStateException: JNR - " + BUSY);
          tries++) {
        outcome = refusal(copy);
      }
      return outcome;
    });
  }

  /**
   * Waits until the copy holds its store statement: the statement's
   * release is refused as busy rather than as pinned by the query.
   */
  private static void awaitInside(MDSStatement s, Future<String> copy) throws Exception {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
    String release = "";
    while (!release.endsWith(BUSY) && System.nanoTime() < deadline) {
      assertFalse("the copy ended first: " + (copy.isDone() ? copy.get() : ""), copy.isDone());
      release = refusal(() -> s.relStm(s.stmDsc, 0));
      assertTrue(release, release.endsWith(BUSY) || release.endsWith(PINNED));
      Thread.sleep(1);
    }
    assertEquals("IllegalStateException: JMR - " + BUSY, release);
  }

  /**
   * A copy holds its store statement, its connection and its attachment's
   * move for its whole run: while it waits on a row that another store
   * session holds, the statement's release, a commit on the connection and
   * a second move are refused at once on this thread; once the other
   * session lets the row go, the copy completes.
   */
  @Test
  public void whatACopyUsesIsRefusedToAnotherThreadWhileItRuns() throws Exception {
    DataTestSupport store = new DataTestSupport();
    ExecutorService threads = Executors.newSingleThreadExecutor();
    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "att");
    int att = eds.abind(attachment, 0);
    try {
      store.openTable("MOVE", MOVE);
      MDSStatement s = store.statement(1);
      // The scripted driver's steps come in the connect string: the copy's
      // one fetch answers a row, the image as written here (key 1).
      NDSConnection c = new NDSConnection(attachment, (short) 1);
      int moving = eds.cconnect(att, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
      int token = eds.qrprepare(moving, new NDSQuery(c, (short) 1), s.stmRTbl.ntvDsc, 0);
      ByteBuffer row = s.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder());
      row.putInt(s.stmRTbl.vcolSet[0].valOff, 1);

      // Another session inserts key 1 in a unit it keeps open: its lock.
      MDSSession other = new MDSSession(store.ins, (short) 2);
      int otherToken = other.open(store.insToken, "wqlmds:C;");
      MDSStatement holder = new MDSStatement(other, (short) 1);
      MDSTableRef ref = new MDSTableRef(store.ins, (short) 0, (short) 1);
      ref.cidName = "S";
      ref.tblName = "MOVE";
      ref.tblVer = 1;
      holder.stmDsc = holder.acqStm(otherToken, (short) 1, ref, 0);
      MDSRTblUsage u = new MDSRTblUsage(holder.stmRTbl);
      u.grpVal = 0x2;
      u.mdsTarOpr = 1;
      holder.stmRTbl.adapt(holder.stmDsc, holder.stmRTbl.ntvDsc, u, 0x02000000);
      other.beginTxn(otherToken, 0);
      holder.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder())
          .putInt(holder.stmRTbl.vcolSet[0].valOff, 1);
      holder.execStm(holder.stmDsc);

      Future<String> copy = start(threads, () -> eds.ancopy(token, 1, s.stmDsc, 1, 0x1 | 0x4));
      awaitInside(s, copy);
      assertEquals("IllegalStateException: JNR - " + BUSY,
          refusal(() -> eds.ctxncommit(moving, 0)));
      assertEquals("IllegalStateException: JNR - " + BUSY,
          refusal(() -> eds.ancopy(token, 1, s.stmDsc, 1, 0)));
      assertFalse("the refusals waited for the copy", copy.isDone());

      other.abortTxn(otherToken, 0);
      assertEquals("went through", copy.get(60, TimeUnit.SECONDS));
      assertEquals(1, s.rowCount);
      holder.relStm(holder.stmDsc, 0);
      other.terminate(otherToken);
      assertEquals("IllegalStateException: " + PINNED, refusal(() -> s.relStm(s.stmDsc, 0)));
      eds.qrfree(token, 0);
      s.relStm(s.stmDsc, 0);
      eds.cdisconnect(moving, 0);
    } finally {
      eds.aunbind(att, 0);
      threads.shutdownNow();
      assertTrue(threads.awaitTermination(30, TimeUnit.SECONDS));
      store.close();
    }
  }

  /**
   * Another build's blocks are refused by this build as not its own, the
   * same whether a native of theirs is inside them or not: this build
   * never enters them.
   */
  @Test
  public void anotherBuildsBlocksInUseAreRefusedAsNotItsOwn() throws Exception {
    DataTestSupport store = new DataTestSupport();
    ExecutorService threads = Executors.newSingleThreadExecutor();
    NDSAdaptorRELMSS mss = new NDSAdaptorRELMSS();
    NDSAdaptorRELZQF zqf = new NDSAdaptorRELZQF();
    NDSAttachment zAttachment = new NDSAttachment(zqf, "owner", "zqf");
    int att = zqf.abind(zAttachment, 0);
    try {
      store.openTable("MOVE", MOVE);
      MDSStatement s = store.statement(1);
      NDSConnection c = new NDSConnection(zAttachment, (short) 1);
      int con = zqf.cconnect(att, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
      int token = zqf.qrprepare(con, new NDSQuery(c, (short) 1), s.stmRTbl.ntvDsc, 0);
      s.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder())
          .putInt(s.stmRTbl.vcolSet[0].valOff, 1);
      String[] refusals = {
          "IllegalArgumentException: JNR - NDS_COPY NQRY Invalid RefHdl",
          "IllegalArgumentException: JNR - NQRY Invalid RefHdl",
          "IllegalArgumentException: JNR - NCON invalid RefHdl",
      };
      Call[] calls = {
          () -> mss.ancopy(token, 1, s.stmDsc, 1, 0),
          () -> mss.qropen(token, 0),
          () -> mss.ctxncommit(con, 0),
      };
      for (int i = 0; i < calls.length; i++) {
        assertEquals(refusals[i], refusal(calls[i]));
      }
      RowLock lock = new RowLock(store);
      Future<String> copy = start(threads, () -> zqf.ancopy(token, 1, s.stmDsc, 1, 1));
      awaitInside(s, copy);
      assertEquals("IllegalStateException: JNR - " + BUSY, refusal(() -> zqf.ctxncommit(con, 0)));
      for (int i = 0; i < calls.length; i++) {
        assertEquals(refusals[i], refusal(calls[i]));
      }
      assertFalse(copy.isDone());
      lock.release();
      assertEquals("went through", copy.get(60, TimeUnit.SECONDS));
      zqf.qrfree(token, 0);
      zqf.cdisconnect(con, 0);
      s.relStm(s.stmDsc, 0);
    } finally {
      zqf.aunbind(att, 0);
      threads.shutdownNow();
      assertTrue(threads.awaitTermination(30, TimeUnit.SECONDS));
      store.close();
    }
  }

  /** Another session's open unit holding key 1 of S.MOVE in the store. */
  private static final class RowLock {
    final MDSSession session;
    final int token;
    final MDSStatement statement;

    RowLock(DataTestSupport store) throws Exception {
      session = new MDSSession(store.ins, (short) 2);
      token = session.open(store.insToken, "wqlmds:C;");
      statement = new MDSStatement(session, (short) 1);
      MDSTableRef ref = new MDSTableRef(store.ins, (short) 0, (short) 1);
      ref.cidName = "S";
      ref.tblName = "MOVE";
      ref.tblVer = 1;
      statement.stmDsc = statement.acqStm(token, (short) 1, ref, 0);
      MDSRTblUsage u = new MDSRTblUsage(statement.stmRTbl);
      u.grpVal = 0x2;
      u.mdsTarOpr = 1;
      statement.stmRTbl.adapt(statement.stmDsc, statement.stmRTbl.ntvDsc, u, 0x02000000);
      session.beginTxn(token, 0);
      statement.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder())
          .putInt(statement.stmRTbl.vcolSet[0].valOff, 1);
      statement.execStm(statement.stmDsc);
    }

    /** Rolls the unit back, so the copy waiting on the key goes on, and ends the session. */
    void release() throws Exception {
      session.abortTxn(token, 0);
      statement.relStm(statement.stmDsc, 0);
      session.terminate(token);
    }
  }

  /**
   * A copy that commits the store side (0x4) governs the store session's
   * unit of work, so it holds the session for its whole run: while it
   * waits on a row another session holds, the session's commit and abort,
   * a statement acquired on it and another attachment's copy into another
   * statement of it (which would commit or end the unit under the first)
   * are refused at once. A copy without 0x4 leaves the session to others.
   */
  @Test
  public void aCopyCommittingTheStoreHoldsItsSession() throws Exception {
    DataTestSupport store = new DataTestSupport();
    ExecutorService threads = Executors.newSingleThreadExecutor();
    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment first = new NDSAttachment(eds, "owner", "first");
    NDSAttachment second = new NDSAttachment(eds, "owner", "second");
    int att = eds.abind(first, 0);
    int att2 = eds.abind(second, 0);
    try {
      store.openTable("MOVE", MOVE);
      MDSStatement s = store.statement(1);
      MDSStatement s2 = store.statement(1);
      NDSConnection c2 = new NDSConnection(second, (short) 1);
      int con2 = eds.cconnect(att2, c2, "second", "UTF-8", "user", "pwd", 0);
      int token2 = eds.qrprepare(con2, new NDSQuery(c2, (short) 1), s2.stmRTbl.ntvDsc, 0);
      String busy = "IllegalStateException: JMR - " + BUSY;
      for (int options : new int[] {0x1 | 0x4, 0x1}) {
        boolean governs = (options & 0x4) != 0;
        // The copy's one fetch answers a row, key 1 (the scripted driver's
        // steps come in the connect string).
        NDSConnection c = new NDSConnection(first, (short) 1);
        int moving = eds.cconnect(att, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
        int token = eds.qrprepare(moving, new NDSQuery(c, (short) 1), s.stmRTbl.ntvDsc, 0);
        s.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder())
            .putInt(s.stmRTbl.vcolSet[0].valOff, 1);
        RowLock lock = new RowLock(store);

        Future<String> copy = start(threads, () -> eds.ancopy(token, 1, s.stmDsc, 1, options));
        awaitInside(s, copy);
        assertEquals(options + ": session held", governs,
            BridgeTestNatives.sessionHeld(store.sesToken));
        if (governs) {
          assertEquals(busy, refusal(() -> store.session.abortTxn(store.sesToken, 0)));
          assertEquals(busy, refusal(() -> store.session.commitTxn(store.sesToken, 0)));
          assertEquals(busy, refusal(() -> store.session.beginTxn(store.sesToken, 0)));
          assertEquals(busy, refusal(() -> store.statement(1)));
          assertEquals("IllegalStateException: JNR - " + BUSY,
              refusal(() -> eds.ancopy(token2, 1, s2.stmDsc, 1, 0x4)));
          assertFalse("the refusals waited for the copy", copy.isDone());
        }

        lock.release();
        assertEquals("went through", copy.get(60, TimeUnit.SECONDS));
        assertFalse(BridgeTestNatives.sessionHeld(store.sesToken));
        // The copy's row is there; it goes again for the next round.
        MDSStatement remover = store.statement(3 | 0x40000);
        remover.stmRTbl.vBuf.duplicate().order(ByteOrder.nativeOrder())
            .putInt(remover.stmRTbl.vcolSet[0].valOff, 1);
        remover.execStm(remover.stmDsc);
        assertEquals(1, remover.rowCount);
        remover.relStm(remover.stmDsc, 0);
        eds.qrfree(token, 0);
        eds.cdisconnect(moving, 0);
      }
      eds.qrfree(token2, 0);
      eds.cdisconnect(con2, 0);
      s2.relStm(s2.stmDsc, 0);
      s.relStm(s.stmDsc, 0);
    } finally {
      eds.aunbind(att2, 0);
      eds.aunbind(att, 0);
      threads.shutdownNow();
      assertTrue(threads.awaitTermination(30, TimeUnit.SECONDS));
      store.close();
    }
  }
}
