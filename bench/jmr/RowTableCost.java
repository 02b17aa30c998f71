import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSTable;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * The row-table natives' cost over the store's own calls, on a 100-column
 * table (integers, texts, dates, a CLOB and a BLOB): MDSInstance.generate
 * plus MDSRTbl.remove through the bridge against AdmGenRtb plus
 * Mds_RrsRelease on the same control handle from C++; and the same with
 * MDSRTbl.adapt of both sides (an external source read and an external
 * target insert) of row tables generated beforehand, against the
 * prepare-definition acquire and Mds_RrsPrepare from C++, only the adapts
 * timed. One JVM, one private store in a temporary directory; times are the
 * calling thread's processor time, so that a loaded machine slows both
 * sides alike; warm-up rounds first, then the median of the timed rounds.
 * Run by bench/jmr_rowtable_cost.sh against the test pair of a Release
 * build.
 */
public final class RowTableCost {
  private RowTableCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  private static long check(long nanos) {
    if (nanos < 0) throw new IllegalStateException("a store call failed");
    return nanos;
  }

  /** Processor nanoseconds of n generates, each removed at once. */
  private static long generateRounds(MDSInstance ins, int token, MDSTableRef ref, int n)
      throws Exception {
    long start = THREADS.getCurrentThreadCpuTime();
    for (int i = 0; i < n; i++) {
      MDSRTbl rt = ins.generate(token, ref, "UTF-8");
      rt.remove(rt.ntvDsc);
    }
    return THREADS.getCurrentThreadCpuTime() - start;
  }

  /** Processor nanoseconds of n adapts of both sides, each on a row table of its own. */
  private static long adaptRounds(MDSInstance ins, int token, MDSTableRef ref, int n)
      throws Exception {
    MDSRTbl[] tables = new MDSRTbl[n];
    MDSRTblUsage[] usages = new MDSRTblUsage[n];
    for (int i = 0; i < n; i++) {
      tables[i] = ins.generate(token, ref, "UTF-8");
      MDSRTblUsage u = new MDSRTblUsage(tables[i]);
      u.grpVal = 0x4 | 0x8;
      u.edsSrcOpr = 10;
      u.edsTarOpr = 1;
      usages[i] = u;
    }
    long start = THREADS.getCurrentThreadCpuTime();
    for (int i = 0; i < n; i++) {
      tables[i].adapt(0, tables[i].ntvDsc, usages[i], 0x03000000);
    }
    long took = THREADS.getCurrentThreadCpuTime() - start;
    for (MDSRTbl rt : tables) {
      rt.remove(rt.ntvDsc);
    }
    return took;
  }

  public static void main(String[] args) throws Exception {
    int n = args.length > 0 ? Integer.parseInt(args[0]) : 100;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-rowtable-cost");
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int token = ins.initialize("mdscre=prv;loc=" + loc + "/;opt=dsk;", 0);

    final int columns = 100;
    MDSTable t = new MDSTable(ins, (short) columns);
    for (int i = 0; i < columns; i++) {
      MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) (i + 1));
      c.name = "COLUMN_" + i;
      c.seqNo = (short) (i + 1);
      c.dataType = i == 98 ? "CLOB" : i == 99 ? "BLOB" : i % 3 == 0 ? "INTEGER"
          : i % 3 == 1 ? "VARCHAR" : "DATE";
      c.lenValue = i % 3 == 1 && i < 98 ? 20 : i >= 98 ? 1 : 0;
      c.charSet = i % 3 == 1 && i < 98 ? "UTF-8" : null;
      c.options = i == 0 ? 0 : 0x1;
      t.colSet[i] = c;
    }
    MDSTableRef ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "B";
    ref.tblName = "ROWS";
    ref.tblVer = 1;
    t.create(token, ref, columns);

    double[][] r = new double[4][rounds];
    for (int k = -2; k < rounds; k++) {  // two warm-up rounds
      double[] v = {
          generateRounds(ins, token, ref, n),
          check(BridgeTestNatives.storeRowTableRounds(token, "B", "ROWS", n, false)),
          adaptRounds(ins, token, ref, n),
          check(BridgeTestNatives.storeRowTableRounds(token, "B", "ROWS", n, true))};
      for (int j = 0; k >= 0 && j < 4; j++) {
        r[j][k] = v[j] / n;
      }
    }
    ins.discard(token);
    try (Stream<Path> s = Files.walk(loc)) {
      s.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }

    double genJava = median(r[0]), genCpp = median(r[1]);
    double adaptJava = median(r[2]), adaptCpp = median(r[3]);
    System.out.printf("%d calls a round, %d timed rounds, medians of thread processor time%n",
        n, rounds);
    System.out.printf("%-40s %12s %12s %12s %8s%n", "call", "bridge us", "C++ us", "bridge /s",
        "ratio");
    System.out.printf("%-40s %12.1f %12.1f %12.0f %8.2f%n", "generate + remove, 100 columns",
        genJava / 1000, genCpp / 1000, 1e9 / genJava, genJava / genCpp);
    System.out.printf("%-40s %12.1f %12.1f %12.0f %8.2f%n", "adapt of both sides",
        adaptJava / 1000, adaptCpp / 1000, 1e9 / adaptJava, adaptJava / adaptCpp);
  }
}
