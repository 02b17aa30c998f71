package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_DELETE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.UPDATABLE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * One query used from two threads on a real store: while a fetch waits on
 * a row another session holds, a second fetch, an accessor of its row table
 * and a read of its row's LOB are refused at once through the busy word; a
 * third thread's session end waits for the fetch, which finishes with its
 * own answer, and then the blocks go.
 */
public class MisuseAcrossThreadsTest {
  private static final String BUSY = "JMR - Illogic Block in use by another thread";
  private static final int DEFAULT_LOCK_WAIT = 10_000_000;
  private static final String[][] LOBS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"PIC", "BLOB", "1", "4096"},
  };

  private final DataTestSupport d = new DataTestSupport();
  private final ExecutorService threads = Executors.newFixedThreadPool(2);

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    // Long enough for the second thread's calls to land inside the wait.
    BridgeTestNatives.setLockWaitLimit(4_000_000);
    try {
      d.openTable("LOBS", LOBS);
    } finally {
      BridgeTestNatives.setLockWaitLimit(DEFAULT_LOCK_WAIT);
    }
  }

  @After
  public void nothingHeld() throws Exception {
    threads.shutdownNow();
    assertTrue(threads.awaitTermination(30, TimeUnit.SECONDS));
    d.close();
  }

  private static MDSBlob blob(MDSRTbl rt) {
    return (MDSBlob) rt.loblSet[0];
  }

  private void insertRow(int id) throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    row(s.stmRTbl).putInt(s.stmRTbl.vcolSet[0].valOff, id);
    MDSBlob lob = blob(s.stmRTbl);
    lob.wChnl.resetLob(lob, lob.ntvDsc, lob.wChnl.selChl);
    lob.wChnl.setLob(lob, lob.ntvDsc, lob.wChnl.selChl);
    s.execStm(s.stmDsc);
    s.relStm(s.stmDsc, 0);
  }

  @Test
  public void secondCallsAreRefusedAtOnceAndTheSessionEndWaitsForTheFirst() throws Exception {
    insertRow(1);

    // Another session deletes row 1 in a unit it keeps open: its lock.
    MDSSession other = new MDSSession(d.ins, (short) 2);
    int otherToken = other.open(d.insToken, "wqlmds:C;");
    MDSStatement holder = new MDSStatement(other, (short) 1);
    holder.stmDsc = holder.acqStm(otherToken, (short) 1, d.ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(holder.stmRTbl);
    u.grpVal = DataTestSupport.USE_MDS_TARGET;
    u.mdsTarOpr = OPER_DELETE;
    holder.stmRTbl.adapt(holder.stmDsc, holder.stmRTbl.ntvDsc, u, DataTestSupport.TARGET);
    other.beginTxn(otherToken, 0);
    row(holder.stmRTbl).putInt(holder.stmRTbl.vcolSet[0].valOff, 1);
    holder.execStm(holder.stmDsc);

    MDSQuery q = d.query(UPDATABLE);
    q.openQry(q.qryDsc);
    MDSRTbl rt = q.qryRTbl;
    MDSBlob lob = blob(rt);
    int qryToken = q.qryDsc;
    Future<Throwable> first = threads.submit(() -> {
      try {
        q.fetchQry(qryToken);
        return null;
      } catch (Throwable t) {
        return t;
      }
    });

    // The fetch is inside once its row table refuses an accessor.
    Throwable accessor = null;
    for (int tries = 0; tries < 2000 && accessor == null; tries++) {
      try {
        rt.returnByteArray(rt.ntvDsc, (short) 1);
        Thread.sleep(1);
      } catch (IllegalStateException e) {
        accessor = e;
      }
    }
    assertNotNull("the first fetch never held its row table", accessor);
    assertEquals(BUSY, accessor.getMessage());

    Throwable fetch = thrown(() -> q.fetchQry(qryToken));
    Throwable read = thrown(() -> lob.rChnl.readLob(lob, lob.ntvDsc, MDSBlob.READ_CHANNEL));
    Throwable replace = thrown(() -> rt.replaceByteArray(rt.ntvDsc, (short) 1, new byte[] {7}));
    for (Throwable t : new Throwable[] {fetch, read, replace}) {
      assertSame(String.valueOf(t), IllegalStateException.class, t.getClass());
      assertEquals(BUSY, t.getMessage());
    }
    assertFalse("the refusals waited for the first fetch", first.isDone());

    // A third thread ends the session while the fetch still waits.
    Future<Throwable> end = threads.submit(() -> {
      try {
        d.session.terminate(d.sesToken);
        return null;
      } catch (Throwable t) {
        return t;
      }
    });
    assertEquals(null, end.get(60, TimeUnit.SECONDS));
    // The end returned once the fetch had left its native: the fetch's
    // diagnostic, written inside it, is there already. (Its thread
    // completes the Future only later.)
    MDSDiagnostic left = q.mdsDiag;
    assertNotNull("the session ended before the fetch left", left);
    assertEquals(480, left.mdsWCode);
    Throwable outcome = result(first);
    assertSame(String.valueOf(outcome), MDSException.class, outcome.getClass());
    assertEquals(480, ((MDSException) outcome).mdsWCode);
    // The refusals wrote nothing into the query's diagnostic slot.
    assertSame(left, q.mdsDiag);
    StoreTestSupport.assertInvalidToken(thrown(() -> q.fetchQry(qryToken)), "");

    other.abortTxn(otherToken, 0);
    other.terminate(otherToken);
    d.sesToken = 0;
  }

  private static Throwable result(Future<Throwable> f) throws InterruptedException {
    try {
      return f.get(60, TimeUnit.SECONDS);
    } catch (ExecutionException | java.util.concurrent.TimeoutException e) {
      throw new AssertionError(e);
    }
  }
}
