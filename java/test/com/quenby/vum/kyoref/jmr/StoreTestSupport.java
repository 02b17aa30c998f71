package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * What the tests of the instance and session natives share: store locations
 * in temporary directories, their URIs, instances opened through the bridge,
 * and the check that nothing is left behind.
 */
public final class StoreTestSupport {
  static final String INVALID_TOKEN = "JMR - Illogic Invalid Token";
  static final String PROBE_SESSION = "wqlmds:PROBE;";

  private final List<Path> locations = new ArrayList<>();

  /** A new empty store location. */
  Path location() throws IOException {
    Path p = JvmTestSupport.tempDir("kyo-jmr-store");
    locations.add(p);
    return p;
  }

  /** "mdscre=<mode>;loc=<location>/;" followed by `extra`. */
  public static String createUri(String mode, Path location, String extra) {
    return "mdscre=" + mode + ";loc=" + location + "/;" + extra;
  }

  static String openUri(String mode, Path location, String extra) {
    return "mdsacc=" + mode + ";loc=" + location + "/;" + extra;
  }

  /** An instance object that asks for the slot of ordLocSet. */
  public static MDSInstance instance(int ordLocSet) {
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = ordLocSet;
    return ins;
  }

  /** Opens `uri` through the bridge: the instance's token. */
  public static int open(MDSInstance ins, String uri) throws MDSException {
    int token = ins.initialize(uri, 0);
    assertNotEquals(0, token);
    return token;
  }

  /** A private store made at a new location, with the probe table, and closed again. */
  Path probeStore(String extra) throws Exception {
    return probeStore("prv", extra);
  }

  /** A store of `mode` made at a new location, with the probe table, and closed again. */
  Path probeStore(String mode, String extra) throws Exception {
    Path loc = location();
    MDSInstance ins = instance(8);
    int token = open(ins, createUri(mode, loc, "opt=dsk;" + extra));
    assertEquals(0, BridgeTestNatives.probeCreate(token));
    ins.terminate(token);
    return loc;
  }

  /** What `body` threw; it must throw. */
  static Throwable thrown(ThrowingRunnable body) {
    try {
      body.run();
    } catch (Throwable t) {
      return t;
    }
    fail("nothing thrown");
    return null;
  }

  interface ThrowingRunnable {
    void run() throws Exception;
  }

  /** The invalid-token text followed by the token service's text. */
  static void assertInvalidToken(Throwable t, String serviceText) {
    assertEquals(IllegalArgumentException.class, t.getClass());
    assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN + serviceText));
  }

  /** Every session native on a dead session token throws the invalid-token text. */
  static void assertSessionDead(MDSSession ses, int token) {
    assertInvalidToken(thrown(() -> ses.beginTxn(token, 0)), "");
    assertInvalidToken(thrown(() -> ses.commitTxn(token, 0)), "");
    assertInvalidToken(thrown(() -> ses.abortTxn(token, 0)), "");
    assertInvalidToken(thrown(() -> ses.terminate(token)), "");
    assertNull(BridgeTestNatives.sessionBlock(token));
  }

  /** The bridge holds nothing: no block, reference, token or open instance. */
  static void assertNothingHeld() {
    BridgeTestNatives.clearFaults();
    assertEquals("open instances", 0, BridgeTestNatives.openInstances());
    for (int slot = 0; slot < 8; slot++) {
      assertEquals("slot " + slot, 0, BridgeTestNatives.tableSlot(slot));
    }
    assertEquals("blocks", 0, BridgeTestNatives.liveBlocks());
    assertEquals("global references", 0, BridgeTestNatives.globalRefs());
    for (int tokClass = 1; tokClass <= 7; tokClass++) {
      assertEquals("tokens of class " + tokClass, 0, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  /** Names in a location. */
  static List<String> files(Path location) throws IOException {
    List<String> names = new ArrayList<>();
    try (Stream<Path> s = Files.list(location)) {
      s.forEach(p -> names.add(p.getFileName().toString()));
    }
    return names;
  }

  /**
   * The names in a location but for the copy files of page writes ("pagecopy."): each process that
   * writes the store's pages has its own while it holds the store, so which of them are there tells
   * which processes hold it, not what a request made or removed.
   */
  static List<String> storeFiles(Path location) throws IOException {
    List<String> names = files(location);
    names.removeIf(name -> name.startsWith("pagecopy."));
    return names;
  }

  /** Removes the locations made. */
  void removeLocations() throws IOException {
    for (Path p : locations) {
      if (!Files.exists(p)) {
        continue;
      }
      try (Stream<Path> s = Files.walk(p)) {
        s.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
      }
    }
    locations.clear();
  }
}
