package com.quenby.vum.kyoref.jnr.testing;

import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.StoreTestSupport;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Paths;

/**
 * What the loader test runs inside a class loader of its own, which loads
 * the store bridge and the SQL Server test bridge (over its scripted
 * driver): a store and a driver attachment with a connection and a query
 * prepared over a store statement's row table, one copy run through them,
 * and everything left open. What it opened stays in this class's static
 * fields, which keep nothing of the loader alive by themselves.
 */
public final class LoaderProbe {
  private LoaderProbe() {}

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

  private static MDSInstance ins;
  private static int insToken;
  private static MDSSession session;
  private static int sesToken;
  private static MDSStatement statement;
  private static NDSAdaptorRELMSS eds;
  private static int att;
  private static int con;
  private static int query;

  /**
   * Makes a store at `location` with main.MOVE, binds, connects (the
   * scripted driver's one fetch answering a row: the row image this probe
   * writes, key `key`), prepares the query over a store statement's row
   * table and copies: the store statement's row count afterwards (the
   * scripted driver counts no rows of its own).
   */
  public static int openAndCopy(String location, int key) throws Exception {
    MDSLibrary.load();
    ins = StoreTestSupport.instance(1);
    insToken = StoreTestSupport.open(ins,
        StoreTestSupport.createUri("prv", Paths.get(location), "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "C");
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "MOVE", COLUMNS);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);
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

    eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "loader");
    att = eds.abind(attachment, 0);
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    // The scripted driver's steps come in the connect string: one fetch
    // answers a row (the image as it stands), the next the end of data.
    con = eds.cconnect(att, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
    NDSQuery q = new NDSQuery(c, (short) 1);
    query = eds.qrprepare(con, q, rt.ntvDsc, 0);
    ByteBuffer row = rt.vBuf.duplicate().order(ByteOrder.nativeOrder());
    row.putInt(rt.vcolSet[0].valOff, key);
    row.putShort(rt.vcolSet[1].valOff, (short) 3);
    row.putLong(rt.vcolSet[2].valOff, key * 4000000000L);
    eds.ancopy(query, 1, statement.stmDsc, 1, COMMIT_EDS | COMMIT_MDS);
    return statement.rowCount;
  }

  /** Ends the attachment alone: the bridge ends its connection and query. */
  public static void unbindOnly() throws NDSException {
    eds.aunbind(att, 0);
  }

  /** Frees everything in order: query, connection, attachment, the store's objects. */
  public static void closeInOrder() throws Exception {
    eds.qrfree(query, 0);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    statement.relStm(statement.stmDsc, 0);
    session.terminate(sesToken);
    ins.terminate(insToken);
  }

  /**
   * Live tokens of classes 1 to 13 in the process-wide pool, then the store
   * bridge's blocks and global references.
   */
  public static long[] held() {
    MDSLibrary.load();
    // Loads the driver bridge too: the caller waits until both are free.
    new NDSAdaptorRELMSS();
    long[] out = new long[15];
    for (int tokClass = 1; tokClass <= 13; tokClass++) {
      out[tokClass - 1] = BridgeTestNatives.tokensInUse(tokClass);
    }
    out[13] = BridgeTestNatives.liveBlocks();
    out[14] = BridgeTestNatives.globalRefs();
    return out;
  }
}
