package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.files;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.openUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.storeFiles;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertArrayEquals;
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
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * MDSInstance.initialize, terminate and discard against real stores: the
 * instance block and JMR_INS_TABLE, the refusals before the store is called,
 * each store answer's raiser with its diagnostic, and the end of an instance.
 */
public class InstanceNativesTest {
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

  @Test
  public void initializeOpensTheStoreAndTerminateEndsIt() throws Exception {
    Path loc = stores.location();
    MDSInstance ins = instance(3);
    ins.mdsDiag = new MDSDiagnostic(ins);
    int token = ins.initialize(createUri("prv", loc, "opt=dsk;lnm=store1;onm=owner1;"), 0x1);
    assertTrue(token != 0);
    assertNull(ins.mdsDiag);
    assertEquals("store1", ins.name);
    assertEquals("owner1", ins.ownerName);
    assertEquals(token, BridgeTestNatives.tableSlot(2));
    int[] block = BridgeTestNatives.instanceBlock(token);
    assertEquals("slot", 2, block[0]);
    assertEquals("control handle", 1, block[4]);
    assertEquals(1, BridgeTestNatives.tokensInUse(1));

    ins.mdsDiag = new MDSDiagnostic(ins);
    ins.terminate(token);
    assertNull(ins.mdsDiag);
    assertEquals(0, BridgeTestNatives.tableSlot(2));
    assertNull("the token is dead", BridgeTestNatives.instanceBlock(token));
    // The store is closed: it opens again at once.
    MDSInstance again = instance(3);
    again.terminate(open(again, openUri("prv", loc, "")));
  }

  @Test
  public void withoutFlag1NameAndOwnerNameKeepWhatJavaSet() throws Exception {
    MDSInstance ins = instance(1);
    ins.name = "java name";
    ins.ownerName = null;
    int token = open(ins, createUri("prv", stores.location(), "lnm=store1;onm=owner1;"));
    assertEquals("java name", ins.name);
    assertNull(ins.ownerName);
    ins.terminate(token);
  }

  @Test
  public void anOrdLocSetOutsideOneToEightIsRefusedBeforeTheStore() throws Exception {
    for (int ordLocSet : new int[] {0, 9, -1}) {
      Path loc = stores.location();
      MDSInstance ins = instance(ordLocSet);
      Throwable t = thrown(() -> ins.initialize(createUri("prv", loc, ""), 0));
      assertSame(IllegalArgumentException.class, t.getClass());
      assertEquals("JMR - MINS ordLocSetJMR - MINS ordLocSet not in valid range", t.getMessage());
      assertEquals("no store was made", List.of(), files(loc));
      StoreTestSupport.assertNothingHeld();
    }
  }

  @Test
  public void aUriOver640BytesIsRefusedBeforeTheStore() throws Exception {
    Path loc = stores.location();
    // The store reads entries ended by ';' and leaves the rest alone.
    String base = createUri("prv", loc, "");
    String uri641 = base + "n".repeat(641 - base.length());
    MDSInstance ins = instance(1);
    Throwable t = thrown(() -> ins.initialize(uri641, 0));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertEquals("JMR - MINS Uri parameter", t.getMessage());
    assertNull("no diagnostic: the store was not called", ins.mdsDiag);
    // Modified UTF-8 counts: 641 bytes of two-byte characters are refused too.
    String wide = base + "é".repeat((641 - base.length()) / 2) + "n".repeat((641 - base.length()) % 2);
    assertEquals(641, wide.getBytes(java.nio.charset.StandardCharsets.UTF_8).length);
    assertEquals("JMR - MINS Uri parameter", thrown(() -> ins.initialize(wide, 0)).getMessage());
    assertEquals(List.of(), files(loc));
    // 640 bytes reach the store.
    ins.terminate(open(ins, base + "n".repeat(640 - base.length())));
  }

  /** One store answer of initialize: its exception class and its diagnostic. */
  private static void assertRaised(MDSInstance ins, Throwable t, Class<?> expected, int rc) {
    Throwable mds = expected == MDSException.class ? t : t.getCause();
    assertSame(expected, t.getClass());
    assertSame(MDSException.class, mds.getClass());
    assertEquals(rc, ((MDSException) mds).mdsRCode);
    assertNotNull("mdsDiag", ins.mdsDiag);
    assertEquals(rc, ins.mdsDiag.mdsRCode);
    assertEquals(1, ins.mdsDiag.jmrId);
    assertEquals(10, ins.mdsDiag.mdsOper);
    assertSame(ins, ins.mdsDiag.related);
    assertNotNull("the report", ins.feJMRDiag);
  }

  @Test
  public void aBadUriRaisesIllegalArgumentException() throws Exception {
    MDSInstance ins = instance(1);
    Throwable t = thrown(() -> ins.initialize("mdscre=prv;", 0));
    assertRaised(ins, t, IllegalArgumentException.class, ((MDSException) t.getCause()).mdsRCode);
    assertTrue(((MDSException) t.getCause()).mdsRCode < 30);
    t = thrown(() -> ins.initialize("", 0));
    assertRaised(ins, t, IllegalArgumentException.class, 13);
  }

  @Test
  public void aNinthSharedOpenerRaisesIllegalStateException() throws Exception {
    Path loc = stores.location();
    MDSInstance first = instance(1);
    first.terminate(open(first, createUri("shr", loc, "opt=dsk;")));
    List<Integer> tokens = new ArrayList<>();
    List<MDSInstance> objects = new ArrayList<>();
    for (int ordLocSet = 1; ordLocSet <= 8; ordLocSet++) {
      MDSInstance ins = instance(ordLocSet);
      objects.add(ins);
      tokens.add(open(ins, openUri("shr", loc, "")));
    }
    MDSInstance ninth = instance(1);
    Throwable t = thrown(() -> ninth.initialize(openUri("shr", loc, ""), 0));
    assertRaised(ninth, t, IllegalStateException.class, 20);
    assertEquals("the ninth displaced nobody", (int) tokens.get(0), BridgeTestNatives.tableSlot(0));
    for (int i = 0; i < 8; i++) {
      objects.get(i).terminate(tokens.get(i));
    }
  }

  @Test
  public void theStoresAllocationFailureRaisesOutOfMemoryError() throws Exception {
    MDSInstance ins = instance(1);
    Path loc = stores.location();
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 1);
    Throwable t = thrown(() -> ins.initialize(createUri("prv", loc, ""), 0));
    BridgeTestNatives.clearFaults();
    assertRaised(ins, t, OutOfMemoryError.class, 800);
  }

  @Test
  public void aStorageFailureRaisesTheMdsExceptionItself() throws Exception {
    MDSInstance ins = instance(1);
    Path loc = stores.location();
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_WRITE, 1, 0);
    Throwable t = thrown(() -> ins.initialize(createUri("prv", loc, "opt=dsk;"), 0));
    BridgeTestNatives.clearFaults();
    int rc = ((MDSException) t).mdsRCode;
    assertTrue("a storage code: " + rc, rc >= 1000);
    assertRaised(ins, t, MDSException.class, rc);
  }

  @Test
  public void theBridgesOwnAllocationFailureThrowsItsFatalText() throws Exception {
    MDSInstance ins = instance(1);
    Path loc = stores.location();
    BridgeTestNatives.armBlockFaults(1, 1);
    Throwable t = thrown(() -> ins.initialize(createUri("prv", loc, ""), 0));
    BridgeTestNatives.clearFaults();
    assertSame(OutOfMemoryError.class, t.getClass());
    assertEquals("JMR - Fatal Error cannot acquire RefHdl", t.getMessage());
    assertEquals(List.of(), files(loc));
  }

  @Test
  public void aDeadOrForeignTokenGetsTheTokenServicesText() throws Exception {
    MDSInstance ins = instance(1);
    int token = open(ins, createUri("prv", stores.location(), ""));
    MDSSession ses = new MDSSession(ins, (short) 1);
    assertEquals(0, BridgeTestNatives.probeCreate(token));
    int sesToken = ses.open(token, StoreTestSupport.PROBE_SESSION);
    assertInvalidToken(thrown(() -> ins.terminate(sesToken)), "MDS_RET_SPITOKCLS(34)");
    assertInvalidToken(thrown(() -> ins.discard(sesToken)), "MDS_RET_SPITOKCLS(34)");
    ses.terminate(sesToken);
    ins.terminate(token);
    // Released: the slot is free again, or taken by a later token.
    Throwable t = thrown(() -> ins.terminate(token));
    assertInvalidToken(t, "");
    assertTrue(t.getMessage(), t.getMessage().length() > StoreTestSupport.INVALID_TOKEN.length());
    assertInvalidToken(thrown(() -> ins.discard(token)), "");
  }

  @Test
  public void aTokenWithoutItsBlockIsOnlyReleased() throws Exception {
    int empty = BridgeTestNatives.emptyToken(1);
    new MDSInstance().terminate(empty);
    assertInvalidToken(thrown(() -> new MDSInstance().terminate(empty)), "");
    BridgeTestNatives.dropEmptyTokens();
  }

  @Test
  public void discardRemovesTheStoresFiles() throws Exception {
    Path loc = stores.location();
    MDSInstance ins = instance(2);
    int token = open(ins, createUri("prv", loc, "opt=dsk;"));
    assertTrue(files(loc).size() > 1);
    ins.discard(token);
    assertNull(ins.mdsDiag);
    assertEquals(List.of(), files(loc));
    assertNull(BridgeTestNatives.instanceBlock(token));
  }

  @Test
  public void aSecondPrivateOpenerIsAnswered19() throws Exception {
    Path loc = stores.location();
    MDSInstance first = instance(1);
    int token = open(first, createUri("prv", loc, "opt=dsk;"));
    MDSInstance second = instance(2);
    Throwable t = thrown(() -> second.initialize(openUri("prv", loc, ""), 0));
    assertRaised(second, t, IllegalArgumentException.class, 19);
    assertEquals(0, BridgeTestNatives.tableSlot(1));
    first.terminate(token);
  }

  @Test
  public void aDiscardWhileAnotherInstanceHoldsTheStoreRaises19AndEndsTheInstance()
      throws Exception {
    Path loc = stores.location();
    MDSInstance maker = instance(1);
    maker.terminate(open(maker, createUri("shr", loc, "opt=dsk;")));
    MDSInstance first = instance(1);
    int firstToken = open(first, openUri("shr", loc, ""));
    MDSInstance second = instance(2);
    int secondToken = open(second, openUri("shr", loc, ""));
    long blocks = BridgeTestNatives.liveBlocks();
    List<String> before = storeFiles(loc);

    Throwable t = thrown(() -> first.discard(firstToken));
    assertSame(MDSException.class, t.getClass());
    assertEquals(19, ((MDSException) t).mdsRCode);
    assertNotNull(first.mdsDiag);
    assertEquals(19, first.mdsDiag.mdsRCode);
    assertEquals(12, first.mdsDiag.mdsOper);
    assertEquals("the block is freed", blocks - 1, BridgeTestNatives.liveBlocks());
    assertInvalidToken(thrown(() -> first.terminate(firstToken)), "");
    assertEquals(0, BridgeTestNatives.tableSlot(0));
    assertEquals("nothing removed", before, storeFiles(loc));
    second.discard(secondToken);
    assertEquals(List.of(), files(loc));
  }

  @Test
  public void debugBitsComeFromDbgJmrJniWithFlag0x08000000() throws Exception {
    MDSInstance ins = instance(1);
    ins.dbgJmrJni = 0x2 | 0x40;  // MCTN and MSES: no break in this native
    int token = ins.initialize(createUri("prv", stores.location(), ""), 0x08000000);
    assertEquals(0x42, BridgeTestNatives.instanceBlock(token)[1]);
    ins.terminate(token);
    MDSInstance plain = instance(1);
    plain.dbgJmrJni = 0x42;
    token = open(plain, createUri("prv", stores.location(), ""));
    assertEquals("the environment's (none here)", 0, BridgeTestNatives.instanceBlock(token)[1]);
    plain.terminate(token);
  }

  @Test
  public void theUrisPasswordIsWipedFromTheBlock() throws Exception {
    Path loc = stores.location();
    MDSInstance ins = instance(1);
    int token = open(ins, createUri("prv", loc, "opt=dsk;enc=true;epw=c2VjcmV0LXBhc3N3b3Jk;"));
    int[] block = BridgeTestNatives.instanceBlock(token);
    assertArrayEquals("URI length and its bytes", new int[] {0, 0},
        new int[] {block[2], block[3]});
    ins.terminate(token);
    MDSInstance again = instance(1);
    again.terminate(open(again, openUri("prv", loc, "enc=true;epw=c2VjcmV0LXBhc3N3b3Jk;")));
  }
}
