package com.quenby.vum.kyoref.jnr.testing;

import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.StoreTestSupport;
import com.quenby.vum.kyoref.jnr.NDSAdaptor;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import com.quenby.vum.kyoref.jnr.RELZQF.NDSAdaptorRELZQF;
import com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.Call;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Paths;

/**
 * A child JVM's main: two builds of the driver bridge in one process, the
 * shipped SQL Server bridge over SQLite's ODBC driver (data source "lite",
 * which the parent wrote) and the Morvane test bridge over its scripted
 * driver, each copying into main.MOVE of one store (args[0]) through a
 * session and statement of its own; args[1] rows come from SQLite, one
 * from the scripted driver. Each build's tokens handed to the other are
 * refused, and afterwards each frees its own resources as usual. Prints
 * one line per observation.
 */
public final class IsolationProbe {
  private IsolationProbe() {}

  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  private static final int COMMIT_EDS = 0x1;
  private static final int COMMIT_MDS = 0x4;

  /** One build's side: its session and statement in the store, its attachment, connection and query. */
  private static final class Side {
    final String name;
    final NDSAdaptor eds;
    MDSSession session;
    int sesToken;
    MDSStatement statement;
    NDSConnection connection;
    int att;
    int con;
    int query;

    Side(String name, NDSAdaptor eds) {
      this.name = name;
      this.eds = eds;
    }

    void open(MDSInstance ins, int insToken, MDSTableRef ref, String connect) throws Exception {
      session = new MDSSession(ins, (short) 1);
      sesToken = session.open(insToken, "wqlmds:C;");
      statement = new MDSStatement(session, (short) 1);
      statement.stmDsc = statement.acqStm(sesToken, (short) 1, ref, 0);
      MDSRTbl rt = statement.stmRTbl;
      MDSRTblUsage u = new MDSRTblUsage(rt);
      u.grpVal = USE_MDS_TARGET | USE_EDS_SOURCE;
      u.mdsTarOpr = OPER_INSERT;
      u.edsSrcOpr = OPER_READ;
      rt.adapt(statement.stmDsc, rt.ntvDsc, u, SOURCE | TARGET);
      NDSAttachment attachment = new NDSAttachment(eds, "owner", name);
      att = eds.abind(attachment, 0);
      connection = new NDSConnection(attachment, (short) 1);
      con = eds.cconnect(att, connection, connect, "UTF-8", null, null, 1);
    }

    void prepare() throws Exception {
      query = eds.qrprepare(con, new NDSQuery(connection, (short) 1), statement.stmRTbl.ntvDsc, 0);
    }

    void copy() throws Exception {
      statement.rowCount = -1;
      eds.ancopy(query, 500, statement.stmDsc, 500, COMMIT_EDS | COMMIT_MDS);
      System.out.println("probe: " + name + " copied " + statement.rowCount);
    }

    void close() throws Exception {
      eds.qrfree(query, 0);
      eds.cdisconnect(con, 0);
      eds.aunbind(att, 0);
      statement.relStm(statement.stmDsc, 0);
      session.terminate(sesToken);
    }
  }

  private static void refused(String what, Call call) {
    try {
      call.run();
      System.out.println("probe: " + what + " accepted");
    } catch (Exception e) {
      String text = String.valueOf(e.getMessage());
      int cut = text.indexOf(" Token");
      System.out.println("probe: " + what + " " + e.getClass().getSimpleName() + " "
          + (cut >= 0 ? text.substring(0, cut + " Token".length()) : text));
    }
  }

  public static void main(String[] args) throws Exception {
    int rows = Integer.parseInt(args[1]);
    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins,
        StoreTestSupport.createUri("prv", Paths.get(args[0]), "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "C");
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "MOVE", COLUMNS);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);

    Side mss = new Side("RELMSS", new NDSAdaptorRELMSS());
    mss.open(ins, insToken, ref, "DSN=lite");
    NDSCommand cmd = new NDSCommand(mss.connection, (short) 1);
    mss.eds.icfree(mss.eds.icexecute(mss.con, cmd,
        "create table MOVE (ID integer primary key, QTY smallint, BIG bigint)", 0), 0);
    mss.eds.icfree(mss.eds.icexecute(mss.con, cmd, "insert into MOVE with recursive n(x) as"
        + " (select 1 union all select x + 1 from n where x < " + rows + ")"
        + " select x, x % 100, x * 4000000000 from n", 0), 0);
    mss.eds.ctxncommit(mss.con, 0);
    mss.prepare();

    // The scripted driver's steps come in the connect string: one fetch
    // answers a row (the row image as written here), the next the end.
    Side zqf = new Side("RELZQF", new NDSAdaptorRELZQF());
    zqf.open(ins, insToken, ref, "QryFetch=0");
    zqf.prepare();
    MDSRTbl rt = zqf.statement.stmRTbl;
    ByteBuffer row = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
    row.putInt(rt.vcolSet[0].valOff, rows + 1);
    row.putShort(rt.vcolSet[1].valOff, (short) 1);
    row.putLong(rt.vcolSet[2].valOff, 1L);

    mss.copy();
    zqf.copy();

    for (Side[] pair : new Side[][] {{mss, zqf}, {zqf, mss}}) {
      Side self = pair[0];
      Side other = pair[1];
      String by = self.name + " given " + other.name + "'s";
      refused(by + " query to copy",
          () -> self.eds.ancopy(other.query, 1, self.statement.stmDsc, 1, 0));
      refused(by + " query to open", () -> self.eds.qropen(other.query, 0));
      refused(by + " query to free", () -> self.eds.qrfree(other.query, 0));
      refused(by + " connection to commit", () -> self.eds.ctxncommit(other.con, 0));
      refused(by + " connection to end", () -> self.eds.cdisconnect(other.con, 0));
      refused(by + " attachment to end", () -> self.eds.aunbind(other.att, 0));
    }

    // Nothing of either changed: each copies again (the scripted driver
    // now at its end of data) and frees in order.
    zqf.copy();
    zqf.close();
    mss.statement.rowCount = -1;
    mss.eds.ancopy(mss.query, 500, mss.statement.stmDsc, 500, COMMIT_EDS | COMMIT_MDS | 0x10);
    System.out.println("probe: RELMSS copied again forgiving " + mss.statement.rowCount);
    mss.close();
    ins.terminate(insToken);
    System.out.println("probe: done");
  }
}
