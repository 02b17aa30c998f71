package com.quenby.vum.kyoref.jnr.testing;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.command;

import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSException;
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
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A child JVM's main, over the shipped store bridge and SQL Server bridge
 * and SQLite's ODBC driver (data source "lite", which the parent wrote):
 * ancopy moves the rows of main.MOVE in the database into the store's
 * main.MOVE (args[0] the store's location, args[1] the row count) through
 * one store statement whose row table reads the database and inserts into
 * the store; the copy again forgiving the duplicates, and once more not
 * forgiving them; anreturn of the store's rows into main.MOVE of the
 * second database ("lite2"), and antransfer from the first database's
 * table into the second's. Prints one line per observation.
 */
public final class SqliteCopyProbe {
  private SqliteCopyProbe() {}

  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int USE_MDS_SOURCE = 0x1;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  // Mover options: commit the driver and the store side, forgive key duplicates.
  private static final int COMMIT_EDS = 0x1;
  private static final int COMMIT_MDS = 0x4;
  private static final int FORGIVE_PK = 0x10;

  /** The rows of the second database's table whose values are as written. */
  private static int matching(NDSAdaptorRELMSS eds, int con, NDSConnection c)
      throws NDSException {
    return command(eds, con, c,
        "update MOVE set QTY = QTY where QTY = ID % 100 and BIG = ID * 4000000000");
  }

  private static void copy(String what, NDSAdaptorRELMSS eds, NDSAttachment attachment, int qt,
      NDSQuery q, MDSStatement s, int options) {
    q.rowCount = -1;
    s.rowCount = -1;
    try {
      eds.ancopy(qt, 500, s.stmDsc, 500, options);
      System.out.println("probe: " + what + " rowCount " + q.rowCount + " store " + s.rowCount
          + (attachment.ndsDiag == null ? " no diagnostic"
              : " diagnostic " + attachment.ndsDiag.ndsRCode + " " + attachment.ndsDiag.ndsWCode
                  + " " + attachment.ndsDiag.ndsTxt.trim()));
    } catch (Exception thrown) {
      if (!(thrown instanceof NDSException)) {
        throw new AssertionError(thrown);
      }
      NDSException e = (NDSException) thrown;
      Throwable cause = e.getCause();
      System.out.println("probe: " + what + " NDSException " + e.ndsRCode + " cause "
          + (cause instanceof MDSException ? "MDSException " + ((MDSException) cause).mdsRCode
              : String.valueOf(cause))
          + " rowCount " + q.rowCount + " store " + s.rowCount);
    }
  }

  public static void main(String[] args) throws Exception {
    Path store = Paths.get(args[0]);
    int rows = Integer.parseInt(args[1]);
    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins, StoreTestSupport.createUri("prv", store, "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "C");
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "MOVE", COLUMNS);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);
    MDSSession session = new MDSSession(ins, (short) 1);
    int sesToken = session.open(insToken, "wqlmds:C;");

    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "sqlite");
    int att = eds.abind(attachment, 0);
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    int con = eds.cconnect(att, c, "DSN=lite", "UTF-8", null, null, 1);
    command(eds, con, c, "create table MOVE (ID integer primary key, QTY smallint, BIG bigint)");
    command(eds, con, c, "insert into MOVE with recursive n(x) as (select 1 union all select x + 1"
        + " from n where x < " + rows + ") select x, x % 100, x * 4000000000 from n");
    eds.ctxncommit(con, 0);

    MDSStatement s = new MDSStatement(session, (short) 1);
    s.stmDsc = s.acqStm(sesToken, (short) 1, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = USE_MDS_TARGET | USE_EDS_SOURCE;
    u.mdsTarOpr = OPER_INSERT;
    u.edsSrcOpr = OPER_READ;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, SOURCE | TARGET);
    NDSQuery q = new NDSQuery(c, (short) 1);
    int qt = eds.qrprepare(con, q, s.stmRTbl.ntvDsc, 0);

    copy("copy", eds, attachment, qt, q, s, COMMIT_EDS | COMMIT_MDS);
    copy("again forgiving", eds, attachment, qt, q, s, COMMIT_EDS | COMMIT_MDS | FORGIVE_PK);
    copy("again", eds, attachment, qt, q, s, COMMIT_EDS | COMMIT_MDS);

    eds.qrfree(qt, 0);
    s.relStm(s.stmDsc, 0);

    NDSConnection c2 = new NDSConnection(attachment, (short) 2);
    int con2 = eds.cconnect(att, c2, "DSN=lite2", "UTF-8", null, null, 1);
    command(eds, con2, c2, "create table MOVE (ID integer primary key, QTY smallint, BIG bigint)");
    eds.ctxncommit(con2, 0);
    MDSQuery mq = new MDSQuery(session, (short) 1);
    mq.qryDsc = mq.acqQry(sesToken, (short) 1, ref, 0);
    MDSRTblUsage r = new MDSRTblUsage(mq.qryRTbl);
    r.grpVal = USE_MDS_SOURCE | USE_EDS_TARGET;
    r.mdsSrcOpr = OPER_READ;
    r.edsTarOpr = OPER_INSERT;
    mq.qryRTbl.adapt(mq.qryDsc, mq.qryRTbl.ntvDsc, r, SOURCE | TARGET);
    NDSStatement rs = new NDSStatement(c2, (short) 1);
    int rst = eds.stprepare(con2, rs, mq.qryRTbl.ntvDsc, 0);
    rs.rowCount = -1;
    eds.anreturn(rst, 500, mq.qryDsc, 500, COMMIT_EDS);
    System.out.println("probe: return rowCount " + rs.rowCount + " store " + mq.rowCount
        + " rows as written " + matching(eds, con2, c2));
    eds.stfree(rst, 0);
    mq.relQry(mq.qryDsc, 0);

    command(eds, con2, c2, "delete from MOVE");
    eds.ctxncommit(con2, 0);
    MDSRTbl xfer = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage x = new MDSRTblUsage(xfer);
    x.grpVal = USE_EDS_SOURCE | USE_EDS_TARGET;
    x.edsSrcOpr = OPER_READ;
    x.edsTarOpr = OPER_INSERT;
    xfer.adapt(0, xfer.ntvDsc, x, SOURCE | TARGET);
    NDSQuery xq = new NDSQuery(c, (short) 2);
    int xqt = eds.qrprepare(con, xq, xfer.ntvDsc, 0);
    NDSStatement xs = new NDSStatement(c2, (short) 2);
    int xst = eds.stprepare(con2, xs, xfer.ntvDsc, 0);
    eds.antransfer(xqt, 500, xst, 500, COMMIT_EDS | 0x2);
    System.out.println("probe: transfer rowCount " + xq.rowCount + " " + xs.rowCount
        + " rows as written " + matching(eds, con2, c2));
    eds.qrfree(xqt, 0);
    eds.stfree(xst, 0);
    xfer.remove(xfer.ntvDsc);
    eds.cdisconnect(con2, 0);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    session.terminate(sesToken);
    ins.terminate(insToken);
    System.out.println("probe: done");
  }
}
