package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_READ;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.SOURCE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.TARGET;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.USE_MDS_SOURCE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.USE_MDS_TARGET;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.openUri;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Eight threads, each with a session of its own on one instance, insert
 * into and read one table set for kyo.threads.seconds (the long run asks for
 * sixty) while two more open and end instances of stores of their own. Lock
 * conflicts are answered with their codes, and the unit is retried; in the
 * end every committed row is there exactly once.
 */
public class ThreadedSessionsTest {
  private static final int SECONDS = Integer.getInteger("kyo.threads.seconds", 6);
  private static final int WRITERS = 8;
  private static final int CHURNERS = 2;
  private static final int ROWS_PER_UNIT = 5;
  private static final int DEFAULT_LOCK_WAIT = 10_000_000;
  private static final String[][] ROWS = {{"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}};

  private final DataTestSupport d = new DataTestSupport();
  private final ExecutorService threads = Executors.newFixedThreadPool(WRITERS + CHURNERS);
  private final AtomicLong conflicts = new AtomicLong();
  private final AtomicLong admissionRefusals = new AtomicLong();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    // Waits on locks end soon, so that deadlocked units are retried quickly.
    BridgeTestNatives.setLockWaitLimit(100_000);
    d.openTable("ROWS", ROWS);
  }

  @After
  public void nothingHeld() throws Exception {
    threads.shutdownNow();
    assertTrue(threads.awaitTermination(60, TimeUnit.SECONDS));
    BridgeTestNatives.setLockWaitLimit(DEFAULT_LOCK_WAIT);
    d.close();
  }

  /** A lock conflict as the store answers it: the unit is to be retried. */
  private static boolean isConflict(MDSException e) {
    boolean lockCode = e.mdsRCode >= 1064 && e.mdsRCode <= 1070 && e.mdsWCode == 480;
    return lockCode || e.mdsRCode == 300;
  }

  interface Call<T> {
    T run() throws Exception;
  }

  /**
   * A session open or a row table's prepare. The instance starts one
   * session, and runs one describing request (a prepare's), at a time, and
   * refuses another meanwhile with 300 or 200: those answers are retried.
   */
  private <T> T admitted(Call<T> call) throws Exception {
    for (int tries = 0; ; tries++) {
      try {
        return call.run();
      } catch (IllegalStateException e) {
        int rc = e.getCause() instanceof MDSException ? ((MDSException) e.getCause()).mdsRCode : 0;
        if ((rc != 200 && rc != 300) || tries == 10_000) {
          throw e;
        }
        admissionRefusals.incrementAndGet();
        Thread.sleep(1);
      }
    }
  }

  private void adapt(MDSRTbl rt, int ownerToken, MDSRTblUsage u, int flags) throws Exception {
    admitted(() -> {
      rt.adapt(ownerToken, rt.ntvDsc, u, flags);
      return null;
    });
  }

  /** Units of ROWS_PER_UNIT rows keyed writer * 10^7 + n until `end`: the keys committed. */
  private List<Integer> write(int writer, long end) throws Exception {
    MDSSession s = new MDSSession(d.ins, (short) (writer + 2));
    int sesToken = admitted(() -> s.open(d.insToken, "wqlmds:C;"));
    MDSStatement st = new MDSStatement(s, (short) 1);
    st.stmDsc = st.acqStm(sesToken, (short) 1, d.ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(st.stmRTbl);
    u.grpVal = USE_MDS_TARGET;
    u.mdsTarOpr = OPER_INSERT;
    adapt(st.stmRTbl, st.stmDsc, u, TARGET);
    List<Integer> committed = new ArrayList<>();
    int next = writer * 10_000_000;
    while (System.nanoTime() < end) {
      try {
        s.beginTxn(sesToken, 0);
        for (int i = 0; i < ROWS_PER_UNIT; i++) {
          row(st.stmRTbl).putInt(st.stmRTbl.vcolSet[0].valOff, next + i);
          row(st.stmRTbl).putShort(st.stmRTbl.vcolSet[1].valOff, (short) writer);
          st.execStm(st.stmDsc);
        }
        s.commitTxn(sesToken, 0);
        for (int i = 0; i < ROWS_PER_UNIT; i++) {
          committed.add(next + i);
        }
        next += ROWS_PER_UNIT;
      } catch (MDSException e) {
        conflict(writer, e);
        abandon(s, sesToken);
      }
      try {
        count(s, sesToken);
      } catch (MDSException e) {
        conflict(writer, e);
      }
    }
    st.relStm(st.stmDsc, 0);
    s.terminate(sesToken);
    return committed;
  }

  private void conflict(int writer, MDSException e) {
    if (!isConflict(e)) {
      throw new AssertionError("writer " + writer + ": rc " + e.mdsRCode + " wc " + e.mdsWCode, e);
    }
    conflicts.incrementAndGet();
  }

  /** Rolls the unit back; a deadlock's victim may have been rolled back by the store (316). */
  private static void abandon(MDSSession s, int sesToken) throws Exception {
    try {
      s.abortTxn(sesToken, 0);
    } catch (IllegalStateException e) {
      if (!(e.getCause() instanceof MDSException)
          || ((MDSException) e.getCause()).mdsRCode != 316) {
        throw e;
      }
    }
  }

  /** A read of the whole table through a query of the session: the rows seen. */
  private int count(MDSSession s, int sesToken) throws Exception {
    MDSQuery q = new MDSQuery(s, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, d.ref, 0);
    try {
      MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
      u.grpVal = USE_MDS_SOURCE;
      u.mdsSrcOpr = OPER_READ;
      adapt(q.qryRTbl, q.qryDsc, u, SOURCE);
      q.openQry(q.qryDsc);
      int rows = 0;
      while (q.fetchQry(q.qryDsc) != null) {
        rows++;
      }
      return rows;
    } finally {
      q.relQry(q.qryDsc, 0);
    }
  }

  /** Opens and ends an instance of its own store until `end`: the rounds. */
  private int churn(Path location, long end) throws Exception {
    int rounds = 0;
    while (System.nanoTime() < end) {
      MDSInstance ins = instance(8);
      int token = StoreTestSupport.open(ins, openUri("prv", location, ""));
      ins.terminate(token);
      rounds++;
    }
    return rounds;
  }

  @Test
  public void everyCommittedRowIsThereExactlyOnce() throws Exception {
    List<Path> own = new ArrayList<>();
    for (int i = 0; i < CHURNERS; i++) {
      own.add(d.stores.probeStore(""));
    }
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(SECONDS);
    List<Future<List<Integer>>> writers = new ArrayList<>();
    for (int w = 0; w < WRITERS; w++) {
      final int writer = w;
      writers.add(threads.submit(() -> write(writer, end)));
    }
    List<Future<Integer>> churners = new ArrayList<>();
    for (Path p : own) {
      churners.add(threads.submit(() -> churn(p, end)));
    }

    List<Integer> committed = new ArrayList<>();
    for (Future<List<Integer>> f : writers) {
      committed.addAll(f.get(SECONDS + 120, TimeUnit.SECONDS));
    }
    int rounds = 0;
    for (Future<Integer> f : churners) {
      int n = f.get(120, TimeUnit.SECONDS);
      assertTrue(n > 0);
      rounds += n;
    }
    System.out.printf("threads: %d rows committed in %d s, %d conflicts and %d refused"
        + " admissions retried, %d instance opens and ends beside%n", committed.size(), SECONDS,
        conflicts.get(), admissionRefusals.get(), rounds);
    assertTrue("no unit committed", !committed.isEmpty());

    // Every committed key read back once, and nothing else.
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    Map<Integer, Integer> seen = new HashMap<>();
    MDSRTbl rt;
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      seen.merge(DataTestSupport.id(rt), 1, Integer::sum);
    }
    q.relQry(q.qryDsc, 0);
    for (Map.Entry<Integer, Integer> e : seen.entrySet()) {
      assertEquals("key " + e.getKey(), 1, (int) e.getValue());
    }
    assertEquals(new TreeSet<>(committed), new TreeSet<>(seen.keySet()));
    assertEquals(committed.size(), seen.size());
  }
}
