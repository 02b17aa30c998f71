import com.quenby.vum.kyoref.jmr.MDSBlob;
import com.quenby.vum.kyoref.jmr.MDSBlobWriteChnl;
import com.quenby.vum.kyoref.jmr.MDSClob;
import com.quenby.vum.kyoref.jmr.MDSClobWriteChnl;
import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSDiagnostic;
import com.quenby.vum.kyoref.jmr.MDSException;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTable;
import com.quenby.vum.kyoref.jmr.MDSTableIndex;
import com.quenby.vum.kyoref.jmr.MDSTableKey;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDate;
import java.util.Arrays;
import java.util.Objects;

/**
 * The main road from Java: a private store in a new temporary directory, a
 * container, a table of mixed columns with a primary key, an index and two
 * LOB columns, its table set, and a session that inserts the rows in units
 * of work, reads them back (count, BigDecimal sum, a date range, the LOBs),
 * changes some at the cursor of an updatable query, and reads them again
 * after the store was ended and opened anew; the store is discarded at the
 * end. A failure prints the bridge's diagnostic report and exits with 1.
 *
 * Usage: java MainRoad [rows, default 100000]
 */
public final class MainRoad {
  // The managed store's own data source.
  private static final short MDS_CAT = 0;
  private static final short MDS_TYPE = 1;
  // Row-table usage: which side is prepared, and for what.
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_SOURCE = 0x1;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  // Query options: kept across commits, updatable at the cursor.
  private static final int QRY_HOLD = 0x1;
  private static final int QRY_UPDATABLE = 0x2;
  private static final int NEGATIVE = 0x200;
  private static final int NULLABLE = 0x1;
  private static final int INDEX_OPTIONS = 0;
  private static final int ROWS_PER_UNIT = 1000;
  private static final int LOB_PIECE = 32704;
  private static final short DS_VERSION = 1;
  private static final String CONTAINER = "C";

  // The columns, in order; the indexes below name them.
  private static final Object[][] COLUMNS = {
      // name, type, length, precision, scale, charset, options
      {"ID", "INTEGER", 4, 0, 0, null, 0},
      {"CUSTOMER", "VARCHAR", 40, 0, 0, "UTF-8", 0},
      {"AMOUNT", "PACKED DECIMAL", 0, 12, 2, null, 0},
      {"DAY", "DATE", 6, 0, 0, null, 0},
      {"STAMP", "TIMESTAMP", 16, 0, 6, null, 0},
      {"QTY", "SMALLINT", 2, 0, 0, null, 0},
      {"PRICE", "IEEE DOUBLE", 8, 0, 0, null, 0},
      {"CODE", "CHAR", 12, 0, 0, "UTF-8", 0},
      {"NOTE", "CLOB", 2000000, 0, 0, null, NULLABLE},
      {"DOC", "BLOB", 2000000, 0, 0, null, NULLABLE},
  };
  private static final short ID = 0, CUSTOMER = 1, AMOUNT = 2, DAY = 3, STAMP = 4, QTY = 5,
      PRICE = 6, CODE = 7, NOTE = 8, DOC = 9;
  // Their places in the row table's LOB list.
  private static final int NOTE_LOB = 0, DOC_LOB = 1;

  // --- the rows, as functions of their number n (from 1) ---------------------

  private static final LocalDate FIRST_DAY = LocalDate.of(2020, 1, 1);
  private static final LocalDate RANGE_FROM = LocalDate.of(2021, 3, 1);
  private static final LocalDate RANGE_TO = LocalDate.of(2021, 8, 31);
  private static final BigDecimal UPDATE_AMOUNT = new BigDecimal("1.00");

  static BigDecimal amount(int n) {
    // Negative amounts too, so that the sign travels both ways.
    long cents = (long) n * 7919 % 1_000_000 - (n % 10 == 3 ? 2_000_000 : 0);
    return BigDecimal.valueOf(cents, 2);
  }

  static LocalDate day(int n) {
    return FIRST_DAY.plusDays(n % 1461);
  }

  static String customer(int n) {
    return "customer " + n + (n % 7 == 0 ? " \u00e9\u20ac" : "");
  }

  // About one row in a thousand carries a LOB; some take more than one piece.
  static boolean hasLob(int n) {
    return n % 990 == 1;
  }

  static int lobLength(int n) {
    return 100 + (int) ((long) n * 7919 % 40000);
  }

  static byte[] lobBytes(int n) {
    byte[] b = new byte[lobLength(n)];
    for (int i = 0; i < b.length; i++) {
      b[i] = (byte) (n * 31 + i * 7 + i / 251);
    }
    return b;
  }

  static String note(int n) {
    return "note of row " + n + " \u00e9";
  }

  // What the cursor does: deletes take precedence; an update adds 1.00 to
  // AMOUNT. A unit of work's last row (a multiple of 1,000) is never deleted.
  static boolean deleted(int n) {
    return n % 25 == 16;
  }

  static boolean updated(int n) {
    return !deleted(n) && n % 8 == 1;
  }

  /** What a read of the table answers. */
  static final class Answers {
    long rows;
    BigDecimal sum = BigDecimal.ZERO.setScale(2);
    long inRange;
    long lobs;
    long lobBytes;

    @Override
    public boolean equals(Object o) {
      if (!(o instanceof Answers)) {
        return false;
      }
      Answers a = (Answers) o;
      return rows == a.rows && sum.equals(a.sum) && inRange == a.inRange && lobs == a.lobs
          && lobBytes == a.lobBytes;
    }

    @Override
    public int hashCode() {
      return Objects.hash(rows, sum, inRange, lobs, lobBytes);
    }

    @Override
    public String toString() {
      return rows + " rows, sum of AMOUNT " + sum.toPlainString() + ", " + inRange
          + " rows dated " + RANGE_FROM + " to " + RANGE_TO + ", " + lobs + " LOBs of " + lobBytes
          + " bytes";
    }
  }

  static Answers expected(int rows, boolean changed) {
    Answers a = new Answers();
    for (int n = 1; n <= rows; n++) {
      if (changed && deleted(n)) {
        continue;
      }
      a.rows++;
      a.sum = a.sum.add(amount(n));
      if (changed && updated(n)) {
        a.sum = a.sum.add(UPDATE_AMOUNT);
      }
      if (!day(n).isBefore(RANGE_FROM) && !day(n).isAfter(RANGE_TO)) {
        a.inRange++;
      }
      if (hasLob(n)) {
        a.lobs++;
        a.lobBytes += lobLength(n);
      }
    }
    return a;
  }

  // --- a step that failed ---------------------------------------------------

  static final class RoadFailure extends Exception {
    private static final long serialVersionUID = 1L;

    RoadFailure(String text) {
      super(text);
    }
  }

  private final int rows;
  private Path location;
  private MDSInstance ins;
  private int insToken;
  private MDSTableRef ref;
  private MDSSession session;
  private int sesToken;
  private boolean changed;

  private MainRoad(int rows) {
    this.rows = rows;
  }

  public static void main(String[] args) {
    int rows = args.length > 0 ? Integer.parseInt(args[0]) : 100_000;
    MainRoad road = new MainRoad(rows);
    int status = 0;
    try {
      road.walk();
      System.out.println("the main road from Java: every step succeeded");
    } catch (Throwable t) {
      road.report(t);
      status = 1;
    } finally {
      road.removeLocation();
    }
    System.out.flush();
    System.exit(status);
  }

  private void walk() throws Exception {
    MDSLibrary.load();
    System.out.println("store bridge " + MDSInstance.jmrVerId + "." + MDSInstance.jmrRelId
        + " over the managed store " + MDSInstance.mdsVerId + "." + MDSInstance.mdsRelId);
    location = Files.createTempDirectory("kyo-main-road");
    ins = newInstance();
    insToken = ins.initialize("mdscre=prv;loc=" + location + "/;opt=dsk;", 0);
    System.out.println("created a private store in " + location);

    short ctn = new MDSContainer(ins).create(insToken, CONTAINER);
    System.out.println("created container " + CONTAINER + " (number " + ctn + ")");
    short tId = createTable();
    System.out.println("created table S.ORDERS (id " + tId + ") of " + COLUMNS.length
        + " columns, primary key PK_ORDERS (ID), index IX_DAY (DAY)");
    new MDSTableSet(ins, (short) 0).create(insToken, CONTAINER, DS_VERSION, ref, "UTF-8", 0);
    System.out.println("created its table set in " + CONTAINER);
    openSession();

    insert();
    require("after the inserts", read("as inserted"), expected(rows, false));
    changeAtTheCursor();
    require("after the changes", read("as changed"), expected(rows, true));

    session.terminate(sesToken);
    session = null;
    ins.terminate(insToken);
    insToken = 0;
    System.out.println("terminated the session and the instance");
    ins = newInstance();
    insToken = ins.initialize("mdsacc=prv;loc=" + location + "/;", 0);
    ref = tableRef();
    openSession();
    System.out.println("opened the store again");
    require("after the reopen", read("after the reopen"), expected(rows, true));

    session.terminate(sesToken);
    session = null;
    ins.discard(insToken);
    insToken = 0;
    System.out.println("discarded the store");
  }

  /** An instance object in the bridge's first location slot. */
  private static MDSInstance newInstance() {
    MDSInstance i = new MDSInstance();
    i.ordLocSet = 1;
    return i;
  }

  private MDSTableRef tableRef() {
    MDSTableRef r = new MDSTableRef(ins, MDS_CAT, MDS_TYPE);
    r.cidName = "S";
    r.tblName = "ORDERS";
    r.tblVer = 1;
    return r;
  }

  private short createTable() throws MDSException {
    MDSTable t = new MDSTable(ins, (short) COLUMNS.length);
    for (int i = 0; i < COLUMNS.length; i++) {
      Object[] d = COLUMNS[i];
      MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) (i + 1));
      c.name = (String) d[0];
      c.seqNo = (short) (i + 1);
      c.dataType = (String) d[1];
      c.lenValue = (Integer) d[2];
      c.decP = (short) (int) (Integer) d[3];
      c.decS = (short) (int) (Integer) d[4];
      c.charSet = (String) d[5];
      c.options = (Integer) d[6];
      t.colSet[i] = c;
    }
    MDSTableKey key = new MDSTableKey(ins, (short) 1);
    key.name = "PK_ORDERS";
    key.keySeq[0] = ID + 1;
    t.tblKey = key;
    MDSTableIndex index = new MDSTableIndex(ins, (short) 1);
    index.name = "IX_DAY";
    index.options = INDEX_OPTIONS;
    index.keySeq[0] = DAY + 1;
    t.tblIdx[0] = index;
    ref = tableRef();
    // Columns, page units, primary key, indexes.
    int packed = COLUMNS.length | 1 << 15 | 1 << 16;
    return t.create(insToken, ref, packed);
  }

  private void openSession() throws MDSException {
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:" + CONTAINER + ";");
  }

  // --- the row buffer --------------------------------------------------------

  private static ByteBuffer row(MDSRTbl rt) {
    return rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
  }

  private static boolean isNull(MDSRTbl rt, short col) {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    return (row(rt).get(c.mapByte) & c.mapBit) != 0;
  }

  private static void setNull(MDSRTbl rt, short col, boolean isNull) {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    ByteBuffer b = row(rt);
    byte v = b.get(c.mapByte);
    b.put(c.mapByte, (byte) (isNull ? v | c.mapBit : v & ~c.mapBit));
  }

  private static int encodeDate(LocalDate d) {
    return d.getYear() << 16 | d.getMonthValue() << 8 | d.getDayOfMonth();
  }

  private static LocalDate decodeDate(int v) {
    return LocalDate.of(v >>> 16, v >>> 8 & 0xFF, v & 0xFF);
  }

  private static void putDecimal(MDSRTbl rt, short col, BigDecimal v) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options = v.signum() < 0 ? c.options | NEGATIVE : c.options & ~NEGATIVE;
    rt.replaceBigDec(rt.ntvDsc, c, col, v.precision(), v.scale(),
        v.unscaledValue().abs().toString());
  }

  private static BigDecimal getDecimal(MDSRTbl rt, short col) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options &= ~NEGATIVE;
    BigInteger u = new BigInteger(1, rt.returnBigDec(rt.ntvDsc, c, col));
    return new BigDecimal((c.options & NEGATIVE) != 0 ? u.negate() : u, c.decS);
  }

  private final int[] dateValue = new int[1];
  private final int[] stampValue = new int[4];

  private void fill(MDSRTbl rt, int n) throws Exception {
    ByteBuffer b = row(rt);
    b.putInt(rt.vcolSet[ID].valOff, n);
    rt.replaceString(rt.ntvDsc, CUSTOMER, customer(n));
    putDecimal(rt, AMOUNT, amount(n));
    dateValue[0] = encodeDate(day(n));
    rt.replaceSqlDate(rt.ntvDsc, DAY, dateValue);
    int seconds = n % 86400;
    stampValue[0] = dateValue[0];
    stampValue[1] = seconds / 3600 << 16 | seconds / 60 % 60 << 8 | seconds % 60;
    stampValue[2] = n % 1_000_000 * 1000;
    stampValue[3] = 0;
    rt.replaceSqlTimestamp(rt.ntvDsc, STAMP, stampValue);
    b.putShort(rt.vcolSet[QTY].valOff, (short) (n % 1000));
    b.putDouble(rt.vcolSet[PRICE].valOff, n * 0.25);
    rt.replaceString(rt.ntvDsc, CODE, "C" + n % 100_000);
    boolean lob = hasLob(n);
    setNull(rt, NOTE, !lob);
    setNull(rt, DOC, !lob);
    if (lob) {
      MDSClob clob = (MDSClob) rt.loblSet[NOTE_LOB];
      String text = note(n);
      write(clob, text);
      MDSBlob blob = (MDSBlob) rt.loblSet[DOC_LOB];
      write(blob, lobBytes(n));
    }
  }

  private static void write(MDSBlob lob, byte[] data) throws IOException {
    MDSBlobWriteChnl ch = lob.wChnl;
    ch.resetLob(lob, lob.ntvDsc, ch.selChl);
    for (int off = 0; off < data.length; off += LOB_PIECE) {
      int n = Math.min(LOB_PIECE, data.length - off);
      ch.wBuf.put(0, data, off, n);
      ch.writeLob(lob, lob.ntvDsc, n, ch.selChl);
    }
    ch.setLob(lob, lob.ntvDsc, ch.selChl);
  }

  private static void write(MDSClob lob, String text) throws IOException {
    MDSClobWriteChnl ch = lob.wChnl;
    byte[] data = text.getBytes(StandardCharsets.UTF_8);
    ch.resetLob(lob, lob.ntvDsc, ch.selChl);
    ch.wBuf.put(0, data, 0, data.length);
    ch.writeLob(lob, lob.ntvDsc, data.length, ch.selChl);
    lob.charLength = text.codePointCount(0, text.length());
    ch.setLob(lob, lob.ntvDsc, ch.selChl);
  }

  private static byte[] read(MDSBlob lob) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] piece = new byte[LOB_PIECE];
    int n;
    while ((n = lob.rChnl.readLob(lob, lob.ntvDsc, lob.rChnl.selChl)) != -1) {
      lob.tBuf.get(0, piece, 0, n);
      out.write(piece, 0, n);
    }
    return out.toByteArray();
  }

  private static String read(MDSClob lob) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] piece = new byte[LOB_PIECE];
    int n;
    while ((n = lob.rChnl.readLob(lob, lob.ntvDsc, lob.rChnl.selChl)) != -1) {
      lob.tBuf.get(0, piece, 0, n);
      out.write(piece, 0, n);
    }
    return out.toString(StandardCharsets.UTF_8);
  }

  // --- the steps -------------------------------------------------------------

  /** Prints a line at each tenth of a long step, and the rate at its end. */
  private static final class Progress {
    private final String what;
    private final int total;
    private final long start = System.nanoTime();
    private int nextTenth = 1;

    Progress(String what, int total) {
      this.what = what;
      this.total = total;
    }

    void row(int done) {
      if (total >= 10_000 && done >= (long) total * nextTenth / 10 && nextTenth < 10) {
        System.out.println("  ... " + done + " rows " + what);
        nextTenth++;
      }
    }

    void done(int count) {
      double seconds = (System.nanoTime() - start) / 1e9;
      System.out.printf("  %d rows %s in %.2f s, %.0f rows/s%n", count, what, seconds,
          count / Math.max(seconds, 1e-9));
    }
  }

  private void insert() throws Exception {
    MDSStatement s = new MDSStatement(session, (short) 1);
    s.stmDsc = s.acqStm(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = USE_MDS_TARGET;
    u.mdsTarOpr = OPER_INSERT;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, TARGET);
    System.out.println("inserting " + rows + " rows through a statement, " + ROWS_PER_UNIT
        + " to a unit of work, LOBs in about one row in 990");
    Progress progress = new Progress("inserted", rows);
    for (int n = 1; n <= rows; n++) {
      if (n % ROWS_PER_UNIT == 1) {
        session.beginTxn(sesToken, 0);
      }
      fill(s.stmRTbl, n);
      s.execStm(s.stmDsc);
      if (n % ROWS_PER_UNIT == 0 || n == rows) {
        session.commitTxn(sesToken, 0);
      }
      progress.row(n);
    }
    progress.done(rows);
    if (s.rowCount != rows) {
      throw new RoadFailure("the statement counted " + s.rowCount + " rows");
    }
    s.relStm(s.stmDsc, 0);
  }

  private MDSQuery query(int options) throws MDSException {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, DS_VERSION, ref, options);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    return q;
  }

  /** A fetched row against row n as written; its LOBs read to the end. */
  private int checkRow(MDSRTbl rt, Answers a) throws Exception {
    int n = row(rt).getInt(rt.vcolSet[ID].valOff);
    if (n < 1 || n > rows || (changed && deleted(n))) {
      throw new RoadFailure("row " + n + " should not be there");
    }
    BigDecimal amount = getDecimal(rt, AMOUNT);
    BigDecimal want = changed && updated(n) ? amount(n).add(UPDATE_AMOUNT) : amount(n);
    if (amount.compareTo(want) != 0) {
      throw new RoadFailure("AMOUNT of row " + n + " is " + amount + ", not " + want);
    }
    if (!customer(n).equals(rt.returnString(rt.ntvDsc, CUSTOMER))) {
      throw new RoadFailure("CUSTOMER of row " + n + " is " + rt.returnString(rt.ntvDsc, CUSTOMER));
    }
    rt.returnSqlDate(rt.ntvDsc, DAY, dateValue);
    LocalDate d = decodeDate(dateValue[0]);
    if (!d.equals(day(n))) {
      throw new RoadFailure("DAY of row " + n + " is " + d);
    }
    rt.returnSqlTimestamp(rt.ntvDsc, STAMP, stampValue);
    if (stampValue[0] != dateValue[0] || stampValue[2] != n % 1_000_000 * 1000) {
      throw new RoadFailure("STAMP of row " + n + " is " + Arrays.toString(stampValue));
    }
    a.rows++;
    a.sum = a.sum.add(amount);
    if (!d.isBefore(RANGE_FROM) && !d.isAfter(RANGE_TO)) {
      a.inRange++;
    }
    if (isNull(rt, DOC) == hasLob(n) || isNull(rt, NOTE) == hasLob(n)) {
      throw new RoadFailure("row " + n + "'s LOBs are not as written");
    }
    if (hasLob(n)) {
      MDSBlob blob = (MDSBlob) rt.loblSet[DOC_LOB];
      if (blob.length != lobLength(n)) {
        throw new RoadFailure("row " + n + "'s BLOB has " + blob.length + " bytes");
      }
      byte[] bytes = read(blob);
      if (!Arrays.equals(bytes, lobBytes(n))) {
        throw new RoadFailure("row " + n + "'s BLOB differs from what was written");
      }
      String text = read((MDSClob) rt.loblSet[NOTE_LOB]);
      if (!text.equals(note(n))) {
        throw new RoadFailure("row " + n + "'s CLOB is \"" + text + "\"");
      }
      a.lobs++;
      a.lobBytes += bytes.length;
    }
    return n;
  }

  private Answers read(String what) throws Exception {
    MDSQuery q = query(0);
    System.out.println("reading the rows back through a read-only query (" + what + ")");
    q.openQry(q.qryDsc);
    Answers a = new Answers();
    Progress progress = new Progress("read", rows);
    MDSRTbl rt;
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      checkRow(rt, a);
      progress.row((int) a.rows);
    }
    progress.done((int) a.rows);
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    return a;
  }

  private void require(String what, Answers got, Answers want) throws RoadFailure {
    System.out.println("  " + what + ": " + got);
    if (!got.equals(want)) {
      throw new RoadFailure(what + ": expected " + want);
    }
    System.out.println("  every row, AMOUNT, DAY, STAMP and LOB as expected");
  }

  // An updatable query held across the commits of its units of work:
  // AMOUNT raised by 1.00 in the rows `updated` names, the rows `deleted`
  // names deleted, each at the cursor.
  private void changeAtTheCursor() throws Exception {
    MDSQuery q = query(QRY_UPDATABLE | QRY_HOLD);
    System.out.println("updating and deleting rows at the cursor of an updatable query, "
        + ROWS_PER_UNIT + " rows to a unit of work");
    session.beginTxn(sesToken, 0);
    q.openQry(q.qryDsc);
    int fetched = 0, updates = 0, deletes = 0;
    Progress progress = new Progress("walked", rows);
    MDSRTbl rt;
    Answers ignored = new Answers();
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      int n = checkRow(rt, ignored);
      if (deleted(n)) {
        q.deleteQry(q.qryDsc);
        deletes++;
      } else if (updated(n)) {
        putDecimal(rt, AMOUNT, amount(n).add(UPDATE_AMOUNT));
        if (hasLob(n)) {
          // The LOBs read above stay the row's values: each list, rewound
          // and finished, gives the fetched reference back to the row.
          MDSBlob blob = (MDSBlob) rt.loblSet[DOC_LOB];
          blob.rChnl.resetLob(blob, blob.ntvDsc, blob.rChnl.selChl);
          blob.wChnl.setLob(blob, blob.ntvDsc, blob.wChnl.selChl);
          MDSClob clob = (MDSClob) rt.loblSet[NOTE_LOB];
          clob.rChnl.resetLob(clob, clob.ntvDsc, clob.rChnl.selChl);
          clob.wChnl.setLob(clob, clob.ntvDsc, clob.wChnl.selChl);
        }
        q.updateQry(q.qryDsc);
        updates++;
      }
      if (++fetched % ROWS_PER_UNIT == 0) {
        session.commitTxn(sesToken, 0);
        session.beginTxn(sesToken, 0);
      }
      progress.row(fetched);
    }
    q.closeQry(q.qryDsc);
    session.commitTxn(sesToken, 0);
    q.relQry(q.qryDsc, 0);
    progress.done(fetched);
    System.out.println("  " + updates + " rows updated, " + deletes + " deleted");
    changed = true;
  }

  // --- failure ---------------------------------------------------------------

  /** The failure, the store's codes, and the bridge's diagnostic report. */
  private void report(Throwable t) {
    System.out.println("the main road failed: " + t);
    if (t instanceof MDSException) {
      MDSException e = (MDSException) t;
      System.out.println("  RCode " + e.mdsRCode + ", WCode " + e.mdsWCode + ", ICode "
          + e.mdsICode + (e.mdsTxt != null ? ", " + e.mdsTxt : ""));
    }
    if (ins != null && ins.feJMRDiag != null) {
      System.out.println("diagnostic report:");
      System.out.print(ins.feJMRDiag);
    }
    if (ins != null && ins.mdsDiag != null) {
      MDSDiagnostic d = ins.mdsDiag;
      System.out.println("  last diagnostic: operation " + d.mdsOper + ", RCode " + d.mdsRCode
          + (d.mdsTxt != null ? ", " + d.mdsTxt : ""));
    }
    t.printStackTrace(System.out);
    try {
      if (insToken != 0) {
        ins.terminate(insToken);
        insToken = 0;
      }
    } catch (Throwable ignored) {
      // The report above is what counts; the store is removed next.
    }
  }

  private void removeLocation() {
    if (location == null || !Files.exists(location)) {
      return;
    }
    try (var walk = Files.walk(location)) {
      walk.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    } catch (IOException e) {
      System.out.println("could not remove " + location + ": " + e);
    }
  }
}
