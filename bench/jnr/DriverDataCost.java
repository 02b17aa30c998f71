import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.StoreTestSupport;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * The driver bridge's query, statement and commit natives against the same
 * driver calls made from C++ on the same handles, in one JVM over the SQL
 * Server build and SQLite's ODBC driver (data source "lite", written by
 * bench/jnr_data_cost.sh): a query over a table of ten-column rows, every
 * row fetched and every column read (qrfetch against Nds_QryFetch); rows
 * written into the row and inserted by a statement, then one commit
 * (stexecute against Nds_StmExecute); and commits with nothing pending
 * (ctxncommit against Nds_TxnCommit). Both sides read and write the same
 * row table's buffer, Java through vBuf, C++ at the same offsets, and the
 * fetch's sums of both sides must agree. Timed in thread processor time:
 * one warm-up round per side, then the median of the timed rounds, the
 * side that goes first alternating.
 * With "scripted" first, the JVM runs over the test bridge's scripted
 * driver instead, which answers every call without database work, and
 * measures the commits only: what the bridge adds to a call alone.
 * Usage: DriverDataCost [scripted] storeDir [rows] [rounds] [statement rows] [commits]
 */
public final class DriverDataCost {
  private DriverDataCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"B1", "BIGINT", "0"}, {"B2", "BIGINT", "0"},
      {"B3", "BIGINT", "0"}, {"I1", "INTEGER", "0"}, {"I2", "INTEGER", "0"},
      {"I3", "INTEGER", "0"}, {"S1", "SMALLINT", "0"}, {"S2", "SMALLINT", "0"},
      {"S3", "SMALLINT", "0"}};
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;

  static native long[] cppFetchRows(int qryToken);
  static native long cppExecuteRows(int stmToken, int first, int count);
  static native long cppCommits(int conToken, int count);

  /** Column i of row n, as the C++ side's ValueOf computes it. */
  static long valueOf(long n, int i) {
    return i == 0 ? n : n * 7 + i;
  }

  private static long cpu() {
    return THREADS.getCurrentThreadCpuTime();
  }

  private static long read(ByteBuffer b, MDSRTbl rt, int i) {
    int off = rt.vcolSet[i].valOff;
    switch (rt.vcolSet[i].valLen) {
      case 2: return b.getShort(off);
      case 4: return b.getInt(off);
      default: return b.getLong(off);
    }
  }

  private static void put(ByteBuffer b, MDSRTbl rt, int i, long v) {
    int off = rt.vcolSet[i].valOff;
    switch (rt.vcolSet[i].valLen) {
      case 2: b.putShort(off, (short) v); break;
      case 4: b.putInt(off, (int) v); break;
      default: b.putLong(off, v); break;
    }
  }

  private static int command(NDSAdaptorRELMSS eds, int con, NDSConnection c, String sql)
      throws NDSException {
    NDSCommand cmd = new NDSCommand(c, (short) 1);
    int token = eds.icexecute(con, cmd, sql, 0);
    int rows = cmd.rowResult;
    eds.icfree(token, 0);
    return rows;
  }

  /** {nanoseconds, rows, sum}. */
  private static long[] javaFetchRows(NDSAdaptorRELMSS eds, int qt, MDSRTbl source)
      throws NDSException {
    ByteBuffer b = source.vBuf.duplicate().order(ByteOrder.nativeOrder());
    long start = cpu();
    eds.qropen(qt, 0);
    long rows = 0;
    long sum = 0;
    for (MDSRTbl r = eds.qrfetch(qt, 0); r != null; r = eds.qrfetch(qt, 0)) {
      for (int i = 0; i < r.vcolSet.length; i++) {
        sum += read(b, r, i);
      }
      rows++;
    }
    eds.qrclose(qt, 0);
    return new long[] {cpu() - start, rows, sum};
  }

  private static long javaExecuteRows(NDSAdaptorRELMSS eds, int con, int st, MDSRTbl target,
      int first, int count) throws NDSException {
    ByteBuffer b = target.vBuf.duplicate().order(ByteOrder.nativeOrder());
    long start = cpu();
    for (long n = first; n < (long) first + count; n++) {
      for (int i = 0; i < target.vcolSet.length; i++) {
        put(b, target, i, valueOf(n, i));
      }
      eds.stexecute(st, 0);
    }
    eds.ctxncommit(con, 0);
    return cpu() - start;
  }

  private static long javaCommits(NDSAdaptorRELMSS eds, int con, int count)
      throws NDSException {
    long start = cpu();
    for (int i = 0; i < count; i++) {
      eds.ctxncommit(con, 0);
    }
    return cpu() - start;
  }

  private static long median(long[] v) {
    long[] s = v.clone();
    Arrays.sort(s);
    return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  }

  private static void check(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException(what);
    }
  }

  private static void line(String what, long javaNs, long cppNs, long calls, String unit) {
    double javaRate = calls * 1e9 / javaNs;
    double cppRate = calls * 1e9 / cppNs;
    System.out.printf("%-34s Java %,12.0f %s/s  C++ %,12.0f %s/s  ratio %.3f  added %.0f ns a call%n",
        what, javaRate, unit, cppRate, unit, javaRate / cppRate, (javaNs - cppNs) / (double) calls);
  }

  /** The commits alone, on a connection of the scripted driver. */
  private static void scriptedCommits(NDSAdaptorRELMSS eds, int att, NDSAttachment attachment,
      int rounds, int commits) throws NDSException {
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    int con = eds.cconnect(att, c, "db1", "UTF-8", "user", "pwd", 0);
    check(con != 0, "scripted connect");
    long[] javaCommit = new long[rounds];
    long[] cppCommit = new long[rounds];
    for (int r = -1; r < rounds; r++) {
      boolean javaFirst = (r & 1) == 0;
      for (int side = 0; side < 2; side++) {
        boolean java = (side == 0) == javaFirst;
        long k = java ? javaCommits(eds, con, commits) : cppCommits(con, commits);
        check(k > 0, "commit failed");
        if (r >= 0) {
          (java ? javaCommit : cppCommit)[r] = k;
        }
      }
    }
    System.out.printf("scripted driver, %d rounds (medians, thread processor time)%n", rounds);
    line("ctxncommit vs Nds_TxnCommit", median(javaCommit), median(cppCommit), commits, "calls");
    eds.cdisconnect(con, 0);
  }

  public static void main(String[] argv) throws Exception {
    boolean scripted = argv.length > 0 && argv[0].equals("scripted");
    String[] args = scripted ? Arrays.copyOfRange(argv, 1, argv.length) : argv;
    Path store = Paths.get(args[0]);
    int rows = args.length > 1 ? Integer.parseInt(args[1]) : 100_000;
    int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 7;
    int stmRows = args.length > 3 ? Integer.parseInt(args[3]) : 20_000;
    int commits = args.length > 4 ? Integer.parseInt(args[4]) : 200_000;

    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins, StoreTestSupport.createUri("prv", store, "opt=dsk;"));
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "WIDE", COLUMNS);

    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "sqlite");
    int att = eds.abind(attachment, 0);
    if (scripted) {
      scriptedCommits(eds, att, attachment, rounds, commits);
      eds.aunbind(att, 0);
      ins.terminate(insToken);
      return;
    }
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    int con = eds.cconnect(att, c, "DSN=lite", "UTF-8", null, null, 1);
    StringBuilder ddl = new StringBuilder("create table WIDE (ID integer primary key");
    for (int i = 1; i < COLUMNS.length; i++) {
      ddl.append(", ").append(COLUMNS[i][0]).append(' ').append(COLUMNS[i][1].toLowerCase());
    }
    command(eds, con, c, ddl.append(')').toString());
    // The query's rows, loaded in the database itself by a recursive select.
    StringBuilder load = new StringBuilder("insert into WIDE with recursive n(v) as (select 1 union all"
        + " select v + 1 from n where v < " + rows + ") select v");
    for (int i = 1; i < COLUMNS.length; i++) {
      load.append(", v * 7 + ").append(i);
    }
    check(command(eds, con, c, load.append(" from n").toString()) == rows, "rows loaded");
    eds.ctxncommit(con, 0);

    MDSRTbl source = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage u = new MDSRTblUsage(source);
    u.grpVal = 0x4;
    u.edsSrcOpr = OPER_READ;
    source.adapt(0, source.ntvDsc, u, SOURCE);
    NDSQuery q = new NDSQuery(c, (short) 1);
    int qt = eds.qrprepare(con, q, source.ntvDsc, 0);

    MDSRTbl target = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage t = new MDSRTblUsage(target);
    t.grpVal = 0x8;
    t.edsTarOpr = OPER_INSERT;
    target.adapt(0, target.ntvDsc, t, TARGET);
    NDSStatement s = new NDSStatement(c, (short) 1);
    int st = eds.stprepare(con, s, target.ntvDsc, 0);

    long expected = 0;
    for (long n = 1; n <= rows; n++) {
      for (int i = 0; i < COLUMNS.length; i++) {
        long v = valueOf(n, i);
        expected += i >= 7 ? (short) v : i >= 4 || i == 0 ? (int) v : v;
      }
    }
    long[] javaFetch = new long[rounds];
    long[] cppFetch = new long[rounds];
    long[] javaExec = new long[rounds];
    long[] cppExec = new long[rounds];
    long[] javaCommit = new long[rounds];
    long[] cppCommit = new long[rounds];
    // Removes the rows a statement round inserted, only where each column
    // holds what valueOf gave it (a SMALLINT column its low 16 bits, as
    // both sides store it), so that the count checks what was written.
    StringBuilder remove = new StringBuilder("delete from WIDE where ID > " + rows);
    for (int i = 1; i < COLUMNS.length; i++) {
      String v = "(ID * 7 + " + i + ")";
      remove.append(" and ").append(COLUMNS[i][0]).append(" = ")
          .append(i >= 7 ? "((" + v + " + 32768) % 65536) - 32768" : v);
    }
    String removeInserted = remove.toString();
    for (int r = -1; r < rounds; r++) {
      boolean javaFirst = (r & 1) == 0;
      for (int side = 0; side < 2; side++) {
        boolean java = (side == 0) == javaFirst;
        long[] f = java ? javaFetchRows(eds, qt, source) : cppFetchRows(qt);
        check(f != null && f[1] == rows && f[2] == expected,
            (java ? "Java" : "C++") + " fetch read other values");
        int first = rows + 1;
        long e = java ? javaExecuteRows(eds, con, st, target, first, stmRows)
                      : cppExecuteRows(st, first, stmRows);
        check(e > 0, "execution failed");
        check(command(eds, con, c, removeInserted) == stmRows,
            (java ? "Java" : "C++") + " statement inserted other rows");
        eds.ctxncommit(con, 0);
        long k = java ? javaCommits(eds, con, commits) : cppCommits(con, commits);
        check(k > 0, "commit failed");
        if (r >= 0) {
          (java ? javaFetch : cppFetch)[r] = f[0];
          (java ? javaExec : cppExec)[r] = e;
          (java ? javaCommit : cppCommit)[r] = k;
        }
      }
    }
    System.out.printf("%d rows of 10 columns, %d rounds (medians, thread processor time)%n", rows,
        rounds);
    line("qrfetch vs Nds_QryFetch", median(javaFetch), median(cppFetch), rows, "rows");
    line("stexecute vs Nds_StmExecute", median(javaExec), median(cppExec), stmRows, "rows");
    line("ctxncommit vs Nds_TxnCommit", median(javaCommit), median(cppCommit), commits, "calls");

    eds.qrfree(qt, 0);
    eds.stfree(st, 0);
    source.remove(source.ntvDsc);
    target.remove(target.ntvDsc);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    ins.terminate(insToken);
  }
}
