import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSContainerList;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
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
 * The administration natives' cost over the store's own calls: describe of
 * a 1,024-column table (MDSTable.describe) and a list of 1,000 containers
 * (MDSContainerList.getList) through the bridge, against the same store
 * calls on the same control handle from C++ (a test native that frees each
 * block as the bridge does), in one JVM on one private store in a temporary
 * directory. Times are the calling thread's processor time, so that a
 * loaded machine slows both sides alike; warm-up rounds first, then the
 * median of the timed rounds. Run by bench/jmr_admin_cost.sh against the
 * test pair of a Release build.
 */
public final class AdminCost {
  private AdminCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

  interface Body {
    void run() throws Exception;
  }

  /** Processor nanoseconds of one run of `body` divided by n. */
  private static double cpu(int n, Body body) throws Exception {
    long start = THREADS.getCurrentThreadCpuTime();
    body.run();
    return (double) (THREADS.getCurrentThreadCpuTime() - start) / n;
  }

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  private static void check(long rc) {
    if (rc != 0) throw new IllegalStateException("a store call failed");
  }

  public static void main(String[] args) throws Exception {
    int n = args.length > 0 ? Integer.parseInt(args[0]) : 200;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-admin-cost");
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int token = ins.initialize("mdscre=prv;loc=" + loc + "/;opt=dsk;", 0);

    final int columns = 1024;
    MDSTable wide = new MDSTable(ins, (short) columns);
    for (int i = 0; i < columns; i++) {
      MDSTable.MDSTCol c = new MDSTable.MDSTCol(wide, (short) (i + 1));
      c.name = "COLUMN_" + i;
      c.seqNo = (short) (i + 1);
      c.dataType = i % 2 == 0 ? "INTEGER" : "VARCHAR";
      c.lenValue = i % 2 == 0 ? 0 : 8;
      c.charSet = i % 2 == 0 ? null : "UTF-8";
      c.options = 0x1;
      wide.colSet[i] = c;
    }
    MDSTableRef ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "B";
    ref.tblName = "WIDE";
    ref.tblVer = 1;
    wide.create(token, ref, columns | 8 << 11);
    final int containers = 1000;
    MDSContainer ctn = new MDSContainer(ins);
    for (int i = 0; i < containers; i++) {
      ctn.create(token, String.format("CONTAINER_%04d", i));
    }
    if (MDSTable.describe(token, ref).cntUsedCol != columns
        || MDSContainerList.getList(token).size() != containers) {
      throw new IllegalStateException("setup");
    }

    double[][] t = new double[4][rounds];
    for (int w = 0; w < 2; w++) {
      cpu(n, () -> { for (int i = 0; i < n; i++) MDSTable.describe(token, ref); });
      cpu(n, () -> check(BridgeTestNatives.storeDescribeRounds(token, "B", "WIDE", n)));
      cpu(n, () -> { for (int i = 0; i < n; i++) MDSContainerList.getList(token); });
      cpu(n, () -> check(BridgeTestNatives.storeListRounds(token, n)));
    }
    for (int r = 0; r < rounds; r++) {
      t[0][r] = cpu(n, () -> { for (int i = 0; i < n; i++) MDSTable.describe(token, ref); });
      t[1][r] = cpu(n, () -> check(BridgeTestNatives.storeDescribeRounds(token, "B", "WIDE", n)));
      t[2][r] = cpu(n, () -> { for (int i = 0; i < n; i++) MDSContainerList.getList(token); });
      t[3][r] = cpu(n, () -> check(BridgeTestNatives.storeListRounds(token, n)));
    }
    ins.discard(token);
    try (Stream<Path> s = Files.walk(loc)) {
      s.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }

    double dscJava = median(t[0]), dscCpp = median(t[1]);
    double lstJava = median(t[2]), lstCpp = median(t[3]);
    System.out.printf("%d calls a round, %d timed rounds, medians of thread processor time%n",
        n, rounds);
    System.out.printf("%-34s %12s %12s %8s %18s%n", "call", "bridge us", "C++ us", "ratio",
        "bridge adds us/item");
    System.out.printf("%-34s %12.1f %12.1f %8.2f %18.3f%n", "describe, 1,024 columns",
        dscJava / 1000, dscCpp / 1000, dscJava / dscCpp, (dscJava - dscCpp) / columns / 1000);
    System.out.printf("%-34s %12.1f %12.1f %8.2f %18.3f%n", "container list, 1,000 entries",
        lstJava / 1000, lstCpp / 1000, lstJava / lstCpp, (lstJava - lstCpp) / containers / 1000);
  }
}
