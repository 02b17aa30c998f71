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
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.ZoneOffset;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * One side of the store bridge beside SQLite through JDBC, in a JVM of its
 * own: the same ten-column rows (INTEGER key, three texts, a decimal of
 * precision 12 and scale 2, a date, a timestamp, a small integer, a double
 * and 16 bytes) inserted in units of 1,000 and read back, every column of
 * every row converted from and to the same Java values on both sides
 * (String, BigDecimal, LocalDate, LocalDateTime, short, double, byte[]).
 *
 * <p>Both sides get the same page cache, in megabytes: 60, the store's
 * own, or 4, the store's small one (opt=dsk); SQLite's cache_size is set
 * to the same bytes (its default, 2 MB, would leave it less than the
 * store).
 *
 * <ul>
 *   <li>store-plain, store-deflated: the bridge on a private store whose
 *       commits wait for the disk, a table with its primary key on ID in a
 *       table set of plain or deflated rows; inserts through
 *       MDSStatement.execStm inside units of work begun and committed
 *       through MDSSession, reads through a read-only MDSQuery; the values
 *       move through the row table's accessors and its vBuf.
 *   <li>jdbc: SQLite in WAL mode with synchronous=FULL (each commit waits
 *       for the disk), the same table with ID INTEGER PRIMARY KEY; one
 *       prepared INSERT, rows added to a batch and executed and committed
 *       per unit; one SELECT of every row. The decimal, the date and the
 *       timestamp are kept as SQLite users who care keep them, as integers
 *       (the unscaled decimal, days since 1970, microseconds since 1970):
 *       exact to the cent and the microsecond as the store keeps them,
 *       where the driver's own DECIMAL (a REAL), DATE and TIMESTAMP (both
 *       to the millisecond) would keep less, and where its getBigDecimal,
 *       getDate and getTimestamp cost about a microsecond each.
 * </ul>
 *
 * The values are made before the clock starts; both sides then time their
 * inserts and their read, each in the calling thread's processor time and
 * on the wall clock, and end with a checksum of what they read, which must
 * be the same for every side. Prints one line:
 * {@code side rows insert_cpu_ns insert_wall_ns read_cpu_ns read_wall_ns checksum}.
 * Its files live in a new temporary folder, removed at the end. Run by
 * bench/jmr_jdbc_rows.sh, which alternates the sides.
 *
 * <p>Usage: RowsBesideJdbc store-plain|store-deflated|jdbc [rows, default 100000]
 * [cache MB, 60 or 4, default 60]
 */
public final class RowsBesideJdbc {
  private RowsBesideJdbc() {}

  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static final int UNIT = 1000;
  private static final int ROWS_PLAIN = 0x4;
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int NEGATIVE = 0x200;
  /** The store's two cache sizes, in KiB: the default and opt=dsk's. */
  private static final int CACHE_KIB = 61440, SMALL_CACHE_KIB = 4096;
  private static final String[] CITIES = {
    "Aberdeen", "Bergen", "Coimbra", "Dresden", "Évora", "Fribourg", "Graz", "Haarlem"};

  // Columns, in table order.
  private static final short ID = 0, CUSTOMER = 1, AMOUNT = 2, DAY = 3, STAMP = 4, QTY = 5,
      PRICE = 6, CODE = 7, CITY = 8, REF = 9;

  /** The Java values of every row, made before the clock starts. */
  private static final class Values {
    final int n;
    final String[] customer, code, city;
    final BigDecimal[] amount;
    final LocalDate[] day;
    final LocalDateTime[] stamp;
    final short[] qty;
    final double[] price;
    final byte[][] ref;

    Values(int n) {
      this.n = n;
      customer = new String[n];
      code = new String[n];
      city = new String[n];
      amount = new BigDecimal[n];
      day = new LocalDate[n];
      stamp = new LocalDateTime[n];
      qty = new short[n];
      price = new double[n];
      ref = new byte[n][16];
      LocalDate first = LocalDate.of(2020, 1, 1);
      for (int i = 0; i < n; i++) {
        int id = i + 1;
        customer[i] = "Customer " + id;
        code[i] = "C" + id % 100_000;
        city[i] = CITIES[id % CITIES.length];
        amount[i] = BigDecimal.valueOf(id * 37L % 10_000_000 - 5_000_000, 2);
        day[i] = first.plusDays(id % 1500);
        stamp[i] = day[i].atTime(id % 24, id % 60, id * 7 % 60, id % 1_000_000 * 1000);
        qty[i] = (short) (id % 1000);
        price[i] = id * 0.25;
        for (int k = 0; k < 16; k++) {
          ref[i][k] = (byte) (id * 31 + k);
        }
      }
    }
  }

  /** What every side sums over what it read. */
  private static final class Checksum {
    long sum;

    void add(int id, String customer, BigDecimal amount, LocalDate day, LocalDateTime stamp,
        short qty, double price, String code, String city, byte[] ref) {
      long s = id;
      s = s * 31 + customer.hashCode();
      s = s * 31 + amount.setScale(2).unscaledValue().longValue();
      s = s * 31 + day.toEpochDay();
      s = s * 31 + stamp.toLocalTime().toNanoOfDay();
      s = s * 31 + qty;
      s = s * 31 + Double.hashCode(price);
      s = s * 31 + code.hashCode();
      s = s * 31 + city.hashCode();
      s = s * 31 + java.util.Arrays.hashCode(ref);
      sum += s;
    }
  }

  private static long cpu() {
    return THREADS.getCurrentThreadCpuTime();
  }

  /** {insert cpu, insert wall, read cpu, read wall, checksum}. */
  private interface Side {
    long[] run(Values v) throws Exception;
  }

  private interface Step {
    void run() throws Exception;
  }

  private interface Reader {
    int read(Checksum sum) throws Exception;
  }

  /** Times a side's insert, then its read of every row; both sides go through here. */
  private static long[] timeInsertThenRead(int rows, Step insert, Reader reader) throws Exception {
    long[] r = new long[5];
    long c0 = cpu();
    long w0 = System.nanoTime();
    insert.run();
    r[0] = cpu() - c0;
    r[1] = System.nanoTime() - w0;
    Checksum sum = new Checksum();
    c0 = cpu();
    w0 = System.nanoTime();
    int read = reader.read(sum);
    r[2] = cpu() - c0;
    r[3] = System.nanoTime() - w0;
    r[4] = sum.sum;
    if (read != rows) throw new IllegalStateException("read " + read + " rows of " + rows);
    return r;
  }

  // --- The store through the bridge -------------------------------------------

  private static final class StoreSide implements Side {
    private final Path loc;
    private final int setOptions;
    private final boolean smallCache;
    private MDSInstance ins;
    private int insToken;
    private MDSSession session;
    private int sesToken;
    private final int[] dateValue = new int[1];
    private final int[] stampValue = new int[4];

    StoreSide(Path loc, boolean plain, boolean smallCache) {
      this.loc = loc;
      this.setOptions = plain ? ROWS_PLAIN : 0;
      this.smallCache = smallCache;
    }

    private MDSTableRef ref() {
      MDSTableRef r = new MDSTableRef(ins, (short) 0, (short) 1);
      r.cidName = "S";
      r.tblName = "ROWS";
      r.tblVer = 1;
      return r;
    }

    private static MDSTable.MDSTCol column(MDSTable t, int i, String name, String type, int length,
        int p, int s, String charSet) {
      MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) (i + 1));
      c.name = name;
      c.seqNo = (short) (i + 1);
      c.dataType = type;
      c.lenValue = length;
      c.decP = (short) p;
      c.decS = (short) s;
      c.charSet = charSet;
      return c;
    }

    private void create() throws Exception {
      MDSTable t = new MDSTable(ins, (short) 10);
      t.colSet[ID] = column(t, ID, "ID", "INTEGER", 4, 0, 0, null);
      t.colSet[CUSTOMER] = column(t, CUSTOMER, "CUSTOMER", "VARCHAR", 40, 0, 0, "UTF-8");
      t.colSet[AMOUNT] = column(t, AMOUNT, "AMOUNT", "PACKED DECIMAL", 0, 12, 2, null);
      t.colSet[DAY] = column(t, DAY, "DAY", "DATE", 6, 0, 0, null);
      t.colSet[STAMP] = column(t, STAMP, "STAMP", "TIMESTAMP", 16, 0, 6, null);
      t.colSet[QTY] = column(t, QTY, "QTY", "SMALLINT", 2, 0, 0, null);
      t.colSet[PRICE] = column(t, PRICE, "PRICE", "IEEE DOUBLE", 8, 0, 0, null);
      t.colSet[CODE] = column(t, CODE, "CODE", "VARCHAR", 12, 0, 0, "UTF-8");
      t.colSet[CITY] = column(t, CITY, "CITY", "VARCHAR", 40, 0, 0, "UTF-8");
      t.colSet[REF] = column(t, REF, "REF", "BINARY", 16, 0, 0, null);
      MDSTableKey k = new MDSTableKey(ins, (short) 1);
      k.name = "PK_ROWS";
      k.keySeq[0] = ID + 1;
      t.tblKey = k;
      t.create(insToken, ref(), 10 | 1 << 15);
      new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref(), "UTF-8", setOptions);
    }

    @Override
    public long[] run(Values v) throws Exception {
      MDSLibrary.load();
      ins = new MDSInstance();
      ins.ordLocSet = 1;
      String uri = "mdscre=prv;loc=" + loc + "/;" + (smallCache ? "opt=dsk;" : "");
      insToken = ins.initialize(uri, 0);
      new MDSContainer(ins).create(insToken, "C");
      create();
      session = new MDSSession(ins, (short) 1);
      sesToken = session.open(insToken, "wqlmds:C;");

      MDSStatement s = new MDSStatement(session, (short) 1);
      s.stmDsc = s.acqStm(sesToken, (short) 1, ref(), 0);
      MDSRTblUsage su = new MDSRTblUsage(s.stmRTbl);
      su.grpVal = 0x2;
      su.mdsTarOpr = 1;
      s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, su, TARGET);
      MDSQuery q = new MDSQuery(session, (short) 1);
      q.qryDsc = q.acqQry(sesToken, (short) 1, ref(), 0);
      MDSRTblUsage qu = new MDSRTblUsage(q.qryRTbl);
      qu.grpVal = 0x1;
      qu.mdsSrcOpr = 10;
      q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, qu, SOURCE);

      long[] r = timeInsertThenRead(v.n, () -> insert(s, v), sum -> read(q, sum));

      q.relQry(q.qryDsc, 0);
      s.relStm(s.stmDsc, 0);
      session.terminate(sesToken);
      ins.discard(insToken);
      return r;
    }

    private void insert(MDSStatement s, Values v) throws Exception {
      MDSRTbl rt = s.stmRTbl;
      int t = rt.ntvDsc;
      ByteBuffer b = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
      int idOff = rt.vcolSet[ID].valOff;
      int qtyOff = rt.vcolSet[QTY].valOff;
      int priceOff = rt.vcolSet[PRICE].valOff;
      int refOff = rt.vcolSet[REF].valOff;
      MDSRTbl.MDSVCol amount = rt.vcolSet[AMOUNT];
      for (int i = 0; i < v.n; i++) {
        if (i % UNIT == 0) session.beginTxn(sesToken, 0);
        b.putInt(idOff, i + 1);
        rt.replaceString(t, CUSTOMER, v.customer[i]);
        BigDecimal a = v.amount[i];
        amount.options = a.signum() < 0 ? amount.options | NEGATIVE : amount.options & ~NEGATIVE;
        rt.replaceBigDec(t, amount, AMOUNT, a.precision(), a.scale(),
            a.unscaledValue().abs().toString());
        LocalDate d = v.day[i];
        dateValue[0] = d.getYear() << 16 | d.getMonthValue() << 8 | d.getDayOfMonth();
        rt.replaceSqlDate(t, DAY, dateValue);
        LocalDateTime ts = v.stamp[i];
        stampValue[0] = ts.getYear() << 16 | ts.getMonthValue() << 8 | ts.getDayOfMonth();
        stampValue[1] = ts.getHour() << 16 | ts.getMinute() << 8 | ts.getSecond();
        stampValue[2] = ts.getNano() / 1000;
        stampValue[3] = 0;
        rt.replaceSqlTimestamp(t, STAMP, stampValue);
        b.putShort(qtyOff, v.qty[i]);
        b.putDouble(priceOff, v.price[i]);
        rt.replaceString(t, CODE, v.code[i]);
        rt.replaceString(t, CITY, v.city[i]);
        b.put(refOff, v.ref[i]);
        s.execStm(s.stmDsc);
        if (i % UNIT == UNIT - 1 || i == v.n - 1) session.commitTxn(sesToken, 0);
      }
    }

    private int read(MDSQuery q, Checksum sum) throws Exception {
      MDSRTbl rt = q.qryRTbl;
      int t = rt.ntvDsc;
      ByteBuffer b = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
      int idOff = rt.vcolSet[ID].valOff;
      int qtyOff = rt.vcolSet[QTY].valOff;
      int priceOff = rt.vcolSet[PRICE].valOff;
      int refOff = rt.vcolSet[REF].valOff;
      MDSRTbl.MDSVCol amount = rt.vcolSet[AMOUNT];
      int rows = 0;
      q.openQry(q.qryDsc);
      while (q.fetchQry(q.qryDsc) != null) {
        int id = b.getInt(idOff);
        String customer = rt.returnString(t, CUSTOMER);
        amount.options &= ~NEGATIVE;
        BigInteger u = new BigInteger(1, rt.returnBigDec(t, amount, AMOUNT));
        BigDecimal a = new BigDecimal((amount.options & NEGATIVE) != 0 ? u.negate() : u, 2);
        rt.returnSqlDate(t, DAY, dateValue);
        int dv = dateValue[0];
        LocalDate day = LocalDate.of(dv >>> 16, dv >>> 8 & 0xFF, dv & 0xFF);
        rt.returnSqlTimestamp(t, STAMP, stampValue);
        int sd = stampValue[0];
        int st = stampValue[1];
        LocalDateTime stamp = LocalDateTime.of(sd >>> 16, sd >>> 8 & 0xFF, sd & 0xFF,
            st >>> 16, st >>> 8 & 0xFF, st & 0xFF, stampValue[2] * 1000);
        short qty = b.getShort(qtyOff);
        double price = b.getDouble(priceOff);
        String code = rt.returnString(t, CODE);
        String city = rt.returnString(t, CITY);
        byte[] ref = new byte[16];
        b.get(refOff, ref);
        sum.add(id, customer, a, day, stamp, qty, price, code, city, ref);
        rows++;
      }
      q.closeQry(q.qryDsc);
      return rows;
    }
  }

  // --- SQLite through JDBC ----------------------------------------------------

  private static final class JdbcSide implements Side {
    private final Path loc;
    private final int cacheKib;

    JdbcSide(Path loc, int cacheKib) {
      this.loc = loc;
      this.cacheKib = cacheKib;
    }

    @Override
    public long[] run(Values v) throws Exception {
      long[] r;
      try (Connection c = DriverManager.getConnection("jdbc:sqlite:" + loc.resolve("rows.db"))) {
        try (Statement s = c.createStatement()) {
          s.execute("PRAGMA journal_mode=WAL");
          s.execute("PRAGMA synchronous=FULL");
          s.execute("PRAGMA cache_size=-" + cacheKib);
          s.execute("CREATE TABLE ROWS (ID INTEGER PRIMARY KEY, CUSTOMER VARCHAR(40),"
              + " AMOUNT INTEGER, DAY INTEGER, STAMP INTEGER, QTY SMALLINT, PRICE DOUBLE,"
              + " CODE VARCHAR(12), CITY VARCHAR(40), REF BINARY(16))");
        }
        c.setAutoCommit(false);
        r = timeInsertThenRead(v.n, () -> insert(c, v), sum -> read(c, sum));
      }
      return r;
    }

    private static void insert(Connection c, Values v) throws Exception {
      try (PreparedStatement p = c.prepareStatement(
          "INSERT INTO ROWS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
        for (int i = 0; i < v.n; i++) {
          p.setInt(1, i + 1);
          p.setString(2, v.customer[i]);
          p.setLong(3, v.amount[i].setScale(2).unscaledValue().longValueExact());
          p.setLong(4, v.day[i].toEpochDay());
          LocalDateTime ts = v.stamp[i];
          p.setLong(5, ts.toEpochSecond(ZoneOffset.UTC) * 1_000_000 + ts.getNano() / 1000);
          p.setShort(6, v.qty[i]);
          p.setDouble(7, v.price[i]);
          p.setString(8, v.code[i]);
          p.setString(9, v.city[i]);
          p.setBytes(10, v.ref[i]);
          p.addBatch();
          if (i % UNIT == UNIT - 1 || i == v.n - 1) {
            p.executeBatch();
            c.commit();
          }
        }
      }
    }

    private static int read(Connection c, Checksum sum) throws Exception {
      int rows = 0;
      try (Statement s = c.createStatement();
          ResultSet r = s.executeQuery("SELECT * FROM ROWS")) {
        while (r.next()) {
          long micros = r.getLong(5);
          LocalDateTime stamp = LocalDateTime.ofEpochSecond(Math.floorDiv(micros, 1_000_000),
              (int) Math.floorMod(micros, 1_000_000) * 1000, ZoneOffset.UTC);
          sum.add(r.getInt(1), r.getString(2), BigDecimal.valueOf(r.getLong(3), 2),
              LocalDate.ofEpochDay(r.getLong(4)), stamp, r.getShort(6), r.getDouble(7),
              r.getString(8), r.getString(9), r.getBytes(10));
          rows++;
        }
      }
      c.commit();
      return rows;
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 1) {
      System.err.println("usage: RowsBesideJdbc store-plain|store-deflated|jdbc [rows] [cache MB]");
      System.exit(2);
    }
    String which = args[0];
    int rows = args.length > 1 ? Integer.parseInt(args[1]) : 100_000;
    int cacheMb = args.length > 2 ? Integer.parseInt(args[2]) : 60;
    if (cacheMb != 60 && cacheMb != 4) throw new IllegalArgumentException("cache " + cacheMb);
    boolean small = cacheMb == 4;
    Values v = new Values(rows);
    Path loc = Files.createTempDirectory("kyo-rows-jdbc");
    try {
      Side side;
      switch (which) {
        case "store-plain": side = new StoreSide(loc, true, small); break;
        case "store-deflated": side = new StoreSide(loc, false, small); break;
        case "jdbc": side = new JdbcSide(loc, small ? SMALL_CACHE_KIB : CACHE_KIB); break;
        default: throw new IllegalArgumentException("unknown side " + which);
      }
      long[] r = side.run(v);
      System.out.printf("%s %d %d %d %d %d %d%n", which, rows, r[0], r[1], r[2], r[3], r[4]);
    } finally {
      try (Stream<Path> w = Files.walk(loc)) {
        w.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
      }
    }
  }
}
