import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/**
 * The driver road (DriverRoad) walked in a child JVM under the JNI checks,
 * through driver_road.sh over SQLite and the PostgreSQL server of the
 * ctest fixture nds_pg: it must end well, and the counts Java read and the
 * reader's comparisons must be the whole table at every step. Its
 * settings come in system properties (examples/CMakeLists.txt).
 */
public class DriverRoadTest {
  private static String property(String name) {
    String value = System.getProperty(name);
    if (value == null) {
      throw new IllegalStateException("system property " + name + " is not set");
    }
    return value;
  }

  /** The child's output; the child's exit status in status[0]. */
  private static String walk(int rows, int[] status) throws Exception {
    List<String> command = new ArrayList<>(Arrays.asList(property("kyo.road.script"),
        property("kyo.road.pgPortFile"), property("kyo.road.java"), "-Xcheck:jni",
        "-Dfile.encoding=UTF-8", "-Djava.library.path=" + property("kyo.road.libdir"),
        "-cp", property("kyo.road.classPath"), "DriverRoad", Integer.toString(rows),
        property("kyo.road.reader")));
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    p.getInputStream().transferTo(out);
    status[0] = p.waitFor();
    String output = out.toString(StandardCharsets.UTF_8);
    // Into this test's output too, where ctest looks for JNI warnings.
    System.out.print(output);
    return output;
  }

  @Test
  public void everyStepMovesAndComparesTheWholeTable() throws Exception {
    int rows = Integer.parseInt(property("kyo.road.rows"));
    int[] status = new int[1];
    String output = walk(rows, status);
    assertFalse(output, output.contains("WARNING in native method"));
    assertEquals(output, 0, status[0]);
    List<String> lines = Arrays.asList(output.split("\n"));
    String all = String.format(java.util.Locale.ROOT, "%,d rows equal", rows);
    for (String table : new String[] {"the store", "road_ret", "road_xfer", "road_back"}) {
      String head = "comparing " + table + " with road_src by key, every column: ";
      assertTrue(output, lines.contains(head + all));
    }
    // The copy, after road_src's first 100 rows were stored: every row
    // read, the forgiven duplicates in the attachment's diagnostic, every
    // row in the store.
    assertTrue(output, lines.contains(
        "stored road_src's rows 1 to 100 with execStm, fetched by the copy's driver query"));
    String copy = "  Java reads: driver query rowCount " + rows + ", diagnostic 1 with WCode 4 ";
    String stored = ", " + rows + " rows in the store";
    assertEquals(output, 1, lines.stream().filter(l -> l.startsWith(copy) && l.endsWith(stored)
        && l.contains("(MDS Duplicates PK=100 IX=0)")).count());
    // Its warning's report, printed once; no other step reports anything.
    assertEquals(output, 1, lines.stream().filter(l -> l.equals("JNR Diagnostic")).count());
    // The return's and each transfer's: every row read, and the insert
    // statement's count its last execution's.
    assertTrue(output, lines.contains("  Java reads: store query rowCount " + rows
        + ", driver statement rowCount 1 (its last insert's)"));
    for (String transfer : new String[] {"road_src into road_xfer", "road_xfer into road_back"}) {
      assertTrue(output, lines.stream().anyMatch(l -> l.startsWith("transferring " + transfer
          + " with antransfer over a generated row table")));
    }
    assertEquals(output, 2, lines.stream().filter(l -> l.equals("  Java reads: driver query"
        + " rowCount " + rows + ", driver statement rowCount 1 (its last insert's)")).count());
    assertTrue(output, lines.contains("the driver road from Java: every step succeeded"));
  }
}
