package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.PROBE_SESSION;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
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
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * MDSSession.open, terminate, beginTxn, commitTxn and abortTxn against a real
 * store with the probe table: the session block, the refusals before the
 * store is called, each store answer's raiser with its diagnostic, and units
 * of work as a second session sees them.
 */
public class SessionNativesTest {
  private final StoreTestSupport stores = new StoreTestSupport();
  private MDSInstance ins;
  private int insToken;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    Path loc = stores.probeStore("");
    ins = instance(1);
    insToken = open(ins, openUri("prv", loc, ""));
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.clearFaults();
    if (insToken != 0) {
      ins.terminate(insToken);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  private MDSSession session() {
    return new MDSSession(ins, (short) 1);
  }

  /** A diagnostic of a session native: class 7 and the native's operation. */
  private static void assertDiag(MDSSession ses, int rc, int operation) {
    assertNotNull("mdsDiag", ses.mdsDiag);
    assertEquals(rc, ses.mdsDiag.mdsRCode);
    assertEquals(7, ses.mdsDiag.jmrId);
    assertEquals(operation, ses.mdsDiag.mdsOper);
    assertSame(ses, ses.mdsDiag.related);
  }

  private static MDSException cause(Throwable t, Class<?> expected) {
    assertSame(expected, t.getClass());
    Throwable mds = expected == MDSException.class ? t : t.getCause();
    assertSame(MDSException.class, mds.getClass());
    return (MDSException) mds;
  }

  @Test
  public void openPutsTheSessionOnItsInstanceAndTerminateTakesItOff() throws Exception {
    MDSSession ses = session();
    ses.mdsDiag = new MDSDiagnostic(ins);
    int token = ses.open(insToken, PROBE_SESSION);
    assertTrue(token != 0);
    assertNull(ses.mdsDiag);
    assertEquals(PROBE_SESSION.length(), BridgeTestNatives.sessionBlock(token)[0]);
    assertEquals("on the instance's list", 1, BridgeTestNatives.instanceBlock(insToken)[5]);
    assertEquals(1, BridgeTestNatives.tokensInUse(2));
    ses.mdsDiag = new MDSDiagnostic(ins);
    ses.terminate(token);
    assertNull(ses.mdsDiag);
    assertNull(BridgeTestNatives.sessionBlock(token));
    assertEquals(0, BridgeTestNatives.instanceBlock(insToken)[5]);
    assertInvalidToken(thrown(() -> ses.terminate(token)), "");
    assertInvalidToken(thrown(() -> ses.commitTxn(token, 0)), "");
  }

  @Test
  public void openRefusesATokenOfAnotherClassAndATokenWithoutItsInstance() throws Exception {
    MDSSession ses = session();
    int token = ses.open(insToken, PROBE_SESSION);
    assertInvalidToken(thrown(() -> session().open(token, PROBE_SESSION)),
        "MDS_RET_SPITOKCLS(34)");
    Throwable t = thrown(() -> session().open(BridgeTestNatives.emptyToken(1), PROBE_SESSION));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MSES Invalid RefHdl", t.getMessage());
    t = thrown(() -> ses.beginTxn(BridgeTestNatives.emptyToken(2), 0));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MSES Invalid SesHdl", t.getMessage());
    // terminate only releases a token without its block.
    int empty = BridgeTestNatives.emptyToken(2);
    ses.terminate(empty);
    assertInvalidToken(thrown(() -> ses.terminate(empty)), "");
    BridgeTestNatives.dropEmptyTokens();
    ses.terminate(token);
  }

  @Test
  public void optionStringsOf448BytesAreAcceptedAnd449Refused() throws Exception {
    String base = "wqlmds:PROBE;s01:true";
    String ok = base + "x".repeat(447 - base.length()) + ";";
    String tooLong = base + "x".repeat(448 - base.length()) + ";";
    assertEquals(448, ok.length());
    MDSSession ses = session();
    int token = ses.open(insToken, ok);
    assertEquals(448, BridgeTestNatives.sessionBlock(token)[0]);
    ses.terminate(token);
    long blocks = BridgeTestNatives.liveBlocks();
    Throwable t = thrown(() -> ses.open(insToken, tooLong));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MSES onverted UTF-8 Uri incorrect length", t.getMessage());
    assertNull("the store was not called", ses.mdsDiag);
    assertEquals(blocks, BridgeTestNatives.liveBlocks());
    assertEquals(0, BridgeTestNatives.tokensInUse(2));
  }

  @Test
  public void theSeventeenthSessionIsAnswered303() throws Exception {
    List<MDSSession> objects = new ArrayList<>();
    List<Integer> tokens = new ArrayList<>();
    for (int i = 0; i < 16; i++) {
      MDSSession ses = session();
      objects.add(ses);
      tokens.add(ses.open(insToken, PROBE_SESSION));
    }
    MDSSession seventeenth = session();
    Throwable t = thrown(() -> seventeenth.open(insToken, PROBE_SESSION));
    assertEquals(303, cause(t, IllegalStateException.class).mdsRCode);
    assertDiag(seventeenth, 303, 20);
    assertEquals(16, BridgeTestNatives.tokensInUse(2));
    assertEquals(16, BridgeTestNatives.instanceBlock(insToken)[5]);
    for (int i = 0; i < 16; i++) {
      objects.get(i).terminate(tokens.get(i));
    }
  }

  @Test
  public void anUnknownContainerIsAnswered214AndRefusedAdmission300() throws Exception {
    MDSSession ses = session();
    Throwable t = thrown(() -> ses.open(insToken, "wqlmds:NOPE;"));
    assertEquals(214, cause(t, MDSException.class).mdsRCode);
    assertDiag(ses, 214, 20);
    // The container's lock refused (the record-conflict seam): a state.
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_RECORD_NOT_GRANTED, 1, 0);
    t = thrown(() -> ses.open(insToken, PROBE_SESSION));
    BridgeTestNatives.clearFaults();
    int rc = cause(t, IllegalStateException.class).mdsRCode;
    assertEquals(300, rc);
    assertDiag(ses, 300, 20);
    assertEquals(0, BridgeTestNatives.instanceBlock(insToken)[5]);
  }

  @Test
  public void allocationFailuresOfTheStoreAndOfTheBridge() throws Exception {
    MDSSession ses = session();
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 1);
    Throwable t = thrown(() -> ses.open(insToken, PROBE_SESSION));
    BridgeTestNatives.clearFaults();
    assertEquals(800, cause(t, OutOfMemoryError.class).mdsRCode);
    assertDiag(ses, 800, 20);
    // The session block, then the entry of the instance's list.
    for (int nth = 1; nth <= 2; nth++) {
      BridgeTestNatives.armBlockFaults(nth, 1);
      t = thrown(() -> session().open(insToken, PROBE_SESSION));
      BridgeTestNatives.clearFaults();
      assertSame(OutOfMemoryError.class, t.getClass());
      assertEquals("JMR - Fatal Error cannot acquire SesHdl", t.getMessage());
      assertEquals(0, BridgeTestNatives.tokensInUse(2));
      assertEquals(0, BridgeTestNatives.instanceBlock(insToken)[5]);
    }
    // Every store session was closed again: sixteen open.
    List<Integer> tokens = new ArrayList<>();
    for (int i = 0; i < 16; i++) {
      tokens.add(ses.open(insToken, PROBE_SESSION));
    }
    for (int token : tokens) {
      ses.terminate(token);
    }
  }

  @Test
  public void commitAndAbortWithoutAUnitAreAnswered316() throws Exception {
    MDSSession ses = session();
    int token = ses.open(insToken, PROBE_SESSION);
    Object[][] cases = {{"commit", 23}, {"abort", 24}};
    for (Object[] c : cases) {
      Throwable t = thrown(() -> {
        if (c[0].equals("commit")) {
          ses.commitTxn(token, 0);
        } else {
          ses.abortTxn(token, 0);
        }
      });
      assertEquals(316, cause(t, IllegalStateException.class).mdsRCode);
      assertDiag(ses, 316, (Integer) c[1]);
    }
    ses.beginTxn(token, 0);
    assertNull(ses.mdsDiag);
    ses.commitTxn(token, 0);
    ses.terminate(token);
  }

  /** The option word reaches the store whole: a commit with 0x2 begins the next unit. */
  @Test
  public void aCommitsOptionWordReachesTheStore() throws Exception {
    MDSSession a = session();
    MDSSession b = session();
    int ta = a.open(insToken, PROBE_SESSION);
    int tb = b.open(insToken, PROBE_SESSION);
    a.beginTxn(ta, 0);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 1));
    a.commitTxn(ta, 0x2);
    assertEquals(1, BridgeTestNatives.probeCount(tb, 1));
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 2));
    a.abortTxn(ta, 0);  // the unit the commit began
    assertEquals(0, BridgeTestNatives.probeCount(tb, 2));
    assertEquals(316, cause(thrown(() -> a.abortTxn(ta, 0x2)), IllegalStateException.class).mdsRCode);
    a.terminate(ta);
    b.terminate(tb);
  }

  @Test
  public void unitsOfWorkAsASecondSessionSeesThem() throws Exception {
    MDSSession a = session();
    MDSSession b = session();
    int ta = a.open(insToken, PROBE_SESSION);
    int tb = b.open(insToken, PROBE_SESSION);
    a.beginTxn(ta, 0);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 1));
    a.commitTxn(ta, 0);
    a.beginTxn(ta, 0);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 2));
    a.abortTxn(ta, 0);
    assertEquals("committed", 1, BridgeTestNatives.probeCount(tb, 1));
    assertEquals("aborted", 0, BridgeTestNatives.probeCount(tb, 2));

    // A second begin commits the first unit and begins another.
    a.beginTxn(ta, 0);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 3));
    a.beginTxn(ta, 0);
    assertNull(a.mdsDiag);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 4));
    a.abortTxn(ta, 0);
    assertEquals(1, BridgeTestNatives.probeCount(tb, 3));
    assertEquals(0, BridgeTestNatives.probeCount(tb, 4));
    a.terminate(ta);
    b.terminate(tb);
  }

  @Test
  public void aBeginWhoseCommitOfTheActiveUnitFailsIsAnswered315() throws Exception {
    MDSSession a = session();
    MDSSession b = session();
    int ta = a.open(insToken, PROBE_SESSION);
    int tb = b.open(insToken, PROBE_SESSION);
    a.beginTxn(ta, 0);
    assertEquals(0, BridgeTestNatives.probeInsert(ta, 7));
    // The commit's log flush is the next fsync.
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_FSYNC, 1, 1);
    Throwable t = thrown(() -> a.beginTxn(ta, 0));
    BridgeTestNatives.clearFaults();
    assertEquals(315, cause(t, IllegalStateException.class).mdsRCode);
    assertDiag(a, 315, 22);
    assertEquals("the failed commit undid the unit", 0, BridgeTestNatives.probeCount(tb, 7));
    a.terminate(ta);
    b.terminate(tb);
  }

  @Test
  public void aSessionBlockWithoutItsStoreSessionCallsNothing() throws Exception {
    MDSSession ses = session();
    int token = ses.open(insToken, PROBE_SESSION);
    assertEquals(0, BridgeTestNatives.closeStoreSession(token));
    for (int kind = 0; kind < 3; kind++) {
      final int k = kind;
      Throwable t = thrown(() -> {
        if (k == 0) ses.beginTxn(token, 0);
        if (k == 1) ses.commitTxn(token, 0);
        if (k == 2) ses.abortTxn(token, 0);
      });
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals("JMR - MSES no MDS Session active", t.getMessage());
    }
    assertNull(ses.mdsDiag);
    ses.terminate(token);
  }
}
