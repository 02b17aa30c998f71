package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.DataTestSupport;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * A store row table that a driver query or statement holds, over the real
 * store and store bridge and the SQL Server test bridge (its scripted
 * driver): every release of it, direct or by a cascade, is refused and
 * changes nothing until the driver bridge frees its query or statement,
 * after which the same release goes through.
 */
public class DriverBridgePinTest {
  private static final String PINNED = "JMR - Illogic Block held by a driver descriptor";

  private final DataTestSupport d = new DataTestSupport();
  private NDSAdaptorRELMSS eds;
  private NDSConnection connection;
  private int att;
  private int con;

  @Before
  public void open() throws Exception {
    d.openTable("FIXED", DataTestSupport.FIXED);
    eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "att");
    att = eds.abind(attachment, 0);
    connection = new NDSConnection(attachment, (short) 1);
    // connect string, character set, user, password
    con = eds.cconnect(att, connection, "db1", "UTF-8", "user", "pwd", 0);
    assertNotEquals(0, con);
  }

  @After
  public void close() throws Exception {
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    d.close();
  }

  private interface Release {
    void run() throws Exception;
  }

  private static void assertPinned(String what, Release release) throws Exception {
    try {
      release.run();
      fail(what + " went through");
    } catch (IllegalStateException e) {
      assertEquals(what, PINNED, e.getMessage());
    }
  }

  @Test
  public void aQuerysRowTableIsKeptUntilQrfree() throws Exception {
    MDSQuery q = d.query(0);
    NDSQuery nq = new NDSQuery(connection, (short) 1);
    int token = eds.qrprepare(con, nq, q.qryRTbl.ntvDsc, 0);
    assertNotEquals(0, token);
    assertPinned("relQry", () -> q.relQry(q.qryDsc, 0));
    assertPinned("session end", () -> d.session.terminate(d.sesToken));
    assertPinned("instance end", () -> d.ins.terminate(d.insToken));
    // Nothing changed: the driver still runs the query over the row table.
    eds.qropen(token, 0);
    eds.qrclose(token, 0);
    eds.qrfree(token, 0);
    assertEquals(0, nq.refHdl);
    q.relQry(q.qryDsc, 0);
  }

  @Test
  public void aStatementsRowTableIsKeptUntilStfree() throws Exception {
    MDSStatement s = d.statement(1);
    NDSStatement ns = new NDSStatement(connection, (short) 1);
    int token = eds.stprepare(con, ns, s.stmRTbl.ntvDsc, 0);
    assertNotEquals(0, token);
    assertPinned("relStm", () -> s.relStm(s.stmDsc, 0));
    assertPinned("session end", () -> d.session.terminate(d.sesToken));
    eds.stexecute(token, 0);
    eds.stfree(token, 0);
    s.relStm(s.stmDsc, 0);
  }

  @Test
  public void theDisconnectLowersThePins() throws Exception {
    MDSQuery q = d.query(0);
    MDSStatement s = d.statement(1);
    NDSQuery nq = new NDSQuery(connection, (short) 1);
    NDSStatement ns = new NDSStatement(connection, (short) 1);
    assertNotEquals(0, eds.qrprepare(con, nq, q.qryRTbl.ntvDsc, 0));
    assertNotEquals(0, eds.stprepare(con, ns, s.stmRTbl.ntvDsc, 0));
    eds.cdisconnect(con, 0);
    q.relQry(q.qryDsc, 0);
    s.relStm(s.stmDsc, 0);
    // The session and instance end as usual in close().
    con = eds.cconnect(att, connection, "db1", "UTF-8", "user", "pwd", 0);
  }
}
