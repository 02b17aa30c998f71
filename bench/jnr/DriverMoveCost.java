import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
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
 * The driver bridge's moves against the driver's movers called from C++ on
 * the same tokens, in one JVM over the SQL Server build: ancopy against
 * NDS_COPY (the source table into the store), anreturn against NDS_RETURN
 * (the store's rows into a table of the database) and antransfer against
 * NDS_TRANSFER (the source table into a table on a second connection),
 * with the same queries, statements, row tables, commit intervals and
 * options on both sides. Three sets: rows of ten integer columns; rows
 * of an INTEGER key and a BLOB of 0, 32,704, 32,705 or 1 MiB bytes, the
 * sizes in turn; and ten-column tables
 * without rows, moved many times a round, which shows what the bridge
 * adds to a move in nanoseconds (in the long moves it is far below the
 * rounds' spread).
 *
 * Every side's result is checked outside the times: the store's rows are
 * counted and summed by a query that deletes them, the database tables'
 * rows are deleted only where every column holds what was written and the
 * count must be all of them; the rows a copy or transfer fetched must be
 * all of them, and both sides must read the same statement row counts.
 * Both sides run on the files and store they wrote just
 * before (a hot cache). Timed in thread processor time (the database's
 * client and, for SQLite, the engine run in this thread): one warm-up
 * round per side, then the median of the timed rounds, the side that goes
 * first alternating. The framework's allocations are counted around each
 * move.
 *
 * Usage: DriverMoveCost storeDir lite|pg rows lobRows rounds emptyMoves
 * (data sources "src" and "tar", two databases, written by
 * bench/jnr_move_cost.sh)
 */
public final class DriverMoveCost {
  private DriverMoveCost() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"B1", "BIGINT", "0"}, {"B2", "BIGINT", "0"},
      {"B3", "BIGINT", "0"}, {"I1", "INTEGER", "0"}, {"I2", "INTEGER", "0"},
      {"I3", "INTEGER", "0"}, {"S1", "SMALLINT", "0"}, {"S2", "SMALLINT", "0"},
      {"S3", "SMALLINT", "0"}};
  private static final String[][] LOB_COLUMNS = {{"ID", "INTEGER", "0"}, {"PIC", "BLOB", "0"}};
  private static final int[] LOB_SIZES = {0, 32_704, 32_705, 1 << 20};
  // The driver names tables and columns quoted, as the store spells them.
  private static final String ID = quoted("ID");
  private static final String PIC = quoted("PIC");

  private static String quoted(String name) {
    return '"' + name + '"';
  }

  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_SOURCE = 0x1;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  private static final int UPDATABLE = 0x2;
  // Mover options: commit the driver side (the transfer's source), the
  // store side (a copy's) or the transfer's target.
  private static final int COMMIT_EDS = 0x1;
  private static final int COMMIT_TARGET = 0x2;
  private static final int COMMIT_MDS = 0x4;
  private static final int INTERVAL = 1000;

  // The C++ side: `times` moves timed together, as Java times its loop.
  static native long[] cppCopy(int qryToken, int nCommit, int stmToken, int mCommit, int options,
      int times);
  static native long[] cppReturn(int stmToken, int nCommit, int qryToken, int mCommit,
      int options, int times);
  static native long[] cppTransfer(int qryToken, int sourceCommit, int stmToken,
      int targetCommit, int options, int times);
  static native long frameworkAllocs();

  /** Column i of row n of the ten-column set. */
  static long valueOf(long n, int i) {
    return i == 0 ? n : n * 7 + i;
  }

  private static long cpu() {
    return THREADS.getCurrentThreadCpuTime();
  }

  private static void check(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException(what);
    }
  }

  /** How far one side's rounds lie apart: (slowest - fastest) / median. */
  private static double spread(long[] v) {
    long min = Arrays.stream(v).min().getAsLong();
    long max = Arrays.stream(v).max().getAsLong();
    return (max - min) / (double) median(v);
  }

  private static long median(long[] v) {
    long[] s = v.clone();
    Arrays.sort(s);
    return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  }

  /** A database connection with its adaptor, for commands. */
  private static final class Db {
    final NDSAdaptorRELMSS eds;
    final NDSConnection c;
    final int con;
    final boolean pg;

    Db(NDSAdaptorRELMSS eds, int att, NDSAttachment attachment, short ord, String dsn,
        boolean pg) throws Exception {
      this.eds = eds;
      this.pg = pg;
      c = new NDSConnection(attachment, ord);
      // SQLite takes no user (options 0x1); the test server's superuser
      // logs in by trust.
      con = pg ? eds.cconnect(att, c, "DSN=" + dsn, "UTF-8", "kyo_test", "unused", 0)
          : eds.cconnect(att, c, "DSN=" + dsn, "UTF-8", null, null, 1);
      check(con != 0, "connect " + dsn);
    }

    int run(String sql) throws Exception {
      NDSCommand cmd = new NDSCommand(c, (short) 1);
      int token = eds.icexecute(con, cmd, sql, 0);
      int rows = cmd.rowResult;
      eds.icfree(token, 0);
      eds.ctxncommit(con, 0);
      return rows;
    }
  }

  /** One set of rows: its store table, its database tables and how to check them. */
  private abstract static class RowSet {
    final String name;
    final String[][] columns;
    final int rows;
    final long bytesPerMove;
    final int moves;  // moves of a side in one timed round

    RowSet(String name, String[][] columns, int rows, long bytesPerMove, int moves) {
      this.name = name;
      this.columns = columns;
      this.rows = rows;
      this.bytesPerMove = bytesPerMove;
      this.moves = moves;
    }

    abstract String ddl(Db db, String table);

    /** An INSERT ... SELECT of the rows 1 .. rows, or null when there are none. */
    abstract String load(Db db, String table);

    /** A DELETE of the rows whose every column holds what was written. */
    abstract String removeWritten(Db db, String table);

    /** An UPDATE touching the rows whose LOB is NULL, or null for a set without LOBs. */
    String nullLobs(Db db, String table) {
      return null;
    }

    /** The sum the store check adds over a row of the store's row table. */
    abstract long storeSum(ByteBuffer b, MDSRTbl rt);

    abstract long expectedStoreSum();
  }

  private static String series(Db db, int rows) {
    return db.pg ? "generate_series(1, " + rows + ") as n(v)"
        : "(with recursive n(v) as (select 1 union all select v + 1 from n where v < " + rows
            + ") select v from n) as n";
  }

  private static class Wide extends RowSet {
    Wide(int rows) {
      super("10 columns", COLUMNS, rows, rows * 52L, 1);
    }

    Wide(String name, int moves) {
      super(name, COLUMNS, 0, 0, moves);
    }

    @Override
    String ddl(Db db, String table) {
      StringBuilder s =
          new StringBuilder("create table " + table + " (" + ID + " integer primary key");
      for (int i = 1; i < COLUMNS.length; i++) {
        s.append(", ").append(quoted(COLUMNS[i][0])).append(' ')
            .append(COLUMNS[i][1].toLowerCase());
      }
      return s.append(')').toString();
    }

    private static String value(int i) {
      String v = "(v * 7 + " + i + ")";
      return i >= 7 ? "((" + v + " + 32768) % 65536 - 32768)" : v;
    }

    @Override
    String load(Db db, String table) {
      StringBuilder s = new StringBuilder("insert into " + table + " select v");
      for (int i = 1; i < COLUMNS.length; i++) {
        s.append(", ").append(value(i));
      }
      return s.append(" from ").append(series(db, rows)).toString();
    }

    @Override
    String removeWritten(Db db, String table) {
      StringBuilder s = new StringBuilder(
          "delete from " + table + " where " + ID + " between 1 and " + rows);
      for (int i = 1; i < COLUMNS.length; i++) {
        s.append(" and ").append(quoted(COLUMNS[i][0])).append(" = ")
            .append(value(i).replace("v", ID));
      }
      return s.toString();
    }

    @Override
    long storeSum(ByteBuffer b, MDSRTbl rt) {
      long sum = 0;
      for (int i = 0; i < rt.vcolSet.length; i++) {
        int off = rt.vcolSet[i].valOff;
        switch (rt.vcolSet[i].valLen) {
          case 2: sum += b.getShort(off); break;
          case 4: sum += b.getInt(off); break;
          default: sum += b.getLong(off); break;
        }
      }
      return sum;
    }

    @Override
    long expectedStoreSum() {
      long sum = 0;
      for (long n = 1; n <= rows; n++) {
        for (int i = 0; i < COLUMNS.length; i++) {
          long v = valueOf(n, i);
          sum += i >= 7 ? (short) v : i >= 4 || i == 0 ? (int) v : v;
        }
      }
      return sum;
    }
  }

  /**
   * Ten-column tables without rows, moved many times a round: what a move
   * costs besides its rows, where the bridge's own work shows alone.
   */
  private static final class Empty extends Wide {
    Empty(int moves) {
      super("no rows, " + moves + " moves a round", moves);
    }

    @Override
    String load(Db db, String table) {
      return null;
    }
  }

  /** Rows of a key and a BLOB whose size is sizes[key % sizes.length]. */
  private static final class Lobs extends RowSet {
    private final int[] sizes;

    Lobs(int rows, int[] sizes) {
      super(name(sizes), LOB_COLUMNS, rows, lobBytes(rows, sizes), 1);
      this.sizes = sizes;
    }

    private static String name(int[] sizes) {
      StringBuilder s = new StringBuilder("LOBs of");
      for (int i = 0; i < sizes.length; i++) {
        s.append(i == 0 ? " " : ", ")
            .append(sizes[i] == 1 << 20 ? "1 MiB" : String.format("%,d", sizes[i]));
      }
      return s.toString();
    }

    private static long lobBytes(int rows, int[] sizes) {
      long b = 0;
      for (long n = 1; n <= rows; n++) {
        b += 4 + sizes[(int) (n % sizes.length)];
      }
      return b;
    }

    private String size(String id) {
      StringBuilder s = new StringBuilder("(case " + id + " % " + sizes.length);
      for (int i = 0; i < sizes.length; i++) {
        s.append(" when ").append(i).append(" then ").append(sizes[i]);
      }
      return s.append(" end)").toString();
    }

    /** Row `id`'s BLOB: its key, a dash, then "ab" repeated, cut to its size. */
    private String blob(Db db, String id) {
      return db.pg
          ? "substring(convert_to(" + id + "::text || '-' || repeat('ab', " + size(id)
              + " / 2 + 1), 'UTF8') from 1 for " + size(id) + ")"
          : "substr(cast(" + id + " || '-' || replace(hex(zeroblob(" + size(id)
              + " / 2 + 1)), '00', 'ab') as blob), 1, " + size(id) + ")";
    }

    @Override
    String ddl(Db db, String table) {
      // Nullable: a driver may store an empty BLOB as NULL (counted apart
      // by nullLobs, and accepted as the empty BLOB).
      return "create table " + table + " (" + ID + " integer primary key, " + PIC + " "
          + (db.pg ? "bytea" : "blob") + ")";
    }

    @Override
    String load(Db db, String table) {
      return "insert into " + table + " select v, " + blob(db, "v") + " from " + series(db, rows);
    }

    @Override
    String removeWritten(Db db, String table) {
      return "delete from " + table + " where " + ID + " between 1 and " + rows + " and"
          + " coalesce(" + (db.pg ? "octet_length(" : "length(") + PIC + "), 0) = " + size(ID)
          + " and coalesce(" + PIC + ", " + (db.pg ? "''::bytea" : "x''") + ") = " + blob(db, ID);
    }

    @Override
    String nullLobs(Db db, String table) {
      return "update " + table + " set " + ID + " = " + ID + " where " + PIC + " is null";
    }

    @Override
    long storeSum(ByteBuffer b, MDSRTbl rt) {
      return b.getInt(rt.vcolSet[0].valOff);
    }

    @Override
    long expectedStoreSum() {
      return (long) rows * (rows + 1) / 2;
    }
  }

  private static final StringBuilder NOTES = new StringBuilder();

  /** The medians of one move: Java, C++; processor nanoseconds and allocations. */
  private static final class Times {
    final long[] java;
    final long[] cpp;
    long javaAllocs;
    long cppAllocs;
    long javaAllocRounds;
    long cppAllocRounds;
    int nullLobs;
    long targetCount = Long.MIN_VALUE;

    /**
     * The statement's row count read back must be what the other side
     * read: it follows the target's prepare kind, not the rows moved
     * (which the target's check counts).
     */
    void sameCount(long count, String what) {
      if (targetCount == Long.MIN_VALUE) {
        targetCount = count;
      }
      check(count == targetCount, what + " read another statement row count");
    }

    Times(int rounds) {
      java = new long[rounds];
      cpp = new long[rounds];
    }

    void add(boolean isJava, int round, long ns, long allocs) {
      if (round < 0) {
        return;
      }
      (isJava ? java : cpp)[round] = ns;
      if (isJava) {
        javaAllocs += allocs;
        javaAllocRounds++;
      } else {
        cppAllocs += allocs;
        cppAllocRounds++;
      }
    }

    /** Processor time a move and what the bridge adds to it. */
    void printFixed(String what, RowSet set) {
      double j = median(java) / (double) set.moves;
      double c = median(cpp) / (double) set.moves;
      double fj = Arrays.stream(java).min().getAsLong() / (double) set.moves;
      double fc = Arrays.stream(cpp).min().getAsLong() / (double) set.moves;
      System.out.printf("| %-14s | %-34s | Java %,.0f ns a move, C++ %,.0f ns: the bridge adds"
          + " %,.0f ns (fastest rounds: %,.0f ns) | %.3f | %.3f | %.0f%% | %.2f | %.2f |%n",
          what, set.name,
          j, c, j - c, fj - fc, j / c, fj / fc, spread(cpp) * 100,
          javaAllocs / (double) javaAllocRounds / set.moves,
          cppAllocs / (double) cppAllocRounds / set.moves);
    }

    void print(String what, RowSet set, int rows, long bytes) {
      long j = median(java);
      long c = median(cpp);
      double javaRows = rows * 1e9 / j;
      double cppRows = rows * 1e9 / c;
      // The fastest rounds as well: on a shared machine, other work only
      // ever adds to a round's processor time.
      double fastest = (double) Arrays.stream(java).min().getAsLong()
          / Arrays.stream(cpp).min().getAsLong();
      System.out.printf("| %-14s | %-34s | %,11.0f | %,11.0f | %,9.1f | %,9.1f | %.3f | %.3f"
          + " | %.0f%% | %.2f | %.2f |%n", what, set.name, javaRows, cppRows,
          bytes / (j / 1e9) / 1e6, bytes / (c / 1e9) / 1e6, (double) j / c, fastest,
          spread(cpp) * 100, javaAllocs / (double) javaAllocRounds / rows,
          cppAllocs / (double) cppAllocRounds / rows);
      if (targetCount != Long.MIN_VALUE && targetCount != rows) {
        NOTES.append(String.format("%s, %s: the statement's rowCount read %d on both sides%n",
            what, set.name, targetCount));
      }
      if (nullLobs > 0) {
        NOTES.append(String.format("%s, %s: %d empty LOBs of %d rows arrived as NULL%n", what,
            set.name, nullLobs, set.rows));
      }
    }
  }

  /**
   * Deletes the target table's rows that hold what was written, which must
   * be all of them; counts the empty LOBs that arrived as NULL first.
   */
  private static void checkTarget(Db tar, RowSet set, String table, int rows, Times t,
      String what) throws Exception {
    String nulls = set.nullLobs(tar, table);
    if (nulls != null) {
      t.nullLobs = Math.max(t.nullLobs, tar.run(nulls));
    }
    check(tar.run(set.removeWritten(tar, table)) == rows, what + " wrote other rows");
  }

  /** Counts and sums the store table's rows, deleting them. */
  private static long[] emptyStore(MDSSession session, int sesToken, MDSTableRef ref, RowSet set)
      throws Exception {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, ref, UPDATABLE);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    session.beginTxn(sesToken, 0);
    q.openQry(q.qryDsc);
    long rows = 0;
    long sum = 0;
    for (MDSRTbl rt = q.fetchQry(q.qryDsc); rt != null; rt = q.fetchQry(q.qryDsc)) {
      sum += set.storeSum(rt.vBuf.duplicate().order(ByteOrder.nativeOrder()), rt);
      q.deleteQry(q.qryDsc);
      rows++;
    }
    q.closeQry(q.qryDsc);
    session.commitTxn(sesToken, 0);
    q.relQry(q.qryDsc, 0);
    return new long[] {rows, sum};
  }

  private static void runSet(RowSet set, MDSInstance ins, int insToken, String container,
      String table, String dsnKind, int rounds) throws Exception {
    boolean pg = dsnKind.equals("pg");
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", table, set.columns);
    new MDSTableSet(ins, (short) 0).create(insToken, container, (short) 1, ref, "UTF-8", 0);
    MDSSession session = new MDSSession(ins, (short) 1);
    int sesToken = session.open(insToken, "wqlmds:" + container + ";");

    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", dsnKind);
    int att = eds.abind(attachment, 0);
    Db src = new Db(eds, att, attachment, (short) 1, "src", pg);
    Db tar = new Db(eds, att, attachment, (short) 2, "tar", pg);
    // A driver query's SELECT and a statement's INSERT name the row
    // table's schema and table: every database table takes the store
    // table's name. The return and the transfer write into the target
    // database's one by turns, each emptying it again by its check.
    String qualified = (pg ? "main." : "") + quoted(table);
    if (pg) {
      src.run("create schema if not exists main");
      tar.run("create schema if not exists main");
    }
    src.run(set.ddl(src, qualified));
    String load = set.load(src, qualified);
    check(load == null || src.run(load) == set.rows, "source rows loaded");
    tar.run(set.ddl(tar, qualified));

    // Copy: the source table's SELECT into the store's insert, one row table.
    MDSStatement s = new MDSStatement(session, (short) 1);
    s.stmDsc = s.acqStm(sesToken, (short) 1, ref, 0);
    MDSRTblUsage cu = new MDSRTblUsage(s.stmRTbl);
    cu.grpVal = USE_MDS_TARGET | USE_EDS_SOURCE;
    cu.mdsTarOpr = OPER_INSERT;
    cu.edsSrcOpr = OPER_READ;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, cu, SOURCE | TARGET);
    NDSQuery cq = new NDSQuery(src.c, (short) 1);
    int cqt = eds.qrprepare(src.con, cq, s.stmRTbl.ntvDsc, 0);

    // Return: the store's rows into the return table, one row table.
    MDSQuery mq = new MDSQuery(session, (short) 2);
    mq.qryDsc = mq.acqQry(sesToken, (short) 1, ref, 0);
    MDSRTblUsage ru = new MDSRTblUsage(mq.qryRTbl);
    ru.grpVal = USE_MDS_SOURCE | USE_EDS_TARGET;
    ru.mdsSrcOpr = OPER_READ;
    ru.edsTarOpr = OPER_INSERT;
    mq.qryRTbl.adapt(mq.qryDsc, mq.qryRTbl.ntvDsc, ru, SOURCE | TARGET);
    NDSStatement rs = new NDSStatement(tar.c, (short) 1);
    int rst = eds.stprepare(tar.con, rs, mq.qryRTbl.ntvDsc, 0);

    // Transfer: the source table into the transfer table on the second
    // connection, through a generated row table.
    MDSRTbl xfer = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage xu = new MDSRTblUsage(xfer);
    xu.grpVal = USE_EDS_SOURCE | USE_EDS_TARGET;
    xu.edsSrcOpr = OPER_READ;
    xu.edsTarOpr = OPER_INSERT;
    xfer.adapt(0, xfer.ntvDsc, xu, SOURCE | TARGET);
    NDSQuery xq = new NDSQuery(src.c, (short) 2);
    int xqt = eds.qrprepare(src.con, xq, xfer.ntvDsc, 0);
    NDSStatement xs = new NDSStatement(tar.c, (short) 2);
    int xst = eds.stprepare(tar.con, xs, xfer.ntvDsc, 0);

    Times copy = new Times(rounds);
    Times ret = new Times(rounds);
    Times transfer = new Times(rounds);
    long expectedSum = set.expectedStoreSum();
    for (int r = -1; r < rounds; r++) {
      boolean javaFirst = (r & 1) == 0;
      for (int side = 0; side < 2; side++) {
        boolean java = (side == 0) == javaFirst;
        String who = java ? "Java" : "C++";
        long[] m;

        cq.rowCount = -1;
        if (java) {
          long a = frameworkAllocs();
          long t0 = cpu();
          for (int k = 0; k < set.moves; k++) {
            eds.ancopy(cqt, INTERVAL, s.stmDsc, INTERVAL, COMMIT_EDS | COMMIT_MDS);
          }
          long t = cpu() - t0;
          m = new long[] {t, 0, cq.rowCount, -1, frameworkAllocs() - a};
          check(attachment.ndsDiag == null, "Java copy left a diagnostic");
        } else {
          m = cppCopy(cqt, INTERVAL, s.stmDsc, INTERVAL, COMMIT_EDS | COMMIT_MDS, set.moves);
        }
        check(m != null && m[1] == 0 && m[2] == set.rows, who + " copy moved other rows");
        copy.add(java, r, m[0], m[4]);

        rs.rowCount = -1;
        if (java) {
          long a = frameworkAllocs();
          long t0 = cpu();
          for (int k = 0; k < set.moves; k++) {
            eds.anreturn(rst, INTERVAL, mq.qryDsc, INTERVAL, COMMIT_EDS);
          }
          long t = cpu() - t0;
          m = new long[] {t, 0, -1, rs.rowCount, frameworkAllocs() - a};
        } else {
          m = cppReturn(rst, INTERVAL, mq.qryDsc, INTERVAL, COMMIT_EDS, set.moves);
        }
        check(m != null && m[1] == 0, who + " return failed");
        ret.sameCount(m[3], who + " return");
        ret.add(java, r, m[0], m[4]);
        checkTarget(tar, set, qualified, set.rows, ret, who + " return");

        long[] stored = emptyStore(session, sesToken, ref, set);
        check(stored[0] == set.rows && stored[1] == expectedSum, who + " copy stored other rows");

        xq.rowCount = -1;
        xs.rowCount = -1;
        if (java) {
          long a = frameworkAllocs();
          long t0 = cpu();
          for (int k = 0; k < set.moves; k++) {
            eds.antransfer(xqt, INTERVAL, xst, INTERVAL, COMMIT_EDS | COMMIT_TARGET);
          }
          long t = cpu() - t0;
          m = new long[] {t, 0, xq.rowCount, xs.rowCount, frameworkAllocs() - a};
        } else {
          m = cppTransfer(xqt, INTERVAL, xst, INTERVAL, COMMIT_EDS | COMMIT_TARGET,
              set.moves);
        }
        check(m != null && m[1] == 0 && m[2] == set.rows, who + " transfer moved other rows");
        transfer.sameCount(m[3], who + " transfer");
        transfer.add(java, r, m[0], m[4]);
        checkTarget(tar, set, qualified, set.rows, transfer, who + " transfer");
      }
    }
    if (set.moves > 1) {
      copy.printFixed("copy_Hot", set);
      ret.printFixed("return_Hot", set);
      transfer.printFixed("transfer_Hot", set);
    } else {
      copy.print("copy_Hot", set, set.rows, set.bytesPerMove);
      ret.print("return_Hot", set, set.rows, set.bytesPerMove);
      transfer.print("transfer_Hot", set, set.rows, set.bytesPerMove);
    }

    eds.qrfree(cqt, 0);
    eds.stfree(rst, 0);
    eds.qrfree(xqt, 0);
    eds.stfree(xst, 0);
    s.relStm(s.stmDsc, 0);
    mq.relQry(mq.qryDsc, 0);
    xfer.remove(xfer.ntvDsc);
    eds.cdisconnect(tar.con, 0);
    eds.cdisconnect(src.con, 0);
    eds.aunbind(att, 0);
    session.terminate(sesToken);
  }

  public static void main(String[] args) throws Exception {
    Path store = Paths.get(args[0]);
    String dsnKind = args[1];
    int rows = Integer.parseInt(args[2]);
    int lobRows = Integer.parseInt(args[3]);
    int rounds = Integer.parseInt(args[4]);
    int emptyMoves = Integer.parseInt(args[5]);

    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins, StoreTestSupport.createUri("prv", store, "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "W");
    new MDSContainer(ins).create(insToken, "L");
    new MDSContainer(ins).create(insToken, "M");
    new MDSContainer(ins).create(insToken, "N");
    System.out.printf("%s: %,d rows of 10 columns, %,d LOB rows, commits every %,d, %d rounds"
        + " (medians, thread processor time)%n", dsnKind.equals("pg") ? "PostgreSQL" : "SQLite",
        rows, lobRows, INTERVAL, rounds);
    System.out.println("| move | set | Java rows/s | C++ rows/s | Java MB/s | C++ MB/s"
        + " | Java/C++ time (medians) | (fastest) | C++ rounds' spread | Java allocs/row"
        + " | C++ allocs/row |");
    System.out.println("|---|---|---|---|---|---|---|---|---|---|---|");
    runSet(new Wide(rows), ins, insToken, "W", "WIDE", dsnKind, rounds);
    runSet(new Lobs(lobRows, LOB_SIZES), ins, insToken, "L", "LOBS", dsnKind, rounds);
    runSet(new Empty(emptyMoves), ins, insToken, "N", "NONE", dsnKind, rounds);
    System.out.print(NOTES);
    System.out.printf("framework allocations in the whole run (binds, connects, prepares): %,d%n",
        frameworkAllocs());
    ins.terminate(insToken);
  }
}
