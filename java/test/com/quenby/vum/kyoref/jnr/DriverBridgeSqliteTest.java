package com.quenby.vum.kyoref.jnr;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.sqliteSources;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.Test;

/**
 * The shipped SQL Server bridge and store bridge over SQLite's ODBC driver,
 * in a child JVM under the JNI checks whose unixODBC reads the data sources
 * written here: a query's rows land in a store row table as the database
 * holds them, and a statement inserts the rows of a row table.
 */
public class DriverBridgeSqliteTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jnr.testing.SqliteCycleProbe";

  @Test
  public void aQueryAndAStatementRunOverStoreRowTables() throws Exception {
    JvmTestSupport.Child child = runProbe(PROBE, new String[] {"lite"});
    assertEquals(child.output, List.of(
        "fetched 1 3 4000000000 rowCount 1",
        "fetched 2 6 8000000000 rowCount 2",
        "fetched 3 9 12000000000 rowCount 3",
        "end rowCount 3",
        "executed rowCount 1",
        "executed rowCount 1",
        "inserted rows 2",
        "query refHdl 0 statement refHdl 0",
        "done"), probeLines(child));
  }

  @Test
  public void theThreeMovesRunFromJava() throws Exception {
    JvmTestSupport.Child child = runProbe("com.quenby.vum.kyoref.jnr.testing.SqliteCopyProbe",
        new String[] {"lite", "lite2"}, "2000");
    assertEquals(child.output, List.of(
        "copy rowCount 2000 store 2000 no diagnostic",
        // The store's count is refreshed; no row was new.
        "again forgiving rowCount 2000 store 2000 diagnostic 1 4 NDS_RET_WARN(1)  Request"
            + " succeeded with warning (MDS Duplicates PK=2000 IX=0)",
        // A failed move leaves both counts as they were.
        "again NDSException 130 cause MDSException 451 rowCount -1 store -1",
        // An insert statement's count is what its last execution reported:
        // the rows the move wrote are read from the database.
        "return rowCount 1 store 2000 rows as written 2000",
        "transfer rowCount 2000 1 rows as written 2000",
        "done"), probeLines(child));
  }

  /**
   * Each of three transfers into an update by key counts its own rows;
   * an attachment's end refused because one of its connections waits on a
   * lock in SQLite leaves its other connection usable.
   */
  @Test
  public void transfersCountTheirOwnRowsAndARefusedUnbindLeavesWhatItEntered() throws Exception {
    JvmTestSupport.Child child = runProbe("com.quenby.vum.kyoref.jnr.testing.SqliteUseProbe",
        new String[] {"lite", "lite2"});
    String busy = "IllegalStateException: JNR - Illogic Block in use by another thread";
    assertEquals(child.output, List.of(
        "update transfer 1 rowCount 6 query 6",
        "update transfer 2 rowCount 6 query 6",
        "update transfer 3 rowCount 6 query 6",
        "the waiting connection " + busy,
        "unbind " + busy,
        "the idle connection went through",
        "the waiting command went through",
        "done"), probeLines(child));
  }

  /**
   * Two builds in one JVM, each copying into one store: the shipped SQL
   * Server bridge over SQLite and the Morvane test bridge over its scripted
   * driver. The library path names a folder holding only the test bridge
   * first (the JVM loads it from where the link points, beside its
   * scripted driver), then the shipped folder.
   */
  @Test
  public void twoBuildsCopyIntoOneStoreAndRefuseEachOthersTokens() throws Exception {
    Path dir = JvmTestSupport.tempDir("jnr-sqlite-isolation");
    Map<String, String> env = sqliteSources(dir, "lite");
    Path store = Files.createDirectory(dir.resolve("store"));
    Path testBridge = Files.createDirectory(dir.resolve("lib"));
    Files.createSymbolicLink(testBridge.resolve("libkyor1603.so"),
        Paths.get(JvmTestSupport.property("kyo.jvmtest.libdir"), "libkyor1603.so"));
    JvmTestSupport.Child child = JvmTestSupport.runJvm(env, System.getProperty("java.class.path"),
        JvmTestSupport.classPath(testBridge.toString(),
            JvmTestSupport.property("kyo.shipped.libdir")),
        "com.quenby.vum.kyoref.jnr.testing.IsolationProbe", store.toString(), "500");
    assertJniChecksSilent(child);
    assertEquals(child.output, 0, child.exitCode);
    List<String> want = new ArrayList<>(List.of("RELMSS copied 500", "RELZQF copied 1"));
    // Another build's block is refused as no block of this one, with each
    // native's own text, and nothing of it is touched.
    String[][] refusals = {
        {"query to copy", "JNR - NDS_COPY NQRY Invalid RefHdl"},
        {"query to open", "JNR - NQRY Invalid RefHdl"},
        {"query to free", "JNR - NQRY Invalid RefHdl"},
        {"connection to commit", "JNR - NCON invalid RefHdl"},
        {"connection to end", "JNR - NCON Invalid RefHdl"},
        {"attachment to end", "JNR - NATT Invalid RefHdl"}};
    for (String[] pair : new String[][] {{"RELMSS", "RELZQF"}, {"RELZQF", "RELMSS"}}) {
      for (String[] r : refusals) {
        want.add(pair[0] + " given " + pair[1] + "'s " + r[0] + " IllegalArgumentException "
            + r[1]);
      }
    }
    // The store statement's count stays at the one row the scripted
    // driver's single row step gave.
    want.addAll(List.of("RELZQF copied 1", "RELMSS copied again forgiving 500", "done"));
    assertEquals(child.output, want, probeLines(child));
  }

  /**
   * Runs `probe` in a child JVM over the shipped bridges, with the SQLite
   * data sources named and a store folder (the probe's first argument,
   * `args` after it) in a folder of its own; the JNI checks stayed silent
   * and the probe ended well.
   */
  private static JvmTestSupport.Child runProbe(String probe, String[] sources, String... args)
      throws Exception {
    Path dir = JvmTestSupport.tempDir("jnr-sqlite");
    Map<String, String> env = sqliteSources(dir, sources);
    Path store = Files.createDirectory(dir.resolve("store"));
    List<String> argv = new ArrayList<>(List.of(store.toString()));
    argv.addAll(List.of(args));
    JvmTestSupport.Child child = JvmTestSupport.runJvm(env,
        // This JVM's class path: both layers, their tests and JUnit's asserts.
        System.getProperty("java.class.path"), JvmTestSupport.property("kyo.shipped.libdir"),
        probe, argv.toArray(new String[0]));
    assertJniChecksSilent(child);
    assertEquals(child.output, 0, child.exitCode);
    return child;
  }

  /** The child's JNI checks reported nothing: no misuse, no local references past capacity. */
  private static void assertJniChecksSilent(JvmTestSupport.Child child) {
    for (String warning : new String[] {"WARNING in native method", "FATAL ERROR in native method",
        "WARNING: JNI local refs"}) {
      assertFalse(child.output, child.output.contains(warning));
    }
  }

  private static List<String> probeLines(JvmTestSupport.Child child) {
    List<String> lines = new ArrayList<>();
    for (String line : child.lines()) {
      if (line.startsWith("probe: ")) {
        lines.add(line.substring("probe: ".length()));
      }
    }
    return lines;
  }
}
