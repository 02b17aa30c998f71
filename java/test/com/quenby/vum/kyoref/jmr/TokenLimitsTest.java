package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.util.ArrayList;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.Callable;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The token pool's classes at their maxima: each class holds 3,968 live
 * tokens in the process. A native refused because a class is full says so
 * whichever of its tokens found it full; the published limits of an
 * instance hold on a table with one LOB column; on a table with two, the
 * LOB class bounds the row tables alive at once, and threads that acquire
 * side by side all meet the same refusal with its words.
 */
public class TokenLimitsTest {
  private static final int CLASS_MAX = 3968;
  private static final int MLOB = 6;
  private static final String[][] ONE_LOB = {
      {"ID", "INTEGER", "0"}, {"DOC", "CLOB", "1", "2000"}};
  private static final String[][] TWO_LOBS = {
      {"ID", "INTEGER", "0"}, {"DOC", "CLOB", "1", "2000"}, {"PIC", "BLOB", "1", "2000"}};

  private final DataTestSupport d = new DataTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.dropFilledTokens();
    d.close();
  }

  /** The refusal of a full class, as every native gives it. */
  private static void assertClassFull(String what, Throwable t, int tokClass) {
    String text = "MDS_RET_SPITOKMAX(33)  Maximum Tokens for class (cls=" + tokClass
        + " full max=" + CLASS_MAX + ")";
    assertSame(what + ": " + t, MDSException.class, t.getClass());
    MDSException e = (MDSException) t;
    assertEquals(what, 33, e.mdsRCode);
    assertEquals(what, text, e.mdsTxt);
    assertEquals(what, text, e.getMessage());
  }

  private MDSStatement statement(MDSSession s, int sesToken) throws MDSException {
    MDSStatement st = new MDSStatement(s, (short) 1);
    st.stmDsc = st.acqStm(sesToken, (short) 1, d.ref, 0);
    assertNotEquals(0, st.stmDsc);
    return st;
  }

  private MDSQuery query(MDSSession s, int sesToken) throws MDSException {
    MDSQuery q = new MDSQuery(s, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, d.ref, 0);
    assertNotEquals(0, q.qryDsc);
    return q;
  }

  /**
   * Each token a native takes, found with its class full: the instance's,
   * the session's, the query's, the statement's, the statement's row
   * table's, and on the LOB class the store's LOB list's and the LOB
   * object's. Nothing the refused native took stays.
   */
  @Test
  public void aNativeThatFindsATokenClassFullSaysSo() throws Exception {
    d.openTable("ONE", ONE_LOB);
    Object[][] cases = {
        // class, tokens left free, the native
        {1, 0, (StoreTestSupport.ThrowingRunnable) () ->
            instance(2).initialize(createUri("prv", d.stores.location(), ""), 0)},
        {2, 0, (StoreTestSupport.ThrowingRunnable) () ->
            new MDSSession(d.ins, (short) 2).open(d.insToken, "wqlmds:C;")},
        {3, 0, (StoreTestSupport.ThrowingRunnable) () -> query(d.session, d.sesToken)},
        {4, 0, (StoreTestSupport.ThrowingRunnable) () -> statement(d.session, d.sesToken)},
        {5, 0, (StoreTestSupport.ThrowingRunnable) () -> statement(d.session, d.sesToken)},
        // One left: the store's second LOB list of the column meets the
        // full class; two left: the lists take both, the LOB object meets it.
        {MLOB, 1, (StoreTestSupport.ThrowingRunnable) () -> statement(d.session, d.sesToken)},
        {MLOB, 2, (StoreTestSupport.ThrowingRunnable) () -> statement(d.session, d.sesToken)},
    };
    for (Object[] c : cases) {
      int tokClass = (Integer) c[0];
      int left = (Integer) c[1];
      String what = "class " + tokClass + ", " + left + " left";
      int before = BridgeTestNatives.tokensInUse(tokClass);
      assertTrue(what, BridgeTestNatives.fillTokens(tokClass, left) >= 0);
      assertClassFull(what, thrown((StoreTestSupport.ThrowingRunnable) c[2]), tokClass);
      assertEquals(what, CLASS_MAX - left, BridgeTestNatives.tokensInUse(tokClass));
      BridgeTestNatives.dropFilledTokens();
      assertEquals(what, before, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  /** Sessions, up to `count`, the first the table's own. */
  private List<Object[]> sessions(int count) throws Exception {
    List<Object[]> all = new ArrayList<>();
    all.add(new Object[] {d.session, d.sesToken});
    for (int n = 2; n <= count; n++) {
      MDSSession s = new MDSSession(d.ins, (short) n);
      all.add(new Object[] {s, s.open(d.insToken, "wqlmds:C;")});
    }
    return all;
  }

  /**
   * 16 sessions of 32 statements and 32 queries each, the limits the
   * instance publishes, on a table with a LOB column: every one is had,
   * and the next of each kind is refused by its own limit.
   */
  @Test
  public void thePublishedLimitsHoldOnATableWithOneLobColumn() throws Exception {
    d.openTable("ONE", ONE_LOB);
    List<Object[]> all = sessions(MDSInstance.mdsMaxSes);
    for (Object[] s : all) {
      for (int i = 0; i < MDSInstance.mdsMaxStmtSes; i++) {
        statement((MDSSession) s[0], (Integer) s[1]);
      }
      for (int i = 0; i < MDSInstance.mdsMaxQuerySes; i++) {
        query((MDSSession) s[0], (Integer) s[1]);
      }
    }
    int rowTables = MDSInstance.mdsMaxSes * (MDSInstance.mdsMaxStmtSes + MDSInstance.mdsMaxQuerySes);
    assertEquals(rowTables, BridgeTestNatives.tokensInUse(5));
    assertEquals(3 * rowTables, BridgeTestNatives.tokensInUse(MLOB));
    Object[][] beyond = {
        {305, (StoreTestSupport.ThrowingRunnable) () -> statement(d.session, d.sesToken)},
        {306, (StoreTestSupport.ThrowingRunnable) () -> query(d.session, d.sesToken)},
        {303, (StoreTestSupport.ThrowingRunnable) () ->
            new MDSSession(d.ins, (short) 17).open(d.insToken, "wqlmds:C;")},
    };
    for (Object[] b : beyond) {
      Throwable t = thrown((StoreTestSupport.ThrowingRunnable) b[1]);
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals(b[0], ((MDSException) t.getCause()).mdsRCode);
    }
  }

  /**
   * On a table with two LOB columns each row table takes six tokens of the
   * LOB class (its two LOB objects' and the store's four LOB lists'), so
   * 661 are alive at most. Sixteen threads, each on a session of its own,
   * acquire queries and statements until they are refused: every refusal
   * is the full class with its words, whichever token met it. Releasing
   * one makes room for one.
   */
  @Test
  public void withTwoLobColumnsTheLobClassBoundsTheRowTablesForEveryThread() throws Exception {
    d.openTable("TWO", TWO_LOBS);
    int threads = MDSInstance.mdsMaxSes;
    List<Object[]> all = sessions(threads);
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    CyclicBarrier start = new CyclicBarrier(threads);
    List<Future<Throwable>> refusals = new ArrayList<>();
    Queue<Object[]> statements = new ConcurrentLinkedQueue<>();  // statement, its session
    try {
      for (Object[] s : all) {
        MDSSession ses = (MDSSession) s[0];
        int sesToken = (Integer) s[1];
        refusals.add(pool.submit((Callable<Throwable>) () -> {
          start.await();
          for (int i = 0; i < MDSInstance.mdsMaxStmtSes; i++) {
            try {
              statements.add(new Object[] {statement(ses, sesToken), s});
              query(ses, sesToken);
            } catch (MDSException e) {
              return e;
            }
          }
          return null;
        }));
      }
      for (Future<Throwable> f : refusals) {
        Throwable t = f.get(300, TimeUnit.SECONDS);
        if (t != null) {
          assertClassFull("a thread's refusal", t, MLOB);
        }
      }
    } finally {
      pool.shutdownNow();
    }
    // A refused acquire held tokens for a moment: what the threads left,
    // one thread fills up.
    for (Object[] s : all) {
      try {
        for (int i = 0; i < MDSInstance.mdsMaxStmtSes; i++) {
          statements.add(new Object[] {statement((MDSSession) s[0], (Integer) s[1]), s});
        }
      } catch (IllegalStateException sessionFull) {
        assertEquals(305, ((MDSException) sessionFull.getCause()).mdsRCode);
      } catch (MDSException e) {
        assertClassFull("filled up", e, MLOB);
        break;
      }
    }
    int most = CLASS_MAX / 6;
    assertEquals(most, BridgeTestNatives.tokensInUse(5));
    assertEquals(6 * most, BridgeTestNatives.tokensInUse(MLOB));
    Object[] one = statements.remove();
    MDSStatement st = (MDSStatement) one[0];
    st.relStm(st.stmDsc, 0);
    Object[] on = (Object[]) one[1];
    statement((MDSSession) on[0], (Integer) on[1]);
    assertEquals(most, BridgeTestNatives.tokensInUse(5));
  }
}
