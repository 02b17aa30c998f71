package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;

/**
 * A store with container C holding one table S.<name> in a table set, a
 * session on C, and the statements and queries the query, statement and LOB
 * channel tests work through (the driver bridge's tests too).
 */
public final class DataTestSupport {
  static final int SOURCE = 0x01000000;
  static final int TARGET = 0x02000000;
  static final int USE_MDS_SOURCE = 0x1;
  static final int USE_MDS_TARGET = 0x2;
  static final int OPER_READ = 10;
  static final int OPER_INSERT = 1;
  static final int OPER_UPDATE = 2 | 0x40000;  // by primary key
  static final int OPER_DELETE = 3 | 0x40000;
  static final int UPDATABLE = 0x2;

  /** S.FIXED: a column of every fixed-width class; key ID. */
  public static final String[][] FIXED = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"},
      {"AMT", "IEEE DOUBLE", "0"}, {"RATE", "IEEE FLOAT", "1"}, {"CODE", "CHAR", "1"},
      {"BIN", "BINARY", "0"}, {"DAY", "DATE", "1"},
  };

  final StoreTestSupport stores = new StoreTestSupport();
  Path location;
  public MDSInstance ins;
  public int insToken;
  short ctnNumber;
  short tableId;
  MDSTableRef ref;
  public MDSSession session;
  public int sesToken;

  /** The store, the table of `columns` and a session on its container. */
  public void openTable(String name, String[][] columns) throws Exception {
    location = stores.location();
    ins = instance(1);
    insToken = StoreTestSupport.open(ins, createUri("prv", location, "opt=dsk;"));
    ctnNumber = new MDSContainer(ins).create(insToken, "C");
    MDSTable t = new MDSTable(ins, (short) columns.length);
    for (int i = 0; i < columns.length; i++) {
      int options = Integer.parseInt(columns[i][2]);
      t.colSet[i] = columns[i].length > 3
          ? AdminTestSupport.column(t, i + 1, columns[i][0], columns[i][1],
              Integer.parseInt(columns[i][3]), options, 5, 0, null)
          : RowTableTestSupport.col(t, i + 1, columns[i][0], columns[i][1], options);
    }
    t.tblKey = key(ins, "PK_" + name, 1);
    ref = ref(ins, "S", name, 1);
    tableId = t.create(insToken, ref, packed(columns.length, 0, true, 0));
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:C;");
  }

  /** The private store at `at`, made by openTable, opened again with a session on C. */
  void reopen(Path at, String name) throws Exception {
    location = at;
    ins = instance(1);
    insToken = StoreTestSupport.open(ins, StoreTestSupport.openUri("prv", at, ""));
    ref = ref(ins, "S", name, 1);
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:C;");
  }

  public void close() throws Exception {
    com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.clearFaults();
    if (ins != null) {
      ins.terminate(insToken);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  /** A statement whose row table's target is prepared for `oper`. */
  public MDSStatement statement(int oper) throws Exception {
    return statement(session, sesToken, oper);
  }

  /** The same on session `on` (token `onToken`) of the store. */
  public MDSStatement statement(MDSSession on, int onToken, int oper) throws Exception {
    MDSStatement s = new MDSStatement(on, (short) 1);
    s.stmDsc = s.acqStm(onToken, (short) 1, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = USE_MDS_TARGET;
    u.mdsTarOpr = oper;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, TARGET);
    return s;
  }

  /** A query, acquired with `options`, whose row table's source is prepared. */
  public MDSQuery query(int options) throws Exception {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, ref, options);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    return q;
  }

  /** The row buffer in the machine's order. */
  static ByteBuffer row(MDSRTbl rt) {
    return rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
  }

  /** Fills the row buffer's columns from `id`: every byte of every column set. */
  static void fill(MDSRTbl rt, int id) {
    ByteBuffer b = row(rt);
    for (int i = 0; i < b.capacity(); i++) {
      b.put(i, (byte) 0);
    }
    for (MDSRTbl.MDSVCol c : rt.vcolSet) {
      int off = c.valOff;
      switch (c.name.trim()) {
        case "ID":
          b.putInt(off, id);
          break;
        case "QTY":
          b.putShort(off, (short) (id * 3));
          break;
        case "BIG":
          b.putLong(off, 0x0102030405060708L * id);
          break;
        case "AMT":
          b.putDouble(off, id * 1.25);
          break;
        case "RATE":
          b.putFloat(off, id * 0.5f);
          break;
        case "BIN":
          for (int k = 0; k < c.valLen; k++) {
            b.put(off + k, (byte) (id * 7 + k * 31));
          }
          break;
        case "CODE":
          for (int k = 0; k < c.valLen; k++) {
            b.put(off + k, (byte) ('A' + (id + k) % 26));
          }
          break;
        case "DAY":
          for (int k = 0; k < c.valLen; k++) {
            b.put(off + k, (byte) ('0' + (id + k) % 10));
          }
          break;
        default:
          break;
      }
    }
  }

  /** The bytes of the row buffer. */
  static byte[] image(MDSRTbl rt) {
    ByteBuffer b = rt.vBuf.duplicate();
    byte[] out = new byte[b.capacity()];
    b.get(0, out);
    return out;
  }

  /** The key column of the row buffer. */
  static int id(MDSRTbl rt) {
    return row(rt).getInt(rt.vcolSet[0].valOff);
  }
}
