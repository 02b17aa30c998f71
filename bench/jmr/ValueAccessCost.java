import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSTable;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * The column accessors' cost over the store's own conversions, on rows of
 * 10 mixed columns (integer key, two VARCHAR(40), NCHAR(20), PACKED
 * DECIMAL(12,2), BIGINT, DATE, TIMESTAMP, an interval day to fraction,
 * INTEGER): every value of a row written through the accessors and read
 * back (the integers through vBuf), against the same conversions from C++
 * on the same row table (ICU for the texts, the national units copied,
 * Mds_ImgCvt with the same host images). Rows stay in the row buffer: no
 * insert and no fetch on either side. One JVM, one private store; times
 * are the calling thread's processor time; warm-up rounds first, then the
 * median of the timed rounds. Run by bench/jmr_value_cost.sh against the
 * test pair of a Release build.
 */
public final class ValueAccessCost {
  private ValueAccessCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final int ACCESSOR_CALLS = 16;  // a row's accessor calls

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  private static MDSTable.MDSTCol col(MDSTable t, int i, String name, String type, int len,
      int p, int s, String cs) {
    MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) (i + 1));
    c.name = name;
    c.seqNo = (short) (i + 1);
    c.dataType = type;
    c.lenValue = len;
    c.decP = (short) p;
    c.decS = (short) s;
    c.charSet = cs;
    return c;
  }

  /** Processor nanoseconds of n rows through the accessors. */
  private static long javaRounds(MDSRTbl rt, int n) throws Exception {
    int t = rt.ntvDsc;
    ByteBuffer row = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
    String text = "value text of row 0123456789";
    BigDecimal dec = new BigDecimal("1234567.89");
    String decDigits = dec.unscaledValue().toString();
    MDSRTbl.MDSVCol pc = rt.vcolSet[4];
    MDSRTbl.MDSVCol bc = rt.vcolSet[5];
    int[] date = {2024 << 16 | 2 << 8 | 29};
    int[] ts = {date[0], 13 << 16 | 45 << 8 | 30, 0, 0};
    int[] iv = {1, 2, 3, 0, 0, 0};
    int[] d1 = new int[1];
    int[] d4 = new int[4];
    int[] d6 = new int[6];
    int idOff = rt.vcolSet[0].valOff;
    int intOff = rt.vcolSet[9].valOff;
    long sink = 0;
    long start = THREADS.getCurrentThreadCpuTime();
    for (int i = 0; i < n; i++) {
      row.putInt(idOff, i);
      rt.replaceString(t, (short) 1, text);
      rt.replaceString(t, (short) 2, text);
      rt.replaceString(t, (short) 3, text.substring(0, 20));
      pc.options &= ~0x200;
      rt.replaceBigDec(t, pc, (short) 4, dec.precision(), dec.scale(), decDigits);
      bc.options |= 0x200;
      rt.replaceBigInt(t, bc, (short) 5, 10, "9876543210");
      rt.replaceSqlDate(t, (short) 6, date);
      rt.replaceSqlTimestamp(t, (short) 7, ts);
      rt.replaceIntvlDD(t, (short) 8, iv);
      row.putInt(intOff, i);
      sink += rt.returnString(t, (short) 1).length();
      sink += rt.returnString(t, (short) 2).length();
      sink += rt.returnString(t, (short) 3).length();
      pc.options &= ~0x200;
      sink += rt.returnBigDec(t, pc, (short) 4).length;
      bc.options &= ~0x200;
      sink += rt.returnBigInt(t, bc, (short) 5).length;
      rt.returnSqlDate(t, (short) 6, d1);
      rt.returnSqlTimestamp(t, (short) 7, d4);
      rt.returnIntvlDD(t, (short) 8, d6);
      sink += d1[0] + d4[0] + d6[0] + row.getInt(idOff) + row.getInt(intOff);
    }
    long took = THREADS.getCurrentThreadCpuTime() - start;
    if (sink == 42) {
      System.out.print("");
    }
    return took;
  }

  public static void main(String[] args) throws Exception {
    int n = args.length > 0 ? Integer.parseInt(args[0]) : 20000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-value-cost");
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int token = ins.initialize("mdscre=prv;loc=" + loc + "/;opt=dsk;", 0);

    MDSTable t = new MDSTable(ins, (short) 10);
    t.colSet[0] = col(t, 0, "ID", "INTEGER", 0, 0, 0, null);
    t.colSet[1] = col(t, 1, "V1", "VARCHAR", 40, 0, 0, "UTF-8");
    t.colSet[2] = col(t, 2, "V2", "VARCHAR", 40, 0, 0, "UTF-8");
    t.colSet[3] = col(t, 3, "NC", "NCHAR", 20, 0, 0, null);
    t.colSet[4] = col(t, 4, "AMT", "PACKED DECIMAL", 0, 12, 2, null);
    t.colSet[5] = col(t, 5, "BIG", "BIGINT", 0, 0, 0, null);
    t.colSet[6] = col(t, 6, "D", "DATE", 0, 0, 0, null);
    t.colSet[7] = col(t, 7, "TS", "TIMESTAMP", 0, 0, 6, null);
    t.colSet[8] = col(t, 8, "IDF", "INTERVAL DAY TO FRACTION", 0, 4, 6, null);
    t.colSet[9] = col(t, 9, "N", "INTEGER", 0, 0, 0, null);
    MDSTableRef ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "B";
    ref.tblName = "VALUES";
    ref.tblVer = 1;
    t.create(token, ref, 10);
    MDSRTbl rt = ins.generate(token, ref, "UTF-8");

    double[][] r = new double[2][rounds];
    for (int k = -2; k < rounds; k++) {  // two warm-up rounds
      double java = javaRounds(rt, n);
      long cpp = BridgeTestNatives.storeValueRounds(rt.ntvDsc, n);
      if (cpp < 0) {
        throw new IllegalStateException("a store call failed");
      }
      if (k >= 0) {
        r[0][k] = java / n;
        r[1][k] = (double) cpp / n;
      }
    }
    rt.remove(rt.ntvDsc);
    ins.discard(token);
    try (Stream<Path> s = Files.walk(loc)) {
      s.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }

    double java = median(r[0]), cpp = median(r[1]);
    System.out.printf("%d rows a round, %d timed rounds, medians of thread processor time%n",
        n, rounds);
    System.out.printf("%-12s %12s %12s%n", "side", "ns per row", "rows/s");
    System.out.printf("%-12s %12.0f %12.0f%n", "bridge", java, 1e9 / java);
    System.out.printf("%-12s %12.0f %12.0f%n", "C++", cpp, 1e9 / cpp);
    System.out.printf("ratio %.2f; overhead %.0f ns per row, %.0f ns per accessor call (%d a row)%n",
        java / cpp, java - cpp, (java - cpp) / ACCESSOR_CALLS, ACCESSOR_CALLS);
  }
}
