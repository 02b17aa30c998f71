package com.quenby.vum.kyoref.jnr;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.sqliteSources;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.Test;

/**
 * Row moves from Java that fail in the middle, through the SQL Server
 * pair's test build over SQLite's ODBC driver, in a child JVM under the JNI
 * checks: the test driver fails the client calls the probe arms. Each run
 * ends with the teardown in order and the bridges' live blocks, global
 * references and tokens as they were before anything was made.
 * (An unforgiven duplicate in a copy is DriverBridgeSqliteTest's.)
 */
public class DriverBridgeRoadFailureTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jnr.testing.RoadFailureProbe";
  // What the JNI checks print when they find a fault.
  private static final List<String> JNI_CHECK_FAILURES = List.of(
      "WARNING in native method", "FATAL ERROR in native method", "WARNING: JNI local refs");

  /**
   * The probe's lines, without their prefix, and of each report on standard
   * output its operation, return code and the client calls its driver
   * diagnostics name.
   */
  private static final class Run {
    final List<String> lines = new ArrayList<>();
    final List<String> reports = new ArrayList<>();
  }

  private static String field(String line) {
    return line.substring(line.indexOf(':') + 1).trim();
  }

  private static Run run(String which) throws Exception {
    Path dir = JvmTestSupport.tempDir("jnr-road-faults");
    Map<String, String> env = sqliteSources(dir, "lite", "lite2");
    Path store = Files.createDirectory(dir.resolve("store"));
    // The test pair first; the test store pair (and its BridgeTestNatives) after it.
    String libraryPath = JvmTestSupport.property("kyo.jnr.roadTest.libdir") + File.pathSeparator
        + JvmTestSupport.property("kyo.jvmtest.libdir");
    JvmTestSupport.Child child = JvmTestSupport.runJvm(env,
        System.getProperty("java.class.path"), libraryPath, PROBE, store.toString(), which);
    for (String jniFault : JNI_CHECK_FAILURES) {
      assertFalse(child.output, child.output.contains(jniFault));
    }
    assertEquals(child.output, 0, child.exitCode);
    Run run = new Run();
    StringBuilder report = null;
    boolean coded = false;
    for (String line : child.lines()) {
      String text = line.trim();
      if (line.startsWith("probe: ")) {
        run.lines.add(line.substring("probe: ".length()));
      } else if (text.equals("JNR Diagnostic")) {
        report = new StringBuilder();
        coded = false;
      } else if (report != null && text.startsWith("Operation:")) {
        report.append(field(text));
      } else if (report != null && !coded && text.startsWith("RCode:")) {
        report.append(" RCode ").append(field(text));
        coded = true;
      } else if (report != null && text.startsWith("ApiName:")) {
        report.append(" ").append(field(text));
      } else if (report != null && text.equals("JNR End of Diagnostic Report")) {
        run.reports.add(report.toString());
        report = null;
      }
    }
    return run;
  }

  @Test
  public void aCopyWhoseFetchFailsKeepsTheRowsOfItsCommits() throws Exception {
    // Rows fetched before the failing fetch, and the rows the store keeps:
    // those of the units committed (every 1,000 rows) before it.
    int[][] cases = {{0, 0}, {999, 0}, {1000, 1000}, {2500, 2000}};
    List<String> expected = new ArrayList<>();
    List<String> reports = new ArrayList<>();
    for (int[] c : cases) {
      // A plain NDSException with the fetch's code; both row counts untouched.
      expected.add("copy failing after " + c[0] + ": NDSException 1016 cause none, faults 1,"
          + " diagnostic oper 3 rc 1016, report NATT_NdsCopy, rowCount -7 -7");
      expected.add("store F" + c[0] + " holds "
          + (c[1] == 0 ? "0 rows" : c[1] + " rows, keys 1 to " + c[1]));
      // The report names the failed client call from the retained diagnostics.
      reports.add("NATT_NdsCopy RCode 0x000003F8(1016) SQLFetch");
    }
    expected.add("counts as before");
    expected.add("done");
    Run run = run("copy");
    assertEquals(expected, run.lines);
    assertEquals(reports, run.reports);
  }

  @Test
  public void aTransferFailingOnBothSidesChainsTheTargetsException() throws Exception {
    Run run = run("transfer");
    assertEquals(List.of(
        // The source's failed commit (1009) raised, the target's duplicate
        // (1016) its cause; neither side's row count written.
        "transfer NDSException 1009 cause NDSException 1016, faults 1, rowCount -7 -7",
        "source attachment diagnostic oper 5 rc 1009, report NATT_NdsTransfer - Source",
        "target attachment diagnostic oper 5 rc 1016, report NATT_NdsTransfer - Target",
        "the cause is the target's true",
        // The target's first unit of 1,000 rows, committed, and the row it held.
        "target rows 1001",
        "counts as before",
        "done"), run.lines);
    assertEquals(List.of(
        "NATT_NdsTransfer - Source RCode 0x000003F1(1009)",
        "NATT_NdsTransfer - Target RCode 0x000003F8(1016) SQLExecute"), run.reports);
  }
}
