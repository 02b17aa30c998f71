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
import com.quenby.vum.kyoref.jnr.NDSDiagnostic;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.BitSet;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.zip.CRC32;

/**
 * The main road from Java through the SQL Server driver bridge
 * (libkyor1503.so) over SQLite's and PostgreSQL's ODBC drivers: a store
 * table declared with SQL Server type names; road_src's first 100 rows
 * stored with execStm, then all of SQLite's road_src copied into it with
 * ancopy, which forgives those duplicates with a warning, and read back
 * through the store bridge; returned into PostgreSQL's road_ret with
 * anreturn; transferred over generated row tables from road_src into
 * PostgreSQL's road_xfer and from there into SQLite's road_back with
 * antransfer; then everything is freed in order. Every
 * table is read by the C++ reader (kyo_road_reader, one canonical line per
 * row), road_src's lines matched against the store's rows and every other
 * table's against road_src's. A failure prints the bridges' diagnostic
 * reports and exits with 1.
 *
 * The data sources "road" (a SQLite database file) and "roadpg" (the
 * PostgreSQL server) must be defined where unixODBC looks (ODBCSYSINI,
 * ODBCINI), and KYO_ROAD_SQLITE_DB and KYO_ROAD_PG_PORT name the database
 * file and the server's port; driver_road.sh writes and sets them.
 *
 * Usage: java DriverRoad <rows> <reader program>
 */
public final class DriverRoad {
  private static final String DSN = "road";
  private static final String PG_DSN = "roadpg";
  // The server's superuser, who logs in by trust on the loopback address.
  private static final String PG_USER = "kyo_test";
  // The store table lives in the data source category and type of SQL
  // Server, so that its columns take that driver's type names and images.
  private static final short DS_CATEGORY = 1;
  private static final short DS_TYPE = 5;
  private static final short DS_VERSION = 1;
  private static final String CONTAINER = "ROAD";
  private static final String EXTERNAL_SCHEMA = "main";
  private static final String SOURCE_TABLE = "road_src";
  private static final String BACK_TABLE = "road_back";
  private static final String RETURN_TABLE = "road_ret";
  private static final String XFER_TABLE = "road_xfer";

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
  // A transfer's: commit the target side too.
  private static final int COMMIT_TARGET = 0x2;
  private static final int COMMIT_INTERVAL = 1000;
  // A copy's: a row whose primary key the store holds already is skipped,
  // and the move answers 1 with a warning that counts them.
  private static final int FORGIVE_STORE_PK_DUPLICATES = 0x10;
  // road_src's rows stored before the copy, which finds them duplicates.
  private static final int STORED_FIRST = 100;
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
  // road_ret and road_xfer in PostgreSQL: the nearest native types, the
  // date-time as the exchanged bytes; the names quoted as the bridge's
  // generated texts quote them.
  private static final String PG_COLUMNS = " (\"ID\" INTEGER PRIMARY KEY, \"NAME\" VARCHAR(200),"
      + " \"LABEL\" VARCHAR(100), \"AMOUNT\" NUMERIC(12,2), \"STAMP\" BYTEA, \"NOTE\" TEXT,"
      + " \"DOC\" BYTEA, \"QTY\" SMALLINT, \"BIG\" BIGINT)";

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

  /**
   * Rows 1 to 17 but the NULL row 10 carry LOBs of the four sizes that
   * straddle the piece size, each size in four rows; the others short ones.
   */
  static int lobSlot(int n) {
    return n > 17 || n == 10 ? -1 : n < 10 ? n - 1 : n - 2;
  }

  static int noteLength(int n) {
    int slot = lobSlot(n);
    return slot >= 0 ? LOB_SIZES[slot % 4] : n % 40;
  }

  static int docLength(int n) {
    int slot = lobSlot(n);
    return slot >= 0 ? LOB_SIZES[3 - slot % 4] : n % 60;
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
  private final String reader;
  private final String sqliteFile;
  private final String pgPort;
  private Path location;
  private MDSInstance ins;
  private int insToken;
  private MDSTableRef ref;
  private MDSTableRef xferRef;
  private MDSSession session;
  private int sesToken;
  private NDSAdaptorRELMSS eds;
  private NDSAttachment attachment;
  private int attToken;
  private NDSConnection connection;
  private int conToken;
  private NDSConnection pgConnection;
  private int pgToken;
  /** road_src's lines as the reader printed them, index n - 1 for key n. */
  private List<String> sourceLines;

  private DriverRoad(int rows, String reader) {
    this.rows = rows;
    this.reader = reader;
    this.sqliteFile = System.getenv("KYO_ROAD_SQLITE_DB");
    this.pgPort = System.getenv("KYO_ROAD_PG_PORT");
  }

  public static void main(String[] args) {
    if (args.length != 2) {
      System.out.println("usage: java DriverRoad <rows> <reader program>");
      System.exit(2);
    }
    DriverRoad road = new DriverRoad(Integer.parseInt(args[0]), args[1]);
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
    // A generated row table's SELECT names its table's own schema and
    // table: the second transfer reads road_xfer through a store table of
    // that name. It needs no table set: no statement or query is made on it.
    xferRef = createTable(XFER_TABLE);
    System.out.println("created table " + EXTERNAL_SCHEMA + "." + XFER_TABLE
        + " (the same columns), whose generated row table reads PostgreSQL's " + XFER_TABLE);
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:" + CONTAINER + ";");

    attachment = new NDSAttachment(eds, "road", "sqlite");
    attToken = eds.abind(attachment, 0);
    connection = new NDSConnection(attachment, (short) 1);
    conToken = eds.cconnect(attToken, connection, "DSN=" + DSN, "UTF-8", null, null, 1);
    pgConnection = new NDSConnection(attachment, (short) 2);
    // The server trusts the loopback address: the password is not checked.
    pgToken = eds.cconnect(attToken, pgConnection, "DSN=" + PG_DSN, "UTF-8", PG_USER, "x", 0);
    System.out.println("bound an attachment and connected to data sources " + DSN + " (SQLite)"
        + " and " + PG_DSN + " (PostgreSQL)");

    fillSource();
    createPostgresTables();
    sourceLines = readTable("sqlite", SOURCE_TABLE);
    copy();
    readStore();
    returnRows();
    transfers();

    eds.cdisconnect(pgToken, 0);
    pgToken = 0;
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
        + Arrays.toString(LOB_SIZES) + " bytes, each in four of rows 1 to 17)");
  }

  private void pgCommand(String sql) throws NDSException {
    NDSCommand cmd = new NDSCommand(pgConnection, (short) 1);
    eds.icfree(eds.icexecute(pgToken, cmd, sql, 0), 0);
  }

  /**
   * road_ret and road_xfer, empty, in a schema named as SQLite's, so that
   * the generated texts name both databases' tables alike. A server that a
   * run before left them on loses them first.
   */
  private void createPostgresTables() throws Exception {
    pgCommand("CREATE SCHEMA IF NOT EXISTS " + EXTERNAL_SCHEMA);
    for (String table : new String[] {RETURN_TABLE, XFER_TABLE}) {
      pgCommand("DROP TABLE IF EXISTS " + EXTERNAL_SCHEMA + "." + table);
      pgCommand("CREATE TABLE " + EXTERNAL_SCHEMA + "." + table + PG_COLUMNS);
    }
    eds.ctxncommit(pgToken, 0);
    System.out.println("created " + RETURN_TABLE + " and " + XFER_TABLE + " in PostgreSQL");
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

  /**
   * road_src's first rows stored through the copy's own statement and
   * query before the copy runs: fetched by the driver query into the
   * statement's row table, each inserted by execStm, in one unit of work.
   */
  private void storeFirstRows(MDSStatement s, int qt) throws Exception {
    session.beginTxn(sesToken, 0);
    eds.qropen(qt, 0);
    for (int n = 1; n <= STORED_FIRST; n++) {
      MDSRTbl rt = eds.qrfetch(qt, 0);
      if (rt == null) {
        throw new RoadFailure(SOURCE_TABLE + " ended after " + (n - 1) + " rows");
      }
      int key = rt.vBuf.duplicate().order(ByteOrder.nativeOrder()).getInt(rt.vcolSet[ID].valOff);
      if (key != n) {
        throw new RoadFailure(SOURCE_TABLE + "'s row " + n + " has key " + key);
      }
      s.execStm(s.stmDsc);
    }
    eds.qrclose(qt, 0);
    session.commitTxn(sesToken, 0);
    System.out.println("stored " + SOURCE_TABLE + "'s rows 1 to " + STORED_FIRST
        + " with execStm, fetched by the copy's driver query");
  }

  /** The store table's rows, counted through a store query. */
  private int storeRows() throws Exception {
    MDSQuery q = new MDSQuery(session, (short) 3);
    q.qryDsc = q.acqQry(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    q.openQry(q.qryDsc);
    int count = 0;
    while (q.fetchQry(q.qryDsc) != null) {
      count++;
    }
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    return count;
  }

  /**
   * road_src into the store with ancopy, after its first rows were stored:
   * the copy forgives those duplicates of the primary key and answers 1,
   * its warning left in the attachment's diagnostic.
   */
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
    storeFirstRows(s, qt);
    System.out.println("copying " + SOURCE_TABLE + " into the store with ancopy, commits every "
        + COMMIT_INTERVAL + " rows, duplicates of the primary key forgiven");
    long start = System.nanoTime();
    eds.ancopy(qt, COMMIT_INTERVAL, s.stmDsc, COMMIT_INTERVAL,
        COMMIT_EDS | COMMIT_MDS | FORGIVE_STORE_PK_DUPLICATES);
    rate("copied", q.rowCount, start);
    eds.qrfree(qt, 0);
    s.relStm(s.stmDsc, 0);
    NDSDiagnostic d = attachment.ndsDiag;
    int stored = storeRows();
    System.out.println("  Java reads: driver query rowCount " + q.rowCount + ", "
        + (d == null ? "no diagnostic" : "diagnostic " + d.ndsRCode + " with WCode " + d.ndsWCode
            + " \"" + (d.ndsTxt == null ? "" : d.ndsTxt.trim()) + "\"")
        + ", " + stored + " rows in the store");
    if (q.rowCount != rows || stored != rows) {
      throw new RoadFailure("the copy read " + q.rowCount + " rows, the store holds " + stored
          + ", not " + rows);
    }
    String warning = "MDS Duplicates PK=" + STORED_FIRST + " IX=0";
    if (d == null || d.ndsRCode != 1 || d.ndsWCode != 4 || d.ndsTxt == null
        || !d.ndsTxt.contains(warning)) {
      throw new RoadFailure("the copy left no diagnostic 1 with WCode 4 and \"" + warning + "\"");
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
    String[] lines = new String[rows];
    int count = compareAll("the store", () -> q.fetchQry(q.qryDsc), lines);
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    rate("read from the store", count, start);
    System.out.println("  " + count + " rows equal the rows " + SOURCE_TABLE
        + " was filled with, every column");
    compareLines("the store", Arrays.asList(lines));
  }

  private void returnRows() throws Exception {
    MDSQuery mq = new MDSQuery(session, (short) 2);
    mq.qryDsc = mq.acqQry(sesToken, DS_VERSION, ref, 0);
    MDSRTblUsage u = usage(mq.qryRTbl, RETURN_TABLE);
    u.grpVal |= USE_MDS_SOURCE | USE_EDS_TARGET;
    u.mdsSrcOpr = OPER_READ;
    u.edsTarOpr = OPER_INSERT;
    mq.qryRTbl.adapt(mq.qryDsc, mq.qryRTbl.ntvDsc, u, SOURCE | TARGET);
    NDSStatement st = new NDSStatement(pgConnection, (short) 1);
    int stToken = eds.stprepare(pgToken, st, mq.qryRTbl.ntvDsc, 0);
    System.out.println("returning the store's rows into " + RETURN_TABLE
        + " (PostgreSQL) with anreturn, commits every " + COMMIT_INTERVAL + " rows");
    long start = System.nanoTime();
    eds.anreturn(stToken, COMMIT_INTERVAL, mq.qryDsc, COMMIT_INTERVAL, COMMIT_EDS);
    rate("returned", mq.rowCount, start);
    // An insert statement's count is what its last execution reported; the
    // rows the move wrote are proved by reading the target.
    System.out.println("  Java reads: store query rowCount " + mq.rowCount
        + ", driver statement rowCount " + st.rowCount + " (its last insert's)");
    eds.stfree(stToken, 0);
    mq.relQry(mq.qryDsc, 0);
    if (mq.rowCount != rows) {
      throw new RoadFailure("the return read " + mq.rowCount + " rows, not " + rows);
    }
    compareLines(RETURN_TABLE, readTable("postgres", RETURN_TABLE));
  }

  /** road_src into road_xfer (SQLite to PostgreSQL), then road_xfer into road_back. */
  private void transfers() throws Exception {
    transfer(ref, SOURCE_TABLE, connection, conToken, XFER_TABLE, pgConnection, pgToken);
    compareLines(XFER_TABLE, readTable("postgres", XFER_TABLE));
    transfer(xferRef, XFER_TABLE, pgConnection, pgToken, BACK_TABLE, connection, conToken);
    compareLines(BACK_TABLE, readTable("sqlite", BACK_TABLE));
  }

  /**
   * A row table generated from the store table named as the source: its
   * SELECT runs on the source connection and its insert into the target
   * table on the target connection; both sides commit every 1,000 rows.
   */
  private void transfer(MDSTableRef table, String from, NDSConnection srcCon, int srcToken,
      String to, NDSConnection tarCon, int tarToken) throws Exception {
    MDSRTbl rt = ins.generate(insToken, table, "UTF-8");
    MDSRTblUsage u = usage(rt, to);
    u.grpVal |= USE_EDS_SOURCE | USE_EDS_TARGET;
    u.edsSrcOpr = OPER_READ;
    u.edsTarOpr = OPER_INSERT;
    // A generated row table has no owner.
    rt.adapt(0, rt.ntvDsc, u, SOURCE | TARGET);
    NDSQuery q = new NDSQuery(srcCon, (short) 3);
    int qt = eds.qrprepare(srcToken, q, rt.ntvDsc, 0);
    NDSStatement st = new NDSStatement(tarCon, (short) 3);
    int stToken = eds.stprepare(tarToken, st, rt.ntvDsc, 0);
    System.out.println("transferring " + from + " into " + to + " with antransfer over a generated"
        + " row table, commits every " + COMMIT_INTERVAL + " rows on both sides");
    long start = System.nanoTime();
    eds.antransfer(qt, COMMIT_INTERVAL, stToken, COMMIT_INTERVAL, COMMIT_EDS | COMMIT_TARGET);
    rate("transferred", q.rowCount, start);
    System.out.println("  Java reads: driver query rowCount " + q.rowCount
        + ", driver statement rowCount " + st.rowCount + " (its last insert's)");
    // The driver query and statement pin the row table: freed first.
    eds.qrfree(qt, 0);
    eds.stfree(stToken, 0);
    rt.remove(rt.ntvDsc);
    if (q.rowCount != rows) {
      throw new RoadFailure("the transfer read " + q.rowCount + " rows, not " + rows);
    }
  }

  // --- the comparison ----------------------------------------------------------

  interface Fetch {
    MDSRTbl next() throws Exception;
  }

  /**
   * Compares every fetched row with its key's row as written; each key
   * once, none missing. Each row's canonical line goes into lines[n - 1].
   */
  private int compareAll(String where, Fetch fetch, String[] lines) throws Exception {
    BitSet seen = new BitSet(rows + 1);
    int count = 0;
    for (MDSRTbl rt = fetch.next(); rt != null; rt = fetch.next()) {
      int n = compareRow(where, rt, lines);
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

  /** The row's columns checked against its key's row as written; its line into lines[n - 1]. */
  private int compareRow(String where, MDSRTbl rt, String[] lines) throws Exception {
    int n = rt.vBuf.duplicate().order(ByteOrder.nativeOrder()).getInt(rt.vcolSet[ID].valOff);
    if (n < 1 || n > rows) {
      throw new RoadFailure(where + ": row " + n + " should not be there");
    }
    // Each column read once: a LOB's channel is read to its end.
    byte[][] v = new byte[COLUMNS.length][];
    for (short col = NAME; col < COLUMNS.length; col++) {
      if (isNull(rt, col) != nulls(n)) {
        throw new RoadFailure(where + ": " + COLUMNS[col][0] + " of row " + n
            + (nulls(n) ? " is not NULL" : " is NULL"));
      }
      if (!nulls(n)) {
        v[col] = col == NOTE ? read(rt.loblSet[NOTE_LOB])
            : col == DOC ? read(rt.loblSet[DOC_LOB]) : rt.returnByteArray(rt.ntvDsc, col);
      }
    }
    lines[n - 1] = canonicalLine(n, v);
    if (nulls(n)) {
      return n;
    }
    same(where, n, NAME, v[NAME], name(n).getBytes(StandardCharsets.UTF_8));
    same(where, n, LABEL, v[LABEL], label(n).getBytes(StandardCharsets.UTF_16LE));
    same(where, n, AMOUNT, v[AMOUNT], amountImage(n));
    byte[] stamp = v[STAMP];
    if (!Arrays.equals(stamp, stampImage(n))) {
      throw new RoadFailure(where + ": STAMP of row " + n + " is "
          + HEX.formatHex(stamp) + (stamp.length == 8 ? " (" + decodeStamp(stamp) + ")" : "")
          + ", not " + HEX.formatHex(stampImage(n)) + " (" + decodeStamp(stampImage(n)) + ")");
    }
    same(where, n, QTY, v[QTY],
        ByteBuffer.allocate(2).order(ByteOrder.LITTLE_ENDIAN).putShort(qty(n)).array());
    same(where, n, BIG, v[BIG],
        ByteBuffer.allocate(8).order(ByteOrder.LITTLE_ENDIAN).putLong(big(n)).array());
    same(where, n, NOTE, v[NOTE], note(n));
    same(where, n, DOC, v[DOC], doc(n));
    return n;
  }

  // --- canonical lines: as kyo_road_reader prints them (road_canonical.h) ------

  private static final String NULL = "NULL";

  /** A store row's line from its column values (null for NULL), in the row image's forms. */
  static String canonicalLine(int n, byte[][] v) {
    StringBuilder line = new StringBuilder().append(n);
    for (short col = NAME; col < COLUMNS.length; col++) {
      line.append('|');
      byte[] b = v[col];
      if (b == null) {
        line.append(NULL);
        continue;
      }
      ByteBuffer le = ByteBuffer.wrap(b).order(ByteOrder.LITTLE_ENDIAN);
      switch (col) {
        case NAME:
          line.append(HEX.formatHex(b));
          break;
        case LABEL:
          // NVARCHAR holds UTF-16LE; the lines carry UTF-8.
          line.append(HEX.formatHex(new String(b, StandardCharsets.UTF_16LE)
              .getBytes(StandardCharsets.UTF_8)));
          break;
        case AMOUNT:
          line.append(decimalText(b));
          break;
        case STAMP:
          line.append(stampText(le.getInt(0), le.getInt(4)));
          break;
        case NOTE:
        case DOC:
          CRC32 crc = new CRC32();
          crc.update(b);
          line.append('L').append(b.length).append(':').append(String.format("%08x", crc.getValue()));
          break;
        case QTY:
          line.append(le.getShort(0));
          break;
        default:
          line.append(le.getLong(0));
          break;
      }
    }
    return line.toString();
  }

  /** DECIMAL(12,2)'s image: precision, scale 2, sign (1 positive), magnitude little-endian. */
  static String decimalText(byte[] image) {
    if (image.length != 19 || image[1] != 2) {
      return "bad decimal " + HEX.formatHex(image);
    }
    long magnitude = ByteBuffer.wrap(image, 3, 8).order(ByteOrder.LITTLE_ENDIAN).getLong();
    return (image[2] == 1 ? "" : "-") + magnitude / 100 + "." + String.format("%02d", magnitude % 100);
  }

  /** DATETIME: days since 1900-01-01 and 1/300 s ticks of the day. */
  static String stampText(int days, int ticks) {
    LocalDate d = LocalDate.of(1900, 1, 1).plusDays(days);
    int seconds = ticks / 300;
    return String.format("%04d-%02d-%02d %02d:%02d:%02d", d.getYear(), d.getMonthValue(),
        d.getDayOfMonth(), seconds / 3600, seconds / 60 % 60, seconds % 60)
        + (ticks % 300 == 0 ? "" : "+" + ticks % 300 + "/300");
  }

  /** An external table's lines, as the reader prints them. */
  private List<String> readTable(String database, String table) throws Exception {
    String where = database.equals("sqlite") ? sqliteFile : pgPort;
    Process p = new ProcessBuilder(reader, database, where, table)
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    List<String> lines = new ArrayList<>();
    try (BufferedReader in = new BufferedReader(
        new InputStreamReader(p.getInputStream(), StandardCharsets.US_ASCII))) {
      for (String line = in.readLine(); line != null; line = in.readLine()) {
        lines.add(line);
      }
    }
    int status = p.waitFor();
    if (status != 0) {
      throw new RoadFailure("the reader of " + table + " exited with " + status);
    }
    return lines;
  }

  /** A table's lines against road_src's, by key and every column. */
  private void compareLines(String what, List<String> lines) throws RoadFailure {
    int equal = 0;
    int shown = 0;
    for (int i = 0; i < Math.max(lines.size(), sourceLines.size()); i++) {
      String want = i < sourceLines.size() ? sourceLines.get(i) : "(none)";
      String got = i < lines.size() ? lines.get(i) : "(none)";
      if (want.equals(got)) {
        equal++;
        continue;
      }
      if (shown++ < 3) {
        System.out.println("  " + what + " line " + (i + 1) + ": " + clip(got));
        System.out.println("  " + SOURCE_TABLE + " line " + (i + 1) + ": " + clip(want));
      }
    }
    System.out.println("comparing " + what + " with " + SOURCE_TABLE + " by key, every column: "
        + String.format(Locale.ROOT, "%,d", equal) + " rows equal");
    if (equal != rows || lines.size() != rows || sourceLines.size() != rows) {
      throw new RoadFailure(what + " has " + lines.size() + " rows, " + equal
          + " of them equal to " + SOURCE_TABLE + "'s " + sourceLines.size() + ", not " + rows);
    }
  }

  private static String clip(String line) {
    return line.length() <= 300 ? line : line.substring(0, 300) + "...";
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
      if (pgToken != 0) {
        eds.cdisconnect(pgToken, 0);
      }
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
