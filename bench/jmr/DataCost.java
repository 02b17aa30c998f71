import com.quenby.vum.kyoref.jmr.MDSBlob;
import com.quenby.vum.kyoref.jmr.MDSBlobWriteChnl;
import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTable;
import com.quenby.vum.kyoref.jmr.MDSTableKey;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * The query, statement and LOB channel natives' cost over the store's own
 * calls. Rows: a 10-column table (ID INTEGER key, three BIGINT, three IEEE
 * DOUBLE, three BINARY(16)), deflated and plain, whose rows Java fills and
 * reads through vBuf alone: inserts through MDSStatement.execStm in units
 * of work of 1,000 begun and committed through MDSSession, and full scans
 * through MDSQuery (open, fetchQry to the end, every column read, close),
 * read-only and updatable. LOBs: a BLOB of 32 KB, 1 MB and 64 MB written
 * through MDSBlobWriteChnl (resetLob, writeLob by segment, setLob) and
 * inserted, and read back through MDSBlobReadChnl after fetchQry.
 *
 * Beside each, the same work from C++ (BridgeTestNatives.store*): the store
 * handles behind a statement or query that this program acquired and
 * prepared the same way on a table of the same definition and table-set
 * options, called directly, the same images filled and read, the same units
 * of work, the same list calls. Both sides run in one JVM on one private
 * store with the same durability; times are the calling thread's processor
 * time, so that a loaded machine slows both sides alike; warm-up rounds
 * first, then the median of the timed rounds; each side goes first every
 * other round. LOBs: some 8 MB a round and side (256 of 32 KB, 8 of 1 MB,
 * one of 64 MB), each written and inserted, then as many reads of the
 * table's first LOB, per LOB. Run by
 * bench/jmr_data_cost.sh against the test pair of a Release build.
 */
public final class DataCost {
  private DataCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final int UNIT = 1000;
  private static final int SEGMENT = 32704;
  private static final int ROWS_PLAIN = 0x4;
  private static final int UPDATABLE = 0x2;
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int[] LOB_SIZES = {32 << 10, 1 << 20, 64 << 20};
  private static final String[] LOB_NAMES = {"32 KB", "1 MB", "64 MB"};
  private static final long LONG_STEP = 0x0102030405060708L;
  private static final int WARM_UP = 2;

  private static long cpu() {
    return THREADS.getCurrentThreadCpuTime();
  }

  private static double median(double[] values) {
    double[] v = values.clone();
    Arrays.sort(v);
    return v[v.length / 2];
  }

  private static long check(long nanos) {
    if (nanos < 0) throw new IllegalStateException("a store call failed");
    return nanos;
  }

  private static long[] check(long[] answer) {
    if (answer == null) throw new IllegalStateException("a store call failed");
    return answer;
  }

  // --- The store ------------------------------------------------------------

  private static MDSInstance ins;
  private static int insToken;
  private static MDSSession session;
  private static int sesToken;

  private static MDSTableRef ref(String name) {
    MDSTableRef r = new MDSTableRef(ins, (short) 0, (short) 1);
    r.cidName = "S";
    r.tblName = name;
    r.tblVer = 1;
    return r;
  }

  private static MDSTable.MDSTCol column(MDSTable t, int ordinal, String name, String type,
      int length) {
    MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) ordinal);
    c.name = name;
    c.seqNo = (short) ordinal;
    c.dataType = type;
    c.lenValue = length;
    c.options = 0;
    return c;
  }

  /** Table S.name with key ID on its first column, in container C with `setOptions`. */
  private static void create(String name, MDSTable t, int columns, int setOptions)
      throws Exception {
    MDSTableKey k = new MDSTableKey(ins, (short) 1);
    k.name = "PK_" + name;
    k.keySeq[0] = 1;
    t.tblKey = k;
    MDSTableRef r = ref(name);
    t.create(insToken, r, columns | 1 << 15);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, r, "UTF-8", setOptions);
  }

  private static void rowTable(String name, int setOptions) throws Exception {
    MDSTable t = new MDSTable(ins, (short) 10);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0);
    for (int i = 1; i <= 3; i++) {
      t.colSet[i] = column(t, i + 1, "L" + i, "BIGINT", 0);
      t.colSet[i + 3] = column(t, i + 4, "D" + i, "IEEE DOUBLE", 0);
      t.colSet[i + 6] = column(t, i + 7, "X" + i, "BINARY", 16);
    }
    create(name, t, 10, setOptions);
  }

  private static void lobTable(String name) throws Exception {
    MDSTable t = new MDSTable(ins, (short) 2);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0);
    t.colSet[1] = column(t, 2, "DOC", "BLOB", 1 << 27);
    create(name, t, 2, ROWS_PLAIN);
  }

  private static MDSStatement statement(String table) throws Exception {
    MDSStatement s = new MDSStatement(session, (short) 1);
    s.stmDsc = s.acqStm(sesToken, (short) 1, ref(table), 0);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = 0x2;
    u.mdsTarOpr = 1;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, TARGET);
    return s;
  }

  private static MDSQuery query(String table, int options) throws Exception {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, ref(table), options);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = 0x1;
    u.mdsSrcOpr = 10;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    return q;
  }

  // --- Rows through vBuf ------------------------------------------------------

  /** The row buffer, its columns' offsets and lengths. */
  private static final class Row {
    final ByteBuffer b;
    final int[] off = new int[10];
    final int[] len = new int[10];

    Row(MDSRTbl rt) {
      b = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
      for (int i = 0; i < 10; i++) {
        off[i] = rt.vcolSet[i].valOff;
        len[i] = rt.vcolSet[i].valLen;
      }
    }

    /** Row n's image, as the C++ side fills it. */
    void fill(int n) {
      b.putInt(off[0], n);
      for (int i = 1; i < 4; i++) {
        b.putLong(off[i], n * LONG_STEP + i);
      }
      for (int i = 4; i < 7; i++) {
        b.putDouble(off[i], n * 1.5 + i);
      }
      for (int i = 7; i < 10; i++) {
        for (int k = 0; k < len[i]; k++) {
          b.put(off[i] + k, (byte) (n * 7 + k * 31 + i));
        }
      }
    }

    /** Every column read, summed as the C++ side sums them. */
    long read() {
      long sum = b.getInt(off[0]);
      for (int i = 1; i < 4; i++) {
        sum += b.getLong(off[i]);
      }
      for (int i = 4; i < 7; i++) {
        sum += (long) b.getDouble(off[i]);
      }
      for (int i = 7; i < 10; i++) {
        for (int k = 0; k < len[i]; k++) {
          sum += b.get(off[i] + k) & 0xff;
        }
      }
      return sum;
    }
  }

  private static long insert(MDSStatement s, Row row, int first, int count) throws Exception {
    long start = cpu();
    int inUnit = 0;
    for (int n = first; n < first + count; n++) {
      if (inUnit == 0) {
        session.beginTxn(sesToken, 0);
      }
      row.fill(n);
      s.execStm(s.stmDsc);
      if (++inUnit == UNIT) {
        session.commitTxn(sesToken, 0);
        inUnit = 0;
      }
    }
    if (inUnit != 0) {
      session.commitTxn(sesToken, 0);
    }
    return cpu() - start;
  }

  /** {nanos, rows, sum}. */
  private static long[] scan(MDSQuery q, Row row) throws Exception {
    long start = cpu();
    q.openQry(q.qryDsc);
    long rows = 0;
    long sum = 0;
    while (q.fetchQry(q.qryDsc) != null) {
      sum += row.read();
      rows++;
    }
    q.closeQry(q.qryDsc);
    return new long[] {cpu() - start, rows, sum};
  }

  // --- LOBs through the channels ---------------------------------------------

  private static long writeLob(MDSStatement s, int id, byte[] data) throws Exception {
    MDSRTbl rt = s.stmRTbl;
    MDSBlob lob = (MDSBlob) rt.loblSet[0];
    MDSBlobWriteChnl ch = lob.wChnl;
    ByteBuffer b = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
    int idOff = rt.vcolSet[0].valOff;
    long start = cpu();
    b.putInt(idOff, id);
    ch.resetLob(lob, lob.ntvDsc, ch.selChl);
    for (int off = 0; off < data.length; off += SEGMENT) {
      int n = Math.min(SEGMENT, data.length - off);
      ch.wBuf.put(0, data, off, n);
      ch.writeLob(lob, lob.ntvDsc, n, ch.selChl);
    }
    ch.setLob(lob, lob.ntvDsc, ch.selChl);
    s.execStm(s.stmDsc);
    return cpu() - start;
  }

  /** {nanos, bytes}: the first row's BLOB read into `into`. */
  private static long[] readLob(MDSQuery q, byte[] into) throws Exception {
    long start = cpu();
    q.openQry(q.qryDsc);
    MDSRTbl rt = q.fetchQry(q.qryDsc);
    MDSBlob lob = (MDSBlob) rt.loblSet[0];
    int pos = 0;
    int n;
    while ((n = lob.rChnl.readLob(lob, lob.ntvDsc, 1)) != -1) {
      lob.tBuf.get(0, into, pos, n);
      pos += n;
    }
    q.closeQry(q.qryDsc);
    return new long[] {cpu() - start, pos};
  }

  // --- The report -------------------------------------------------------------

  private static void rowLine(String name, double bridgeNs, double cppNs, double goal) {
    System.out.printf("%-32s %12.0f %12.0f %10.0f %10.0f %10.0f %7.2f %6.1fx %s%n", name,
        1e9 / bridgeNs, 1e9 / cppNs, bridgeNs, cppNs, bridgeNs - cppNs, bridgeNs / cppNs, goal,
        bridgeNs / cppNs <= goal ? "met" : "MISSED");
  }

  private static void lobLine(String name, int bytes, double bridgeNs, double cppNs) {
    double mb = bytes / 1048576.0;
    System.out.printf("%-32s %12.1f %12.1f %10.0f %10.0f %7.2f %6.1fx %s%n", name,
        mb * 1e9 / bridgeNs, mb * 1e9 / cppNs, bridgeNs / 1000, cppNs / 1000, bridgeNs / cppNs,
        1.1, bridgeNs / cppNs <= 1.1 ? "met" : "MISSED");
  }

  private static String load() {
    try {
      return Files.readString(Path.of("/proc/loadavg")).trim();
    } catch (Exception e) {
      return "unknown";
    }
  }

  public static void main(String[] args) throws Exception {
    int rows = args.length > 0 ? Integer.parseInt(args[0]) : 20000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 7;
    int lobRounds = args.length > 2 ? Integer.parseInt(args[2]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-data-cost");
    ins = new MDSInstance();
    ins.ordLocSet = 1;
    insToken = ins.initialize("mdscre=prv;loc=" + loc + "/;", 0);
    new MDSContainer(ins).create(insToken, "C");
    String[] kinds = {"deflated", "plain"};
    for (int k = 0; k < 2; k++) {
      rowTable("J" + k, k == 0 ? 0 : ROWS_PLAIN);
      rowTable("C" + k, k == 0 ? 0 : ROWS_PLAIN);
    }
    for (int s = 0; s < LOB_SIZES.length; s++) {
      lobTable("JL" + s);
      lobTable("CL" + s);
    }
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:C;");
    String loadBefore = load();

    // [kind][insert, scan, updatable scan][bridge, C++][round]
    double[][][][] r = new double[2][3][2][rounds];
    for (int k = 0; k < 2; k++) {
      MDSStatement sj = statement("J" + k);
      MDSStatement sc = statement("C" + k);
      MDSQuery[][] q = {{query("J" + k, 0), query("C" + k, 0)},
          {query("J" + k, UPDATABLE), query("C" + k, UPDATABLE)}};
      Row insRow = new Row(sj.stmRTbl);
      Row[] scanRows = {new Row(q[0][0].qryRTbl), new Row(q[1][0].qryRTbl)};
      for (int round = -WARM_UP; round < rounds; round++) {
        int first = (round + WARM_UP) * rows;
        // Each side goes first every other round, so that neither pays
        // alone for what the other left behind (dirty pages, the log).
        boolean javaFirst = (round & 1) == 0;
        double[] v = new double[6];
        long cppInsert = javaFirst ? 0 : check(
            BridgeTestNatives.storeInsertRows(sc.stmDsc, first, rows, UNIT));
        v[0] = insert(sj, insRow, first, rows) / (double) rows;
        if (javaFirst) {
          cppInsert = check(BridgeTestNatives.storeInsertRows(sc.stmDsc, first, rows, UNIT));
        }
        v[1] = cppInsert / (double) rows;
        for (int m = 0; m < 2; m++) {
          long[] cpp = javaFirst ? null : check(BridgeTestNatives.storeScanRows(q[m][1].qryDsc));
          long[] java = scan(q[m][0], scanRows[m]);
          if (javaFirst) {
            cpp = check(BridgeTestNatives.storeScanRows(q[m][1].qryDsc));
          }
          if (java[1] != cpp[1] || java[2] != cpp[2]) {
            throw new IllegalStateException("the sides read different rows");
          }
          v[2 + 2 * m] = java[0] / (double) java[1];
          v[3 + 2 * m] = cpp[0] / (double) cpp[1];
        }
        for (int j = 0; round >= 0 && j < 3; j++) {
          r[k][j][0][round] = v[2 * j];
          r[k][j][1][round] = v[2 * j + 1];
        }
      }
      for (MDSQuery[] pair : q) {
        for (MDSQuery each : pair) {
          each.relQry(each.qryDsc, 0);
        }
      }
      sj.relStm(sj.stmDsc, 0);
      sc.relStm(sc.stmDsc, 0);
    }

    // [size][write, read][bridge, C++][round]
    double[][][][] l = new double[LOB_SIZES.length][2][2][lobRounds];
    for (int s = 0; s < LOB_SIZES.length; s++) {
      int size = LOB_SIZES[s];
      byte[] data = new byte[size];
      for (int i = 0; i < size; i++) {
        data[i] = (byte) (i * 31 + 7);
      }
      byte[] into = new byte[size];
      MDSStatement sj = statement("JL" + s);
      MDSStatement sc = statement("CL" + s);
      MDSQuery qj = query("JL" + s, 0);
      MDSQuery qc = query("CL" + s, 0);
      int selector = ((MDSBlob) sj.stmRTbl.loblSet[0]).wChnl.selChl;
      // Some 8 MB a round and side: many small LOBs, one of 64 MB.
      int reps = Math.max(1, (8 << 20) / size);
      int id = 0;
      for (int round = -WARM_UP; round < lobRounds; round++) {
        double[] v = new double[4];
        for (int side = 0; side < 2; side++) {
          boolean java = side == ((round & 1) == 0 ? 0 : 1);
          for (int i = 0; i < reps; i++) {
            v[java ? 0 : 1] += java ? writeLob(sj, id + i, data)
                : check(BridgeTestNatives.storeWriteLob(sc.stmDsc, id + i, size, selector));
          }
          for (int i = 0; i < reps; i++) {
            long[] read = java ? readLob(qj, into)
                : check(BridgeTestNatives.storeReadLob(qc.qryDsc, size));
            if (read[1] != size) {
              throw new IllegalStateException("a LOB came back at another length");
            }
            v[java ? 2 : 3] += read[0];
          }
        }
        id += reps;
        for (int j = 0; round >= 0 && j < 4; j++) {
          l[s][j / 2][j % 2][round] = v[j] / reps;
        }
      }
      qj.relQry(qj.qryDsc, 0);
      qc.relQry(qc.qryDsc, 0);
      sj.relStm(sj.stmDsc, 0);
      sc.relStm(sc.stmDsc, 0);
    }
    String loadAfter = load();

    session.terminate(sesToken);
    ins.discard(insToken);
    try (Stream<Path> w = Files.walk(loc)) {
      w.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }

    System.out.printf("%d rows a round, %d timed rounds after %d warm-up (LOBs: %d),"
        + " medians of thread processor time; load %s before, %s after%n", rows, rounds,
        WARM_UP, lobRounds, loadBefore, loadAfter);
    System.out.printf("%-32s %12s %12s %10s %10s %10s %7s %7s%n", "rows", "bridge /s", "C++ /s",
        "bridge ns", "C++ ns", "over ns", "ratio", "goal");
    String[] ops = {"insert, units of 1,000", "scan, read-only", "scan, updatable"};
    for (int k = 0; k < 2; k++) {
      for (int j = 0; j < 3; j++) {
        double goal = j == 0 ? 1.1 : k == 0 ? 1.3 : 1.5;
        rowLine(ops[j] + ", " + kinds[k], median(r[k][j][0]), median(r[k][j][1]), goal);
      }
    }
    System.out.printf("%-32s %12s %12s %10s %10s %7s %7s%n", "BLOBs", "bridge MB/s", "C++ MB/s",
        "bridge us", "C++ us", "ratio", "goal");
    for (int s = 0; s < LOB_SIZES.length; s++) {
      lobLine("write + insert, " + LOB_NAMES[s], LOB_SIZES[s], median(l[s][0][0]),
          median(l[s][0][1]));
      lobLine("fetch + read, " + LOB_NAMES[s], LOB_SIZES[s], median(l[s][1][0]),
          median(l[s][1][1]));
    }
  }
}
