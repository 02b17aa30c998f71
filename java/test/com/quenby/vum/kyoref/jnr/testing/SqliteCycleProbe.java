package com.quenby.vum.kyoref.jnr.testing;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.command;

import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.StoreTestSupport;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A child JVM's main, over the shipped store bridge and SQL Server bridge
 * and SQLite's ODBC driver (data source "lite", which the parent wrote):
 * the table main.CYCLE in a new store at args[0] and in the database;
 * rows written by commands, read by a query into a generated row table;
 * rows inserted by a statement from a row table, counted by a command;
 * every block freed. Prints one line per observation.
 */
public final class SqliteCycleProbe {
  private SqliteCycleProbe() {}

  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;

  private static ByteBuffer row(MDSRTbl rt) {
    return rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
  }

  private static String values(MDSRTbl rt) {
    ByteBuffer b = row(rt);
    return b.getInt(rt.vcolSet[0].valOff) + " " + b.getShort(rt.vcolSet[1].valOff) + " "
        + b.getLong(rt.vcolSet[2].valOff);
  }

  public static void main(String[] args) throws Exception {
    Path store = Paths.get(args[0]);
    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins, StoreTestSupport.createUri("prv", store, "opt=dsk;"));
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "CYCLE", COLUMNS);

    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "sqlite");
    int att = eds.abind(attachment, 0);
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    // connect string, character set, user, password; no user
    int con = eds.cconnect(att, c, "DSN=lite", "UTF-8", null, null, 1);
    command(eds, con, c, "create table CYCLE (ID integer primary key, QTY smallint, BIG bigint)");
    for (int id = 1; id <= 3; id++) {
      command(eds, con, c, "insert into CYCLE values (" + id + ", " + (id * 3) + ", "
          + (id * 4000000000L) + ")");
    }
    eds.ctxncommit(con, 0);

    MDSRTbl source = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage u = new MDSRTblUsage(source);
    u.grpVal = 0x4;
    u.edsSrcOpr = OPER_READ;
    source.adapt(0, source.ntvDsc, u, SOURCE);
    NDSQuery q = new NDSQuery(c, (short) 1);
    int qt = eds.qrprepare(con, q, source.ntvDsc, 0);
    eds.qropen(qt, 0);
    for (MDSRTbl r = eds.qrfetch(qt, 0); r != null; r = eds.qrfetch(qt, 0)) {
      System.out.println("probe: fetched " + values(r) + " rowCount " + q.rowCount);
    }
    System.out.println("probe: end rowCount " + q.rowCount);
    eds.qrclose(qt, 0);
    eds.qrfree(qt, 0);

    MDSRTbl target = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage t = new MDSRTblUsage(target);
    t.grpVal = 0x8;
    t.edsTarOpr = OPER_INSERT;
    target.adapt(0, target.ntvDsc, t, TARGET);
    NDSStatement s = new NDSStatement(c, (short) 1);
    int st = eds.stprepare(con, s, target.ntvDsc, 0);
    for (int id = 10; id <= 11; id++) {
      ByteBuffer b = row(target);
      b.putInt(target.vcolSet[0].valOff, id);
      b.putShort(target.vcolSet[1].valOff, (short) (id * 3));
      b.putLong(target.vcolSet[2].valOff, id * 4000000000L);
      eds.stexecute(st, 0);
      System.out.println("probe: executed rowCount " + s.rowCount);
    }
    eds.stfree(st, 0);
    eds.ctxncommit(con, 0);
    int inserted =
        command(eds, con, c, "update CYCLE set QTY = QTY where ID >= 10 and BIG = ID * 4000000000");
    System.out.println("probe: inserted rows " + inserted);
    System.out.println("probe: query refHdl " + q.refHdl + " statement refHdl " + s.refHdl);

    source.remove(source.ntvDsc);
    target.remove(target.ntvDsc);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    ins.terminate(insToken);
    System.out.println("probe: done");
  }
}
