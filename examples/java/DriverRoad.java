import com.quenby.vum.kyoref.jmr.MDSBlob;
import com.quenby.vum.kyoref.jmr.MDSClob;
import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSException;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblAlias;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTable;
import com.quenby.vum.kyoref.jmr.MDSTableKey;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDateTime;
import java.util.Arrays;
import java.util.BitSet;
import java.util.Comparator;
import java.util.HexFormat;

/**
 * The main road from Java through the SQL Server driver bridge
 * (libkyor1503.so) over SQLite's ODBC driver: a store table declared with
 * SQL Server type names, the rows of the database's road_src copied into it
 * with ancopy, read back through the store bridge and compared column by
 * column with what road_src was filled with, returned into road_back with
 * anreturn and compared again; then everything is freed in order. A failure
 * prints the bridges' diagnostic reports and exits with 1.
 *
 * The data source "road" (a SQLite database file) must be defined where
 * unixODBC looks (ODBCSYSINI, ODBCINI); driver_road.sh writes one.
 *
 * Usage: java DriverRoad [rows, default 10000]
 */
public final class DriverRoad {
  private static final String DSN = "road";
  // The store table lives in the data source category and type of SQL
  // Server, so that its columns take that driver's type names and images.
  private static final short DS_CATEGORY = 1;
  private static final short DS_TYPE = 5;
  private static final short DS_VERSION = 1;
  private static final String CONTAINER = "ROAD";
  private static final String EXTERNAL_SCHEMA = "main";
  private static final String SOURCE_TABLE = "road_src";
  private static final String BACK_TABLE = "road_back";

  // Row-table usage: which side is prepared, and for what.
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_SOURCE = 0x1;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int USE_ALIAS = 0x10000;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  // Mover options: commit the driver side and the store side.
  private static final int COMMIT_EDS = 0x1;
  private static final int COMMIT_MDS = 0x4;
  private static final int COMMIT_INTERVAL = 1000;
  private static final int NULLABLE = 0x1;
  private static final int LOB_PIECE = 32704;
  private static final int ROWS_PER_INSERT = 50;

  private static final Object[][] COLUMNS = {
      // name, type, length, precision, scale, options
      {"ID", "INTEGER", 0, 0, 0, 0},
      {"NAME", "VARCHAR", 200, 0, 0, NULLABLE},
      {"LABEL", "NVARCHAR", 100, 0, 0, NULLABLE},
      {"AMOUNT", "DECIMAL", 0, 12, 2, NULLABLE},
      {"STAMP", "DATETIME", 0, 0, 0, NULLABLE},
      {"NOTE", "TEXT", 0, 0, 0, NULLABLE},
      {"DOC", "IMAGE", 0, 0, 0, NULLABLE},
      {"QTY", "SMALLINT", 0, 0, 0, NULLABLE},
      {"BIG", "BIGINT", 0, 0, 0, NULLABLE},
  };
  private static final short ID = 0, NAME = 1, LABEL = 2, AMOUNT = 3, STAMP = 4, NOTE = 5,
      DOC = 6, QTY = 7, BIG = 8;
  private static final int NOTE_LOB = 0, DOC_LOB = 1;
  // road_src and road_back hold the decimal and the date-time as the
  // images the driver exchanges, so that they travel byte for byte.
  private static final String EXTERNAL_COLUMNS = " (ID INTEGER PRIMARY KEY, NAME VARCHAR(200),"
      + " LABEL NVARCHAR(100), AMOUNT BLOB, STAMP BLOB, NOTE TEXT, DOC BLOB, QTY SMALLINT, BIG BIGINT)";

  // --- the rows, as functions of their key n (from 1) -----------------------

  private static final int[] LOB_SIZES = {0, 32704, 32705, 1 << 20};

  /** Every tenth row is NULL in each nullable column. */
  static boolean nulls(int n) {
    return n % 10 == 0;
  }

  static String name(int n) {
    return "row " + n;
  }

  static String label(int n) {
    return "n" + n + (n % 7 == 0 ? " \u00e9\u00fc" : "");
  }

  static long cents(int n) {
    return (long) n * 7919 % 1_000_000 - (n % 10 == 3 ? 2_000_000 : 0);
  }

  /** DECIMAL(12,2) as exchanged: precision, scale, sign (1 positive), magnitude LE. */
  static byte[] amountImage(int n) {
    long c = cents(n);
    ByteBuffer b = ByteBuffer.allocate(19).order(ByteOrder.LITTLE_ENDIAN);
    b.put((byte) 12).put((byte) 2).put((byte) (c < 0 ? 0 : 1)).putLong(Math.abs(c));
    return b.array();
  }

  static short qty(int n) {
    return (short) (n % 2 == 0 ? n % 30000 : -(n % 30000));
  }

  static long big(int n) {
    return n * 4_000_000_007L;
  }

  static int days(int n) {
    return 43000 + n % 3000;
  }

  static int ticks(int n) {
    return n * 37 % 86400 * 300;
  }

  /** DATETIME in the row: days since 1900, then 1/300 s ticks of the day, each little-endian. */
  static byte[] stampImage(int n) {
    return ByteBuffer.allocate(8).order(ByteOrder.LITTLE_ENDIAN).putInt(days(n)).putInt(ticks(n))
        .array();
  }

  /** The driver exchanges the DATETIME image byte-reversed; road_src holds it so. */
  static byte[] sentStamp(int n) {
    byte[] b = stampImage(n);
    for (int i = 0; i < b.length / 2; i++) {
      byte t = b[i];
      b[i] = b[b.length - 1 - i];
      b[b.length - 1 - i] = t;
    }
    return b;
  }

  static LocalDateTime decodeStamp(byte[] image) {
    ByteBuffer b = ByteBuffer.wrap(image).order(ByteOrder.LITTLE_ENDIAN);
    int d = b.getInt();
    int t = b.getInt();
    return LocalDateTime.of(1900, 1, 1, 0, 0).plusDays(d).plusNanos(t * 1_000_000_000L / 300);
  }

  /** Rows 1 to 4 carry LOBs of the four sizes that straddle the piece size; others short ones. */
  static int noteLength(int n) {
    return n <= 4 ? LOB_SIZES[n - 1] : n % 40;
  }

  static int docLength(int n) {
    return n <= 4 ? LOB_SIZES[4 - n] : n % 60;
  }

  static byte[] note(int n) {
    byte[] b = new byte[noteLength(n)];
    for (int i = 0; i < b.length; i++) {
      b[i] = (byte) ('a' + (n + i * 7 + (i >> 9)) % 26);
    }
    return b;
  }

  static byte[] doc(int n) {
    byte[] b = new byte[docLength(n)];
    for (int i = 0; i < b.length; i++) {
      b[i] = (byte) (n * 31 + i * 7 + (i >> 9));
    }
    return b;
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
  private NDSAdaptorRELMSS eds;
  private NDSAttachment attachment;
  private int attToken;
  private NDSConnection connection;
  private int conToken;

  private DriverRoad(int rows) {
    this.rows = rows;
  }

  public static void main(String[] args) {
    int rows = args.length > 0 ? Integer.parseInt(args[0]) : 10_000;
    DriverRoad road = new DriverRoad(rows);
    int status = 0;
    try {
      road.walk();
      System.out.println("the driver road from Java: every step succeeded");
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
    eds = new NDSAdaptorRELMSS();
    System.out.println("store bridge " + MDSInstance.jmrVerId + "." + MDSInstance.jmrRelId
        + " and the SQL Server driver bridge loaded");
    location = Files.createTempDirectory("kyo-driver-road");
    ins = new MDSInstance();
    ins.ordLocSet = 1;
    insToken = ins.initialize("mdscre=prv;loc=" + location + "/;opt=dsk;", 0);
    System.out.println("created a private store in " + location);
    new MDSContainer(ins).create(insToken, CONTAINER);
    ref = createTable(SOURCE_TABLE);
    new MDSTableSet(ins, (short) 0).create(insToken, CONTAINER, DS_VERSION, ref, "UTF-8", 0);
    System.out.println("created table " + EXTERNAL_SCHEMA + "." + SOURCE_TABLE + " of "
        + COLUMNS.length + " columns with SQL Server types, primary key (ID), and its table set");
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:" + CONTAINER + ";");

    attachment = new NDSAttachment(eds, "road", "sqlite");
    attToken = eds.abind(attachment, 0);
    connection = new NDSConnection(attachment, (short) 1);
    conToken = eds.cconnect(attToken, connection, "DSN=" + DSN, "UTF-8", null, null, 1);
    System.out.println("bound an attachment and connected to data source " + DSN);

    fillSource();
    copy();
    readStore();
    returnRows();
    compareBack();

    eds.cdisconnect(conToken, 0);
    conToken = 0;
    eds.aunbind(attToken, 0);
    attToken = 0;
    System.out.println("disconnected and unbound");
    session.terminate(sesToken);
    session = null;
    ins.discard(insToken);
    insToken = 0;
    System.out.println("ended the session and discarded the store");
  }

  /**
   * The store table. A driver query's SELECT names the row table's own
   * schema and table, so the store table takes road_src's names.
   */
  private MDSTableRef createTable(String table) throws MDSException {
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
      c.options = (Integer) d[5];
      t.colSet[i] = c;
    }
    MDSTableKey key = new MDSTableKey(ins, (short) 1);
    key.name = "PK_" + table;
    key.keySeq[0] = ID + 1;
    t.tblKey = key;
    MDSTableRef r = new MDSTableRef(ins, DS_CATEGORY, DS_TYPE);
    r.cidName = EXTERNAL_SCHEMA;
    r.tblName = table;
    r.tblVer = 1;
    // Columns, page units, primary key.
    t.create(insToken, r, COLUMNS.length | 1 << 15);
    return r;
  }

  // --- the database side ------------------------------------------------------

  private int command(String sql) throws NDSException {
    NDSCommand cmd = new NDSCommand(connection, (short) 1);
    int token = eds.icexecute(conToken, cmd, sql, 0);
    int count = cmd.rowResult;
    eds.icfree(token, 0);
    return count;
  }

  private static final HexFormat HEX = HexFormat.of();

  private static String blob(byte[] b) {
    return "X'" + HEX.formatHex(b) + "'";
  }

  private static String text(String s) {
    return "'" + s.replace("'", "''") + "'";
  }

  private static String values(int n) {
    if (nulls(n)) {
      return "(" + n + ", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)";
    }
    return "(" + n + ", " + text(name(n)) + ", " + text(label(n)) + ", " + blob(amountImage(n))
        + ", " + blob(sentStamp(n)) + ", " + text(new String(note(n), StandardCharsets.US_ASCII))
        + ", " + blob(doc(n)) + ", " + qty(n) + ", " + big(n) + ")";
  }

  private void fillSource() throws Exception {
    command("CREATE TABLE " + SOURCE_TABLE + EXTERNAL_COLUMNS);
    command("CREATE TABLE " + BACK_TABLE + EXTERNAL_COLUMNS);
    int inserted = 0;
    StringBuilder sql = new StringBuilder();
    for (int n = 1; n <= rows; n++) {
      sql.append(sql.length() == 0 ? "INSERT INTO " + SOURCE_TABLE + " VALUES " : ", ");
      sql.append(values(n));
      if (n % ROWS_PER_INSERT == 0 || n == rows || n <= 4) {
        inserted += command(sql.toString());
        sql.setLength(0);
      }
    }
    eds.ctxncommit(conToken, 0);
    if (inserted != rows) {
      throw new RoadFailure(SOURCE_TABLE + " took " + inserted + " rows");
    }
    System.out.println("created " + SOURCE_TABLE + " and " + BACK_TABLE + "; filled "
        + SOURCE_TABLE + " with " + rows + " rows (NULLs every tenth row, LOBs of "
        + Arrays.toString(LOB_SIZES) + " bytes in rows 1 to 4)");
  }

  /** Usage naming the database's table that the row table's insert writes. */
  private static MDSRTblUsage usage(MDSRTbl rt, String externalTable) {
    MDSRTblUsage u = new MDSRTblUsage(rt);
    MDSRTblAlias a = new MDSRTblAlias(rt);
    a.cidName = EXTERNAL_SCHEMA;
    a.tblName = externalTable;
    a.nameSet = new String[rt.vcolSet.length];
    u.alias = a;
    u.grpVal = USE_ALIAS;
    return u;
  }

  // --- the steps -------------------------------------------------------------

  private static void rate(String what, int count, long start) {
    double seconds = (System.nanoTime() - start) / 1e9;
    System.out.printf("  %d rows %s in %.2f s, %.0f rows/s%n", count, what, seconds,
        count / Math.max(seconds, 1e-9));
  }

  private void copy() throws Exception {
    MDSStatement s = new MDSStatement(session, (short) 1);
    s.stmDsc = s.acqStm(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = USE_MDS_TARGET | USE_EDS_SOURCE;
    u.mdsTarOpr = OPER_INSERT;
    u.edsSrcOpr = OPER_READ;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, SOURCE | TARGET);
    NDSQuery q = new NDSQuery(connection, (short) 1);
    int qt = eds.qrprepare(conToken, q, s.stmRTbl.ntvDsc, 0);
    System.out.println("copying " + SOURCE_TABLE + " into the store with ancopy, commits every "
        + COMMIT_INTERVAL + " rows");
    long start = System.nanoTime();
    eds.ancopy(qt, COMMIT_INTERVAL, s.stmDsc, COMMIT_INTERVAL, COMMIT_EDS | COMMIT_MDS);
    rate("copied", q.rowCount, start);
    System.out.println("  Java reads: driver query rowCount " + q.rowCount
        + ", store statement rowCount " + s.rowCount
        + (attachment.ndsDiag == null ? ", no diagnostic" : ", diagnostic " + attachment.ndsDiag.ndsTxt));
    eds.qrfree(qt, 0);
    s.relStm(s.stmDsc, 0);
    if (q.rowCount != rows || s.rowCount != rows) {
      throw new RoadFailure("the copy moved " + q.rowCount + " rows, the store counted "
          + s.rowCount + ", not " + rows);
    }
  }

  private void readStore() throws Exception {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    System.out.println("reading the store's rows back through a store query");
    long start = System.nanoTime();
    q.openQry(q.qryDsc);
    int count = compareAll("the store", () -> q.fetchQry(q.qryDsc));
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    rate("read from the store", count, start);
    System.out.println("  " + count + " rows equal " + SOURCE_TABLE + ", every column");
  }

  private void returnRows() throws Exception {
    MDSQuery mq = new MDSQuery(session, (short) 2);
    mq.qryDsc = mq.acqQry(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = usage(mq.qryRTbl, BACK_TABLE);
    u.grpVal |= USE_MDS_SOURCE | USE_EDS_TARGET;
    u.mdsSrcOpr = OPER_READ;
    u.edsTarOpr = OPER_INSERT;
    mq.qryRTbl.adapt(mq.qryDsc, mq.qryRTbl.ntvDsc, u, SOURCE | TARGET);
    NDSStatement st = new NDSStatement(connection, (short) 1);
    int stToken = eds.stprepare(conToken, st, mq.qryRTbl.ntvDsc, 0);
    System.out.println("returning the store's rows into " + BACK_TABLE + " with anreturn");
    long start = System.nanoTime();
    eds.anreturn(stToken, COMMIT_INTERVAL, mq.qryDsc, COMMIT_INTERVAL, COMMIT_EDS);
    rate("returned", mq.rowCount, start);
    System.out.println("  Java reads: store query rowCount " + mq.rowCount
        + ", driver statement rowCount " + st.rowCount);
    eds.stfree(stToken, 0);
    mq.relQry(mq.qryDsc, 0);
    if (mq.rowCount != rows) {
      throw new RoadFailure("the return read " + mq.rowCount + " rows, not " + rows);
    }
  }

  /** Column c of road_src's row s equal to road_back's row b. */
  private static String sameColumn(String c) {
    String same = "(s." + c + " is b." + c;
    if (c.equals("DOC")) {
      // SQLite's ODBC driver stores a zero-length binary parameter as
      // NULL, though the bridge sends it with length 0; counted apart.
      same += " or (length(s.DOC) = 0 and b.DOC is null)";
    }
    return same + ")";
  }

  /**
   * road_back against road_src in the database, by key and every column:
   * IS makes NULL equal NULL, and text and blobs compare byte for byte.
   * The counts are the rows an update that changes nothing touched.
   */
  private void compareBack() throws Exception {
    StringBuilder same = new StringBuilder();
    for (Object[] c : COLUMNS) {
      same.append(same.length() == 0 ? "" : " and ").append(sameColumn((String) c[0]));
    }
    int emptyAsNull = command("update " + BACK_TABLE + " set ID = ID where DOC is null and"
        + " exists (select 1 from " + SOURCE_TABLE + " s where s.ID = " + BACK_TABLE + ".ID and"
        + " length(s.DOC) = 0)");
    int back = command("update " + BACK_TABLE + " set ID = ID");
    int equal = command("update " + BACK_TABLE + " set ID = ID where exists (select 1 from "
        + SOURCE_TABLE + " s, " + BACK_TABLE + " b where b.ID = " + BACK_TABLE + ".ID and "
        + same + ")");
    eds.ctxnabort(conToken, 0);
    System.out.println("comparing " + BACK_TABLE + " with " + SOURCE_TABLE
        + " in the database: " + back + " rows, " + equal + " rows equal, every column"
        + (emptyAsNull == 0 ? "" : " (" + emptyAsNull + " empty IMAGE stored as NULL by the"
            + " SQLite ODBC driver)"));
    if (back != rows || equal != rows) {
      for (Object[] c : COLUMNS) {
        int differ = command("update " + BACK_TABLE + " set ID = ID where exists (select 1 from "
            + SOURCE_TABLE + " s, " + BACK_TABLE + " b where b.ID = " + BACK_TABLE + ".ID and"
            + " s.ID = b.ID and not " + sameColumn((String) c[0]) + ")");
        if (differ != 0) {
          System.out.println("  " + c[0] + " differs in " + differ + " rows, "
              + command("update " + BACK_TABLE + " set ID = ID where ID <= 4 and exists (select 1"
                  + " from " + SOURCE_TABLE + " s, " + BACK_TABLE + " b where b.ID = " + BACK_TABLE
                  + ".ID and s.ID = b.ID and not " + sameColumn((String) c[0]) + ")")
              + " of them among the rows with the long LOBs");
        }
      }
      throw new RoadFailure(BACK_TABLE + " holds " + back + " rows, " + equal
          + " of them equal to " + SOURCE_TABLE + "'s, not " + rows);
    }
  }

  // --- the comparison ----------------------------------------------------------

  interface Fetch {
    MDSRTbl next() throws Exception;
  }

  /** Compares every fetched row with its key's row as written; each key once, none missing. */
  private int compareAll(String where, Fetch fetch) throws Exception {
    BitSet seen = new BitSet(rows + 1);
    int count = 0;
    for (MDSRTbl rt = fetch.next(); rt != null; rt = fetch.next()) {
      int n = compareRow(where, rt);
      if (seen.get(n)) {
        throw new RoadFailure(where + ": row " + n + " came twice");
      }
      seen.set(n);
      count++;
    }
    if (count != rows) {
      throw new RoadFailure(where + ": " + count + " rows, not " + rows);
    }
    return count;
  }

  private static boolean isNull(MDSRTbl rt, short col) {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    return (rt.vBuf.get(c.mapByte) & c.mapBit) != 0;
  }

  private int compareRow(String where, MDSRTbl rt) throws Exception {
    int n = rt.vBuf.duplicate().order(ByteOrder.nativeOrder()).getInt(rt.vcolSet[ID].valOff);
    if (n < 1 || n > rows) {
      throw new RoadFailure(where + ": row " + n + " should not be there");
    }
    for (short col = NAME; col < COLUMNS.length; col++) {
      if (isNull(rt, col) != nulls(n)) {
        throw new RoadFailure(where + ": " + COLUMNS[col][0] + " of row " + n
            + (nulls(n) ? " is not NULL" : " is NULL"));
      }
    }
    if (nulls(n)) {
      return n;
    }
    same(where, n, NAME, rt.returnByteArray(rt.ntvDsc, NAME),
        name(n).getBytes(StandardCharsets.UTF_8));
    same(where, n, LABEL, rt.returnByteArray(rt.ntvDsc, LABEL),
        label(n).getBytes(StandardCharsets.UTF_16LE));
    same(where, n, AMOUNT, rt.returnByteArray(rt.ntvDsc, AMOUNT), amountImage(n));
    byte[] stamp = rt.returnByteArray(rt.ntvDsc, STAMP);
    if (!Arrays.equals(stamp, stampImage(n))) {
      throw new RoadFailure(where + ": STAMP of row " + n + " is "
          + HEX.formatHex(stamp) + (stamp.length == 8 ? " (" + decodeStamp(stamp) + ")" : "")
          + ", not " + HEX.formatHex(stampImage(n)) + " (" + decodeStamp(stampImage(n)) + ")");
    }
    same(where, n, QTY, rt.returnByteArray(rt.ntvDsc, QTY),
        ByteBuffer.allocate(2).order(ByteOrder.LITTLE_ENDIAN).putShort(qty(n)).array());
    same(where, n, BIG, rt.returnByteArray(rt.ntvDsc, BIG),
        ByteBuffer.allocate(8).order(ByteOrder.LITTLE_ENDIAN).putLong(big(n)).array());
    same(where, n, NOTE, read(rt.loblSet[NOTE_LOB]), note(n));
    same(where, n, DOC, read(rt.loblSet[DOC_LOB]), doc(n));
    return n;
  }

  private static void same(String where, int n, short col, byte[] got, byte[] want)
      throws RoadFailure {
    if (!Arrays.equals(got, want)) {
      throw new RoadFailure(where + ": " + COLUMNS[col][0] + " of row " + n + " has "
          + got.length + " bytes" + (got.length <= 40 ? " " + HEX.formatHex(got) : "")
          + ", not " + want.length + (want.length <= 40 ? " " + HEX.formatHex(want) : ""));
    }
  }

  private static byte[] read(Object lob) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] piece = new byte[LOB_PIECE];
    int n;
    if (lob instanceof MDSClob) {
      MDSClob c = (MDSClob) lob;
      while ((n = c.rChnl.readLob(c, c.ntvDsc, c.rChnl.selChl)) != -1) {
        c.tBuf.get(0, piece, 0, n);
        out.write(piece, 0, n);
      }
    } else {
      MDSBlob b = (MDSBlob) lob;
      while ((n = b.rChnl.readLob(b, b.ntvDsc, b.rChnl.selChl)) != -1) {
        b.tBuf.get(0, piece, 0, n);
        out.write(piece, 0, n);
      }
    }
    return out.toByteArray();
  }

  // --- failure ---------------------------------------------------------------

  /** The failure, its codes, and the bridges' diagnostic reports. */
  private void report(Throwable t) {
    System.out.println("the driver road failed: " + t);
    if (t instanceof NDSException) {
      NDSException e = (NDSException) t;
      System.out.println("  RCode " + e.ndsRCode + ", WCode " + e.ndsWCode + ", ICode "
          + e.ndsICode + (e.ndsTxt != null ? ", " + e.ndsTxt.trim() : "")
          + (e.edsTxt != null ? ", driver: " + e.edsTxt.trim() : ""));
    }
    if (t instanceof MDSException) {
      MDSException e = (MDSException) t;
      System.out.println("  RCode " + e.mdsRCode + ", WCode " + e.mdsWCode + ", ICode "
          + e.mdsICode + (e.mdsTxt != null ? ", " + e.mdsTxt : ""));
    }
    if (attachment != null && attachment.feJNRDiag != null) {
      System.out.println("JNR diagnostic report:");
      System.out.print(attachment.feJNRDiag);
    }
    if (ins != null && ins.feJMRDiag != null) {
      System.out.println("store bridge diagnostic report:");
      System.out.print(ins.feJMRDiag);
    }
    t.printStackTrace(System.out);
    try {
      if (conToken != 0) {
        eds.cdisconnect(conToken, 0);
      }
      if (attToken != 0) {
        eds.aunbind(attToken, 0);
      }
      if (insToken != 0) {
        ins.terminate(insToken);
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
      walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    } catch (IOException e) {
      System.out.println("could not remove " + location + ": " + e);
    }
  }
}
