package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.openUri;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The end of a JVM ends the instances still open: a child JVM leaves stores
 * open (in a slot and displaced from it, each with a session and rows of a
 * committed unit of work) and ends normally; this process then opens each
 * store at once and finds the rows. The stores are shared ones without
 * transactions, which keep what they write in their cache until their
 * instance ends (a private store logs, and recovers at its next open); one
 * private store shows that a logged store opens at once too.
 */
public class ExitHookTest {
  private static final String SHARED = "shr";
  private static final String NO_TRANSACTIONS = "jspec=true;txn=true;";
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

  private static JvmTestSupport.Child runProbe(Map<String, String> environment, String... args)
      throws Exception {
    JvmTestSupport.Child child = JvmTestSupport.runJvm(environment,
        JvmTestSupport.classPath(JvmTestSupport.property("kyo.jmr.jar"),
            JvmTestSupport.property("kyo.jmr.tests.jar")),
        JvmTestSupport.property("kyo.jvmtest.libdir"),
        "com.quenby.vum.kyoref.jmr.testing.ExitProbe", args);
    assertEquals(child.output, 0, child.exitCode);
    assertTrue(child.output, child.lines().contains("ready"));
    return child;
  }

  /** The probe rows of the shared store at `location`, opened here at once. */
  private static int rowsIn(Path location) throws Exception {
    return rowsIn(SHARED, location);
  }

  private static int rowsIn(String mode, Path location) throws Exception {
    MDSInstance ins = instance(1);
    int token = open(ins, openUri(mode, location, NO_TRANSACTIONS));
    try {
      MDSSession ses = new MDSSession(ins, (short) 1);
      return BridgeTestNatives.probeCount(ses.open(token, StoreTestSupport.PROBE_SESSION), -1);
    } finally {
      ins.terminate(token);
    }
  }

  private List<String> probeStores(String mode, int count) throws Exception {
    List<String> args = new ArrayList<>();
    for (int i = 0; i < count; i++) {
      args.add(stores.probeStore(mode, NO_TRANSACTIONS).toString());
    }
    return args;
  }

  private static String[] args(List<String> head, List<String> locations) {
    List<String> all = new ArrayList<>(head);
    all.addAll(locations);
    return all.toArray(new String[0]);
  }

  @Test
  public void aChildJvmEndingWithAStoreOpenLeavesItWritten() throws Exception {
    for (String mode : new String[] {SHARED, "prv"}) {
      List<String> locs = probeStores(mode, 1);
      runProbe(Map.of(), args(List.of(mode, NO_TRANSACTIONS), locs));
      assertEquals(mode, 10, rowsIn(mode, Path.of(locs.get(0))));
    }
  }

  @Test
  public void theExitEndsTheInstanceInTheSlotAfterTheDisplacedOneWasTerminated()
      throws Exception {
    List<String> locs = probeStores(SHARED, 2);
    runProbe(Map.of(), args(List.of("--terminate-first", SHARED, NO_TRANSACTIONS), locs));
    assertEquals(10, rowsIn(Path.of(locs.get(0))));
    assertEquals(20, rowsIn(Path.of(locs.get(1))));
  }

  @Test
  public void theExitEndsADisplacedInstanceToo() throws Exception {
    List<String> locs = probeStores(SHARED, 3);
    runProbe(Map.of(), args(List.of(SHARED, NO_TRANSACTIONS), locs));
    assertEquals(10, rowsIn(Path.of(locs.get(0))));
    assertEquals(20, rowsIn(Path.of(locs.get(1))));
    assertEquals(30, rowsIn(Path.of(locs.get(2))));
  }

  /**
   * The JVM ends while daemon threads keep calling natives on sessions of
   * an open instance: the exit's end waits for the natives inside, refuses
   * the next ones, and leaves the store written; the child ends normally
   * (under ThreadSanitizer, scripts/tsan-thread-tests.sh, without a report).
   */
  @Test
  public void theExitEndsAnInstanceThatThreadsStillCallNativesOn() throws Exception {
    List<String> locs = probeStores(SHARED, 1);
    runProbe(Map.of(), args(List.of("--busy-threads", "4", SHARED, NO_TRANSACTIONS), locs));
    assertEquals(10, rowsIn(Path.of(locs.get(0))));
  }

  @Test
  public void theDebugBitsOfMinsAndMsesBreakAndGoOnWithoutADebugger() throws Exception {
    List<String> locs = probeStores(SHARED, 1);
    JvmTestSupport.Child child = runProbe(Map.of("QUENBY_KYOVUM_FE_DIAG", "KJMR[MINS,MSES]"),
        args(List.of(SHARED, NO_TRANSACTIONS), locs));
    long breaks = child.lines().stream()
        .filter(l -> l.startsWith("KJMR: debug break requested, no debugger attached"))
        .count();
    // initialize (MINS) and open (MSES); the exit's end calls no native.
    assertEquals(child.output, 2, breaks);
    assertEquals(10, rowsIn(Path.of(locs.get(0))));
  }
}
