import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRParm;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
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
 * The parameter-row accessors against the row-table accessors: a row of 10
 * mixed values (integer bytes, a packed decimal, a big integer, a date, a
 * time, a timestamp, a year-month interval, a fixed and a varying character
 * value, a national varying one) written through the accessors and read
 * back, once through the elements of a parameter row made from the table's
 * columns (a synthetic definition: the store fills none) and once through
 * the columns of the row table itself. Both sides make the same calls with
 * the same values, so the ratio is the cost of the element view. One JVM,
 * one private store; thread processor time, warm-up rounds first; the sides
 * take turns at going first, and the ratio is the median of each round's
 * pair. Run by bench/jmr_parmrow_cost.sh against the
 * test pair of a Release build.
 */
public final class ParameterRowCost {
  private ParameterRowCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final String[][] COLUMNS = {
      {"ID", "INTEGER"}, {"AMT", "PACKED DECIMAL"}, {"BIG", "BIGINT"}, {"D", "DATE"},
      {"T", "TIME"}, {"TS", "TIMESTAMP"}, {"IYM", "INTERVAL YEAR TO MONTH"}, {"CODE", "CHAR"},
      {"NAME", "VARCHAR"}, {"NNAME", "NVARCHAR"},
  };
  private static final int[] DATE = {2024 << 16 | 2 << 8 | 29};
  private static final int[] TIME = {13 << 16 | 45 << 8 | 30};
  private static final int[] STAMP = {DATE[0], TIME[0], 123456000, 0};
  private static final int[] INTERVAL = {3, 4, 0};
  private static final byte[] ID = {1, 2, 3, 4};

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  /** {elements, columns} from a round that ran the columns first. */
  private static double[] swap(long columns, long elements) {
    return new double[] {elements, columns};
  }

  /** Processor nanoseconds of n rows written and read back through the row table's columns. */
  private static long columnRounds(MDSRTbl rt, int n) throws Exception {
    int t = rt.ntvDsc;
    MDSRTbl.MDSVCol amt = rt.vcolSet[1], big = rt.vcolSet[2];
    int[] out1 = new int[1], out3 = new int[3], out4 = new int[4];
    long start = THREADS.getCurrentThreadCpuTime();
    for (int i = 0; i < n; i++) {
      rt.replaceByteArray(t, (short) 0, ID);
      rt.returnByteArray(t, (short) 0);
      rt.replaceBigDec(t, amt, (short) 1, 5, 2, "12345");
      rt.returnBigDec(t, amt, (short) 1);
      rt.replaceBigInt(t, big, (short) 2, 6, "123456");
      rt.returnBigInt(t, big, (short) 2);
      rt.replaceSqlDate(t, (short) 3, DATE);
      rt.returnSqlDate(t, (short) 3, out1);
      rt.replaceSqlTime(t, (short) 4, TIME);
      rt.returnSqlTime(t, (short) 4, out1);
      rt.replaceSqlTimestamp(t, (short) 5, STAMP);
      rt.returnSqlTimestamp(t, (short) 5, out4);
      rt.replaceIntvlYY(t, (short) 6, INTERVAL);
      rt.returnIntvlYY(t, (short) 6, out3);
      rt.replaceString(t, (short) 7, "AB");
      rt.returnString(t, (short) 7);
      rt.replaceString(t, (short) 8, "ABCDEFGH");
      rt.returnString(t, (short) 8);
      rt.replaceString(t, (short) 9, "\u00e9t\u00e9");
      rt.returnString(t, (short) 9);
    }
    return THREADS.getCurrentThreadCpuTime() - start;
  }

  /** The same through the parameter row's elements. */
  private static long elementRounds(MDSRParm p, int n) throws Exception {
    int t = p.ntvDsc;
    MDSRParm.MDSPEle amt = p.peleSet[1], big = p.peleSet[2];
    int[] out1 = new int[1], out3 = new int[3], out4 = new int[4];
    long start = THREADS.getCurrentThreadCpuTime();
    for (int i = 0; i < n; i++) {
      p.replaceByteArray(t, (short) 0, ID);
      p.returnByteArray(t, (short) 0);
      p.replaceBigDec(t, amt, (short) 1, 5, 2, "12345");
      p.returnBigDec(t, amt, (short) 1);
      p.replaceBigInt(t, big, (short) 2, 6, "123456");
      p.returnBigInt(t, big, (short) 2);
      p.replaceSqlDate(t, (short) 3, DATE);
      p.returnSqlDate(t, (short) 3, out1);
      p.replaceSqlTime(t, (short) 4, TIME);
      p.returnSqlTime(t, (short) 4, out1);
      p.replaceSqlTimestamp(t, (short) 5, STAMP);
      p.returnSqlTimestamp(t, (short) 5, out4);
      p.replaceIntvlYY(t, (short) 6, INTERVAL);
      p.returnIntvlYY(t, (short) 6, out3);
      p.replaceString(t, (short) 7, "AB");
      p.returnString(t, (short) 7);
      p.replaceString(t, (short) 8, "ABCDEFGH");
      p.returnString(t, (short) 8);
      p.replaceString(t, (short) 9, "\u00e9t\u00e9");
      p.returnString(t, (short) 9);
    }
    return THREADS.getCurrentThreadCpuTime() - start;
  }

  public static void main(String[] args) throws Exception {
    int n = args.length > 0 ? Integer.parseInt(args[0]) : 10000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-parmrow-cost");
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int token = ins.initialize("mdscre=prv;loc=" + loc + "/;opt=dsk;", 0);

    MDSTable t = new MDSTable(ins, (short) COLUMNS.length);
    for (int i = 0; i < COLUMNS.length; i++) {
      MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) (i + 1));
      c.name = COLUMNS[i][0];
      c.seqNo = (short) (i + 1);
      c.dataType = COLUMNS[i][1];
      boolean text = COLUMNS[i][1].endsWith("CHAR");
      c.lenValue = text ? 10 : 0;
      c.charSet = text && !COLUMNS[i][1].startsWith("N") ? "UTF-8" : null;
      c.decP = (short) (i == 1 ? 7 : i == 2 ? 19 : 0);
      c.decS = (short) (i == 1 ? 2 : 0);
      c.options = i == 0 ? 0 : 0x1;
      t.colSet[i] = c;
    }
    MDSTableRef ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "B";
    ref.tblName = "PARMS";
    ref.tblVer = 1;
    t.create(token, ref, COLUMNS.length);
    MDSRTbl rt = ins.generate(token, ref, "UTF-8");
    BridgeTestNatives.rprmAttach(rt.ntvDsc, 1, BridgeTestNatives.PARM_EVERY_COLUMN);
    MDSRParm p = rt.iSParms;

    double[][] r = new double[2][rounds];
    // Two warm-up rounds; the sides take turns at going first.
    for (int k = -2; k < rounds; k++) {
      double[] v = k % 2 == 0 ? new double[] {elementRounds(p, n), columnRounds(rt, n)}
          : swap(columnRounds(rt, n), elementRounds(p, n));
      for (int j = 0; k >= 0 && j < 2; j++) {
        r[j][k] = v[j] / n;
      }
    }
    rt.remove(rt.ntvDsc);
    ins.discard(token);
    try (Stream<Path> s = Files.walk(loc)) {
      s.sorted(Comparator.reverseOrder()).forEach(f -> f.toFile().delete());
    }

    double[] ratios = new double[rounds];
    for (int k = 0; k < rounds; k++) {
      ratios[k] = r[0][k] / r[1][k];
    }
    double elements = median(r[0]), columns = median(r[1]), ratio = median(ratios);
    System.out.printf("%d rows a round, %d timed rounds, medians of thread processor time%n", n,
        rounds);
    System.out.printf("%-44s %12s %12s %8s%n", "10 values written and read back", "us a row",
        "rows /s", "ratio");
    System.out.printf("%-44s %12.2f %12.0f %8.3f%n", "parameter row (element accessors)",
        elements / 1000, 1e9 / elements, ratio);
    System.out.printf("%-44s %12.2f %12.0f %8.3f%n", "row table (column accessors)",
        columns / 1000, 1e9 / columns, 1.0);
    System.out.printf("overhead per element: %.1f ns (ratio of each round's pair, median)%n",
        (ratio - 1) * columns / COLUMNS.length);
  }
}
