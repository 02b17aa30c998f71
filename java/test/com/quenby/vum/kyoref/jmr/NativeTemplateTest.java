package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.RaiserTest.utf8;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_ACCESSOR;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_INSTANCE;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_LOB;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_QUERY;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_SESSION;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.ROW_STATEMENT;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The native template, with rows of every kind of native over a chain of
 * bridge blocks: tokens and blocks refused, the raiser each answer takes,
 * warnings, the busy word and the release routines.
 */
public class NativeTemplateTest {
  private static final String INVALID_TOKEN = "JMR - Illogic Invalid Token";
  private static final String BUSY = "JMR - Illogic Block in use by another thread";

  private MDSInstance instance;
  private MDSSession session;
  private MDSQuery query;
  private MDSStatement statement;
  private MDSRTbl rowTable;
  private MDSBlob blob;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void chain() {
    instance = new MDSInstance();
    session = new MDSSession(instance, (short) 1);
    query = new MDSQuery(session, (short) 1);
    statement = new MDSStatement(session, (short) 1);
    rowTable = new MDSRTbl(instance, (short) 1, (short) 1, (short) 1);
    blob = new MDSBlob(rowTable, ByteBuffer.allocate(1), null, 0, (short) 1, (short) 1);
    assertEquals(0, BridgeTestNatives.craftChain(instance, 1));
  }

  @After
  public void nothingHeld() {
    BridgeTestNatives.clearFaults();
    BridgeTestNatives.pinRowTable(0);
    assertEquals(0, BridgeTestNatives.endChain());
    BridgeTestNatives.dropEmptyTokens();
    assertEquals(0, BridgeTestNatives.liveBlocks());
    assertEquals(0, BridgeTestNatives.globalRefs());
    for (int tokClass = 1; tokClass <= 7; tokClass++) {
      assertEquals("tokens of class " + tokClass, 0, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  private static int token(int tokClass) {
    return BridgeTestNatives.chainToken(tokClass);
  }

  /** What the native threw; it must throw. */
  private static Throwable thrownBy(Object self, int row, int token, int rc, int wc) {
    try {
      BridgeTestNatives.templateCall(self, row, token, rc, wc, utf8("store text"), 0);
    } catch (Throwable t) {
      return t;
    }
    fail("row " + row + " rc " + rc + " threw nothing");
    return null;
  }

  @Test
  public void tokensThatLeadToNoBlockOfTheKindGetTheInvalidTokenText() {
    Object[][] cases = {
        // row, token, what the token service (or the id word) says
        {ROW_QUERY, token(2), "MDS_RET_SPITOKCLS(34)"},       // a session's token
        {ROW_QUERY, token(3) ^ 0x00010000, "MDS_RET_SPITOKSEQ(35)"},  // another sequence
        {ROW_SESSION, 0, "MDS_RET_SPITOKCLS(34)"},
        {ROW_LOB, token(-6), "MDS_RET_IVL_HDL(12)"},           // a store LOB list's token
    };
    for (Object[] c : cases) {
      Throwable t = thrownBy(query, (Integer) c[0], (Integer) c[1], 0, 0);
      assertSame(IllegalArgumentException.class, t.getClass());
      String message = t.getMessage();
      assertTrue(message, message.startsWith(INVALID_TOKEN + c[2]));
      assertNull(t.getCause());
    }
    assertNull("nothing was reported", instance.feJMRDiag);
  }

  @Test
  public void aTokenWithoutItsBlockGetsTheNativesOwnText() {
    Throwable t = thrownBy(query, ROW_QUERY, BridgeTestNatives.emptyToken(3), 0, 0);
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MQRY Invalid QryDsc or RtbDsc", t.getMessage());
    t = thrownBy(session, ROW_SESSION, BridgeTestNatives.emptyToken(2), 0, 0);
    assertEquals("JMR - MSES Invalid SesHdl", t.getMessage());
  }

  @Test
  public void successClearsMdsDiag() {
    query.mdsDiag = new MDSDiagnostic(instance);
    assertEquals(1, BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, 0));
    assertNull(query.mdsDiag);
    assertNull(instance.feJMRDiag);
  }

  @Test
  public void eachFailureTakesItsRaiserWithTheDiagnosticInMdsDiag() {
    Object[][] cases = {
        // self, row, token class, rc, expected class (null: the MDSException itself)
        {query, ROW_QUERY, 3, 13, IllegalArgumentException.class},
        {query, ROW_QUERY, 3, 319, IllegalStateException.class},
        {query, ROW_QUERY, 3, 800, null},
        {query, ROW_QUERY, 3, 1067, null},
        {session, ROW_SESSION, 2, 800, OutOfMemoryError.class},
        {session, ROW_SESSION, 2, 315, IllegalStateException.class},
        {blob, ROW_LOB, 6, 1064, IOException.class},
        {blob, ROW_LOB, 6, 309, IllegalStateException.class},
        {blob, ROW_LOB, 6, 12, IllegalArgumentException.class},
        {instance, ROW_INSTANCE, 1, 214, null},
    };
    for (Object[] c : cases) {
      int rc = (Integer) c[3];
      instance.feJMRDiag = null;
      Throwable t = thrownBy(c[0], (Integer) c[1], token((Integer) c[2]), rc, 0);
      Throwable mds = c[4] == null ? t : t.getCause();
      if (c[4] != null) {
        assertSame("rc " + rc, c[4], t.getClass());
      }
      assertSame("rc " + rc, MDSException.class, mds.getClass());
      assertEquals(rc, ((MDSException) mds).mdsRCode);
      MDSDiagnostic d = diagOf(c[0]);
      assertNotNull("rc " + rc, d);
      assertEquals(rc, d.mdsRCode);
      assertSame(c[0], d.related);
      assertNotNull("the report", instance.feJMRDiag);
    }
    assertEquals(9, query.mdsDiag.jmrId);
    assertEquals(44, query.mdsDiag.mdsOper);
  }

  private MDSDiagnostic diagOf(Object self) {
    if (self == query) return query.mdsDiag;
    if (self == session) return session.mdsDiag;
    if (self == blob) return blob.mdsDiag;
    return instance.mdsDiag;
  }

  @Test
  public void aWarningOfAnAccessorLeavesADiagnosticWithoutReportOrException() {
    assertEquals(2,
        BridgeTestNatives.templateCall(rowTable, ROW_ACCESSOR, token(5), 1, 3, utf8("trunc"), 0));
    assertNotNull(rowTable.mdsDiag);
    assertEquals(1, rowTable.mdsDiag.mdsRCode);
    assertEquals(3, rowTable.mdsDiag.mdsWCode);
    assertEquals(12, rowTable.mdsDiag.jmrId);
    assertNull("no report", instance.feJMRDiag);
    // End of data is no warning to report; other rows keep their Part.
    assertEquals(1,
        BridgeTestNatives.templateCall(rowTable, ROW_ACCESSOR, token(5), 1, 2, null, 0));
    assertNull(rowTable.mdsDiag);
    query.mdsDiag = new MDSDiagnostic(instance);
    assertEquals(1, BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 1, 3, null, 0));
    assertNull(query.mdsDiag);
  }

  /** Waits until a native is inside the chain's block of that class. */
  private static void awaitInside(int tokClass) throws InterruptedException {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
    while (!BridgeTestNatives.chainBlockHeld(tokClass)) {
      assertTrue("no native entered", System.nanoTime() < deadline);
      Thread.sleep(1);
    }
  }

  @Test
  public void aSecondThreadInTheBlockIsRefusedAndTheFirstCompletes() throws Exception {
    ExecutorService pool = Executors.newSingleThreadExecutor();
    try {
      Future<Integer> first = pool.submit(() ->
          BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, 60_000));
      awaitInside(3);
      Throwable t = thrownBy(query, ROW_QUERY, token(3), 0, 0);
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals(BUSY, t.getMessage());
      // The query moves its row: its row table is held too, and so are its LOBs.
      assertEquals(BUSY, thrownBy(rowTable, ROW_ACCESSOR, token(5), 0, 0).getMessage());
      assertEquals(BUSY, thrownBy(blob, ROW_LOB, token(6), 0, 0).getMessage());
      // Another block of the chain is free.
      assertEquals(1, BridgeTestNatives.templateCall(session, ROW_SESSION, token(2), 0, 0, null, 0));
      assertFalse("the first is still inside", first.isDone());
      BridgeTestNatives.openHeld();
      assertEquals(Integer.valueOf(1), first.get(30, TimeUnit.SECONDS));
      assertNull(query.mdsDiag);
      assertEquals(1, BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, 0));
    } finally {
      BridgeTestNatives.openHeld();
      pool.shutdownNow();
    }
  }

  @Test
  public void aReleaseWaitsForTheNativeInsideAndThenTheTokensAreDead() throws Exception {
    ExecutorService pool = Executors.newSingleThreadExecutor();
    try {
      int queryToken = token(3);
      int rowToken = token(5);
      int lobToken = token(6);
      long ended = BridgeTestNatives.storeCallsEnded();
      Future<Integer> inside = pool.submit(() ->
          BridgeTestNatives.templateCall(query, ROW_QUERY, queryToken, 0, 0, null, 400));
      awaitInside(3);
      assertEquals(0, BridgeTestNatives.endChain());
      // Counted inside the block: the release returned only after the native's
      // store call ended. Its thread completes the future a moment later.
      assertEquals("the native inside finished first", ended + 1,
          BridgeTestNatives.storeCallsEnded());
      assertEquals(Integer.valueOf(1), inside.get(30, TimeUnit.SECONDS));
      for (Object[] c : new Object[][] {{ROW_QUERY, queryToken}, {ROW_ACCESSOR, rowToken},
               {ROW_LOB, lobToken}}) {
        Throwable t = thrownBy(query, (Integer) c[0], (Integer) c[1], 0, 0);
        assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
      }
    } finally {
      BridgeTestNatives.openHeld();
      pool.shutdownNow();
    }
  }

  @Test
  public void aPinnedRowTableIsNotReleased() {
    BridgeTestNatives.pinRowTable(1);
    assertEquals(1, BridgeTestNatives.endChain());
    assertEquals(1, BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, 0));
    assertEquals(1, BridgeTestNatives.templateCall(rowTable, ROW_ACCESSOR, token(5), 0, 0, null, 0));
  }

  @Test
  public void aCppExceptionEndsTheNativeWithOutOfMemoryErrorAndLeavesTheBlock() {
    try {
      BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, -1);
      fail("no OutOfMemoryError");
    } catch (OutOfMemoryError e) {
      assertEquals("JMR - Fatal Error; native ended by a C++ exception", e.getMessage());
    }
    assertEquals(1, BridgeTestNatives.templateCall(query, ROW_QUERY, token(3), 0, 0, null, 0));
  }

  @Test
  public void noDiagnosticIsMadeWhileAnExceptionIsPending() {
    try {
      BridgeTestNatives.diagnoseAfterPending(instance);
      fail("the first exception is lost");
    } catch (IllegalStateException e) {
      assertEquals("first exception", e.getMessage());
    }
    assertNull(instance.feJMRDiag);
  }

  @Test
  public void aStatementNativeWorksOnAStatementsChain() {
    assertEquals(0, BridgeTestNatives.endChain());
    assertEquals(0, BridgeTestNatives.craftChain(instance, 3));
    Throwable t = thrownBy(statement, ROW_STATEMENT, token(4), 451, 0);
    assertSame(MDSException.class, t.getClass());
    assertEquals(8, statement.mdsDiag.jmrId);
    assertTrue(instance.feJMRDiag.contains(" Operation: MSTM_ExecIns\n"));
    assertTrue(instance.feJMRDiag.contains("\n   MDS STBL Stmt\n"));
    // A statement's token is not a query's.
    assertTrue(thrownBy(query, ROW_QUERY, token(4), 0, 0).getMessage().startsWith(INVALID_TOKEN));
  }
}
