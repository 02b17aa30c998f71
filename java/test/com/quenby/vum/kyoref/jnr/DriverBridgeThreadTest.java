package com.quenby.vum.kyoref.jnr;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.outcome;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.DataTestSupport;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import com.quenby.vum.kyoref.jnr.RELZQF.NDSAdaptorRELZQF;
import com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.Call;
import java.nio.ByteOrder;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A move's resources used from another thread, over the real store and
 * store bridge and the SQL Server test bridge (its scripted driver): each
 * case runs a copy on another thread that waits on a row of the store
 * that another session holds, and looks at what it holds meanwhile.
 */
public class DriverBridgeThreadTest {
  private static final String PINNED = "JMR - Illogic Block held by a driver descriptor";
  private static final String BUSY = "Illogic Block in use by another thread";
  private static final String[][] MOVE = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};

  private DataTestSupport store;
  private ExecutorService threads;
  private NDSAdaptorRELMSS eds;
  private NDSAttachment attachment;
  private int att;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void open() throws Exception {
    store = new DataTestSupport();
    store.openTable("MOVE", MOVE);
    threads = Executors.newSingleThreadExecutor();
    eds = new NDSAdaptorRELMSS();
    attachment = new NDSAttachment(eds, "owner", "att");
    att = eds.abind(attachment, 0);
  }

  @After
  public void close() throws Exception {
    eds.aunbind(att, 0);
    threads.shutdownNow();
    assertTrue(threads.awaitTermination(30, TimeUnit.SECONDS));
    store.close();
  }

  /** Key 1 into the row table's image (S.MOVE's first column). */
  private static void keyOne(MDSRTbl rt) {
    rt.vBuf.duplicate().order(ByteOrder.nativeOrder()).putInt(rt.vcolSet[0].valOff, 1);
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
      keyOne(statement.stmRTbl);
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
   * A copy of key 1 into the store statement `s` by a build's attachment,
   * on the other thread, waiting on the key that a RowLock holds: started,
   * and in once the statement's release, kept from waiting, is refused as
   * busy rather than as pinned by the query.
   */
  private final class WaitingCopy {
    final NDSAdaptor adaptor;
    final int con;
    final int token;
    final RowLock lock;
    final Future<String> copy;

    WaitingCopy(NDSAdaptor adaptor, NDSAttachment owner, int ownerToken, MDSStatement s,
        int options) throws Exception {
      this.adaptor = adaptor;
      // The scripted driver's steps come in the connect string: the copy's
      // one fetch answers a row, the image as written here.
      NDSConnection c = new NDSConnection(owner, (short) 1);
      con = adaptor.cconnect(ownerToken, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
      token = adaptor.qrprepare(con, new NDSQuery(c, (short) 1), s.stmRTbl.ntvDsc, 0);
      keyOne(s.stmRTbl);
      lock = new RowLock(store);
      copy = threads.submit(() -> {
        // This thread's probe of the statement holds it for a moment: a
        // copy that meets it there is refused before it moves anything,
        // and starts again.
        Call move = () -> adaptor.ancopy(token, 1, s.stmDsc, 1, options);
        String outcome = outcome(move);
        for (int tries = 0; tries < 1000 && outcome.equals("IllegalStateException: JNR - " + BUSY);
            tries++) {
          outcome = outcome(move);
        }
        return outcome;
      });
      long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
      String release = "";
      // A release waits for the natives inside its statement and refuses
      // it only past its wait: as a probe here it must not wait, since the
      // copy it would wait for waits on this thread's lock.
      BridgeTestNatives.setEndWaitMillis(0);
      try {
        while (!release.endsWith(BUSY) && System.nanoTime() < deadline) {
          assertFalse("the copy ended first: " + (copy.isDone() ? copy.get() : ""), copy.isDone());
          release = outcome(() -> s.relStm(s.stmDsc, 0));
          assertTrue(release, release.endsWith(BUSY) || release.endsWith(PINNED));
          Thread.sleep(1);
        }
      } finally {
        BridgeTestNatives.setEndWaitMillis(60_000);
      }
      assertEquals("IllegalStateException: JMR - " + BUSY, release);
    }

    /** Lets the key go: the copy's outcome. */
    String finish() throws Exception {
      assertFalse("the refusals waited for the copy", copy.isDone());
      lock.release();
      return copy.get(60, TimeUnit.SECONDS);
    }

    void free() throws Exception {
      adaptor.qrfree(token, 0);
      adaptor.cdisconnect(con, 0);
    }
  }

  /**
   * A copy holds its store statement, its connection and its attachment's
   * move for its whole run: while it waits, the statement's release (past
   * its own wait), a commit on the connection and a second move are
   * refused on this thread; once the other session lets the row go, the copy
   * completes.
   */
  @Test
  public void whatACopyUsesIsRefusedToAnotherThreadWhileItRuns() throws Exception {
    MDSStatement s = store.statement(1);
    WaitingCopy w = new WaitingCopy(eds, attachment, att, s, 0x1 | 0x4);
    assertEquals("IllegalStateException: JNR - " + BUSY, outcome(() -> eds.ctxncommit(w.con, 0)));
    assertEquals("IllegalStateException: JNR - " + BUSY,
        outcome(() -> eds.ancopy(w.token, 1, s.stmDsc, 1, 0)));
    assertEquals("went through", w.finish());
    assertEquals(1, s.rowCount);
    assertEquals("IllegalStateException: " + PINNED, outcome(() -> s.relStm(s.stmDsc, 0)));
    w.free();
    s.relStm(s.stmDsc, 0);
  }

  /**
   * Another build's blocks are refused by this build as not its own, the
   * same whether a native of theirs is inside them or not: this build
   * never enters them.
   */
  @Test
  public void anotherBuildsBlocksInUseAreRefusedAsNotItsOwn() throws Exception {
    NDSAdaptorRELZQF zqf = new NDSAdaptorRELZQF();
    NDSAttachment zAttachment = new NDSAttachment(zqf, "owner", "zqf");
    int zAtt = zqf.abind(zAttachment, 0);
    try {
      MDSStatement s = store.statement(1);
      String[] refusals = {
          "IllegalArgumentException: JNR - NDS_COPY NQRY Invalid RefHdl",
          "IllegalArgumentException: JNR - NQRY Invalid RefHdl",
          "IllegalArgumentException: JNR - NCON invalid RefHdl",
      };
      WaitingCopy w = new WaitingCopy(zqf, zAttachment, zAtt, s, 0x1);
      Call[] calls = {
          () -> eds.ancopy(w.token, 1, s.stmDsc, 1, 0),
          () -> eds.qropen(w.token, 0),
          () -> eds.ctxncommit(w.con, 0),
      };
      assertEquals("IllegalStateException: JNR - " + BUSY, outcome(() -> zqf.ctxncommit(w.con, 0)));
      for (int i = 0; i < calls.length; i++) {
        assertEquals(refusals[i], outcome(calls[i]));
      }
      assertEquals("went through", w.finish());
      for (int i = 0; i < calls.length; i++) {
        assertEquals(refusals[i], outcome(calls[i]));
      }
      w.free();
      s.relStm(s.stmDsc, 0);
    } finally {
      zqf.aunbind(zAtt, 0);
    }
  }

  /**
   * A copy that commits the store side (0x4) governs the store session's
   * unit of work, so it holds the session for its whole run: while it
   * waits, the session's commit and abort, a statement acquired on it and
   * another attachment's copy into another statement of it (which would
   * commit or end the unit under the first) are refused at once. A copy
   * without 0x4 leaves the session to others.
   */
  @Test
  public void aCopyCommittingTheStoreHoldsItsSession() throws Exception {
    NDSAttachment second = new NDSAttachment(eds, "owner", "second");
    int att2 = eds.abind(second, 0);
    try {
      MDSStatement s = store.statement(1);
      MDSStatement s2 = store.statement(1);
      NDSConnection c2 = new NDSConnection(second, (short) 1);
      int con2 = eds.cconnect(att2, c2, "second", "UTF-8", "user", "pwd", 0);
      int token2 = eds.qrprepare(con2, new NDSQuery(c2, (short) 1), s2.stmRTbl.ntvDsc, 0);
      String busy = "IllegalStateException: JMR - " + BUSY;
      for (int options : new int[] {0x1 | 0x4, 0x1}) {
        boolean governs = (options & 0x4) != 0;
        WaitingCopy w = new WaitingCopy(eds, attachment, att, s, options);
        assertEquals(options + ": session held", governs,
            BridgeTestNatives.sessionHeld(store.sesToken));
        if (governs) {
          assertEquals(busy, outcome(() -> store.session.abortTxn(store.sesToken, 0)));
          assertEquals(busy, outcome(() -> store.session.commitTxn(store.sesToken, 0)));
          assertEquals(busy, outcome(() -> store.session.beginTxn(store.sesToken, 0)));
          assertEquals(busy, outcome(() -> store.statement(1)));
          assertEquals("IllegalStateException: JNR - " + BUSY,
              outcome(() -> eds.ancopy(token2, 1, s2.stmDsc, 1, 0x4)));
        }
        assertEquals("went through", w.finish());
        assertFalse(BridgeTestNatives.sessionHeld(store.sesToken));
        // The copy's row is there; it goes again for the next round.
        MDSStatement remover = store.statement(3 | 0x40000);
        keyOne(remover.stmRTbl);
        remover.execStm(remover.stmDsc);
        assertEquals(1, remover.rowCount);
        remover.relStm(remover.stmDsc, 0);
        w.free();
      }
      eds.qrfree(token2, 0);
      eds.cdisconnect(con2, 0);
      s2.relStm(s2.stmDsc, 0);
      s.relStm(s.stmDsc, 0);
    } finally {
      eds.aunbind(att2, 0);
    }
  }
}
