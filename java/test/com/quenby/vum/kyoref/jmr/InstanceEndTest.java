package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.PROBE_SESSION;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertSessionDead;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.files;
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
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The end of an instance or a session ends the bridge blocks that hang on it
 * (sessions, queries and statements, generated row tables), waiting for a
 * native inside them, and refuses while a driver pins one; an instance
 * displaced from its JMR_INS_TABLE slot stays known; many threads open and
 * end instances at once.
 */
public class InstanceEndTest {
  private static final String PINNED = "JMR - Illogic Block held by a driver descriptor";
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

  /** A template native of a query or a row table on a dead token. */
  private static void assertBlockDead(Object self, int row, int token) {
    assertInvalidToken(thrown(() -> BridgeTestNatives.templateCall(self, row, token, 0, 0, null, 0)),
        "");
  }

  @Test
  public void terminateAndDiscardEndTheSessionsAndTheBlocksOnThem() throws Exception {
    for (boolean discard : new boolean[] {false, true}) {
      Path loc = stores.probeStore("");
      MDSInstance ins = instance(1);
      int insToken = open(ins, openUri("prv", loc, ""));
      MDSSession one = new MDSSession(ins, (short) 1);
      MDSSession two = new MDSSession(ins, (short) 2);
      int t1 = one.open(insToken, PROBE_SESSION);
      int t2 = two.open(insToken, PROBE_SESSION);
      two.beginTxn(t2, 0);
      assertEquals(0, BridgeTestNatives.probeInsert(t2, 1));
      int query = BridgeTestNatives.hangQuery(t1, 0);
      int queryRows = BridgeTestNatives.rowTableOf(query);
      int generated = BridgeTestNatives.hangRowTable(insToken, 0);
      assertEquals(3, BridgeTestNatives.instanceBlock(insToken)[5]);

      if (discard) {
        ins.discard(insToken);
        assertEquals(List.of(), files(loc));
      } else {
        ins.terminate(insToken);
      }
      assertNull(ins.mdsDiag);
      assertSessionDead(one, t1);
      assertSessionDead(two, t2);
      assertBlockDead(one, BridgeTestNatives.ROW_QUERY, query);
      assertBlockDead(one, BridgeTestNatives.ROW_ACCESSOR, queryRows);
      assertBlockDead(ins, BridgeTestNatives.ROW_ACCESSOR, generated);
      StoreTestSupport.assertNothingHeld();
    }
  }

  @Test
  public void terminatingASessionEndsItsQueriesAndStatements() throws Exception {
    Path loc = stores.probeStore("");
    MDSInstance ins = instance(1);
    int insToken = open(ins, openUri("prv", loc, ""));
    MDSSession ses = new MDSSession(ins, (short) 1);
    int token = ses.open(insToken, PROBE_SESSION);
    int query = BridgeTestNatives.hangQuery(token, 0);
    int queryRows = BridgeTestNatives.rowTableOf(query);
    assertEquals(1, BridgeTestNatives.sessionBlock(token)[1]);
    ses.terminate(token);
    assertBlockDead(ses, BridgeTestNatives.ROW_QUERY, query);
    assertBlockDead(ses, BridgeTestNatives.ROW_ACCESSOR, queryRows);
    assertEquals(0, BridgeTestNatives.instanceBlock(insToken)[5]);
    ins.terminate(insToken);
  }

  @Test
  public void aPinnedRowTableRefusesTheEndAndLeavesEverythingAsItWas() throws Exception {
    Path loc = stores.probeStore("");
    MDSInstance ins = instance(1);
    int insToken = open(ins, openUri("prv", loc, ""));
    MDSSession ses = new MDSSession(ins, (short) 1);
    int token = ses.open(insToken, PROBE_SESSION);
    int query = BridgeTestNatives.hangQuery(token, 1);
    int queryRows = BridgeTestNatives.rowTableOf(query);
    int generated = BridgeTestNatives.hangRowTable(insToken, 0);

    for (StoreTestSupport.ThrowingRunnable end : new StoreTestSupport.ThrowingRunnable[] {
             () -> ses.terminate(token), () -> ins.terminate(insToken), () -> ins.discard(insToken)}) {
      Throwable t = thrown(end);
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals(PINNED, t.getMessage());
    }
    // Nothing was ended: the session works, every block is there.
    ses.beginTxn(token, 0);
    ses.commitTxn(token, 0);
    assertEquals(1, BridgeTestNatives.templateCall(ses, BridgeTestNatives.ROW_QUERY, query, 0, 0,
        null, 0));
    assertNotNull(BridgeTestNatives.sessionBlock(token));
    assertEquals(insToken, BridgeTestNatives.tableSlot(0));
    assertEquals(2, BridgeTestNatives.instanceBlock(insToken)[5]);

    // A generated row table pins the instance alone.
    assertTrue(BridgeTestNatives.pinRowTableOf(queryRows, 0));
    assertTrue(BridgeTestNatives.pinRowTableOf(generated, 2));
    ses.terminate(token);
    assertEquals(PINNED, thrown(() -> ins.terminate(insToken)).getMessage());
    assertTrue(BridgeTestNatives.pinRowTableOf(generated, 0));
    ins.terminate(insToken);
    assertBlockDead(ins, BridgeTestNatives.ROW_ACCESSOR, generated);
  }

  @Test
  public void aTerminateWhileACommitRunsWaitsForTheCommit() throws Exception {
    Path loc = stores.probeStore("");
    ExecutorService pool = Executors.newSingleThreadExecutor();
    try {
      boolean seen = false;
      for (int attempt = 0; attempt < 20 && !seen; attempt++) {
        MDSInstance ins = instance(1);
        int insToken = open(ins, openUri("prv", loc, ""));
        MDSSession ses = new MDSSession(ins, (short) 1);
        int token = ses.open(insToken, PROBE_SESSION);
        int first = attempt * 10_000;
        ses.beginTxn(token, 0);
        assertEquals(0, BridgeTestNatives.probeInsertMany(token, first, 2_000));
        Future<?> commit = pool.submit(() -> {
          ses.commitTxn(token, 0);
          return null;
        });
        while (!BridgeTestNatives.sessionHeld(token) && !commit.isDone()) {
          Thread.onSpinWait();
        }
        seen = !commit.isDone();
        ins.terminate(insToken);
        // The commit ran to its end without an exception (its thread
        // completes the Future only after the native has left, so isDone
        // may still be false here).
        commit.get(10, TimeUnit.SECONDS);
        assertSessionDead(ses, token);
        // The commit's rows are in the store.
        MDSInstance check = instance(2);
        int checkToken = open(check, openUri("prv", loc, ""));
        MDSSession reader = new MDSSession(check, (short) 1);
        int readerToken = reader.open(checkToken, PROBE_SESSION);
        assertEquals(2_000 * (attempt + 1), BridgeTestNatives.probeCount(readerToken, -1));
        check.terminate(checkToken);
      }
      assertTrue("a terminate met a commit inside its session", seen);
    } finally {
      pool.shutdownNow();
    }
  }

  @Test
  public void anInstanceDisplacedFromItsSlotStaysKnown() throws Exception {
    Path locA = stores.location();
    Path locB = stores.location();
    // The first terminated: the slot keeps the second.
    MDSInstance a = instance(1);
    int ta = open(a, createUri("prv", locA, ""));
    MDSInstance b = instance(1);
    int tb = open(b, createUri("prv", locB, ""));
    assertEquals(tb, BridgeTestNatives.tableSlot(0));
    assertEquals(2, BridgeTestNatives.openInstances());
    a.terminate(ta);
    assertEquals(tb, BridgeTestNatives.tableSlot(0));
    assertEquals(1, BridgeTestNatives.openInstances());
    b.terminate(tb);
    // The second terminated: the first stays open, out of the slot.
    ta = open(a, openUri("prv", locA, ""));
    tb = open(b, openUri("prv", locB, ""));
    b.terminate(tb);
    assertEquals(0, BridgeTestNatives.tableSlot(0));
    assertEquals(1, BridgeTestNatives.openInstances());
    assertNotNull(BridgeTestNatives.instanceBlock(ta));
    a.terminate(ta);
  }

  @Test
  public void eightThreadsOpenAndEndInstancesOnTheirOwnSlots() throws Exception {
    // 250 rounds a thread in ctest; scripts/jmr-long-runs.sh ends runs the
    // thousand.
    final int rounds = Integer.getInteger("kyo.threads.rounds", 250);
    List<Path> locs = new ArrayList<>();
    for (int i = 0; i < 8; i++) {
      locs.add(stores.location());
    }
    ExecutorService pool = Executors.newFixedThreadPool(8);
    try {
      List<Future<?>> done = new ArrayList<>();
      for (int i = 0; i < 8; i++) {
        final int ordLocSet = i + 1;
        final Path loc = locs.get(i);
        done.add(pool.submit(() -> {
          MDSInstance ins = instance(ordLocSet);
          // Virtual instances with the small cache: the test is about the
          // bridge's table, not the store's start.
          for (int r = 0; r < rounds; r++) {
            int token = open(ins, createUri("vrt", loc, "opt=dsk;"));
            assertEquals(token, BridgeTestNatives.tableSlot(ordLocSet - 1));
            if (r % 2 == 0) {
              ins.terminate(token);
            } else {
              ins.discard(token);
            }
          }
          return null;
        }));
      }
      for (Future<?> f : done) {
        f.get(10, TimeUnit.MINUTES);
      }
    } finally {
      pool.shutdownNow();
    }
  }
}
