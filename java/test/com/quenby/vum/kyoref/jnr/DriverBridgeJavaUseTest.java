package com.quenby.vum.kyoref.jnr;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.outcome;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.DataTestSupport;
import com.quenby.vum.kyoref.jmr.MDSException;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import com.quenby.vum.kyoref.jnr.RELORA.NDSAdaptorRELORA;
import java.lang.ref.WeakReference;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * What a Java program meets through a driver bridge, in this JVM: the
 * Oracle test bridge (whose connect strings hold 127 bytes) over its
 * scripted driver (whose steps come in the connect string, process-wide,
 * each consumed by the next call of its operation) and the real store and
 * store bridge. Each case fails when
 * one line of the bridge it covers goes wrong.
 */
public class DriverBridgeJavaUseTest {
  private static final String[][] MOVE = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final int NATT = 8;
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;

  private DataTestSupport store;
  private NDSAdaptorRELORA eds;
  private NDSAttachment attachment;
  private int att;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void bind() throws Exception {
    store = new DataTestSupport();
    store.openTable("MOVE", MOVE);
    eds = new NDSAdaptorRELORA();
    attachment = new NDSAttachment(eds, "owner", "use");
    att = eds.abind(attachment, 0);
  }

  @After
  public void unbind() throws Exception {
    if (att != 0) {
      eds.aunbind(att, 0);
    }
    store.close();
  }

  private NDSConnection connection(short ord) {
    return new NDSConnection(attachment, ord);
  }

  /** A generated row table of S.MOVE prepared to read from and write to the driver. */
  private MDSRTbl generated() throws MDSException {
    MDSTableRef ref = new MDSTableRef(store.ins, (short) 0, (short) 1);
    ref.cidName = "S";
    ref.tblName = "MOVE";
    ref.tblVer = 1;
    MDSRTbl rt = store.ins.generate(store.insToken, ref, "UTF-8");
    MDSRTblUsage u = new MDSRTblUsage(rt);
    u.grpVal = USE_EDS_SOURCE | USE_EDS_TARGET;
    u.edsSrcOpr = OPER_READ;
    u.edsTarOpr = OPER_INSERT;
    rt.adapt(0, rt.ntvDsc, u, SOURCE | TARGET);
    return rt;
  }

  /** Every native of the adaptors declares the checked exception it raises. */
  @Test
  public void everyNativeDeclaresNDSException() throws Exception {
    List<Class<?>> adaptors = new ArrayList<>(List.of(NDSAdaptor.class));
    for (String code : new String[] {"RELHVM", "RELKZ4", "RELORA", "RELSYB", "RELMSS", "RELZQF"}) {
      // Not initialized: its static block would load the build's library.
      adaptors.add(Class.forName("com.quenby.vum.kyoref.jnr." + code + ".NDSAdaptor" + code, false,
          getClass().getClassLoader()));
    }
    for (Class<?> adaptor : adaptors) {
      int natives = 0;
      for (Method m : adaptor.getDeclaredMethods()) {
        int mods = m.getModifiers();
        if (!Modifier.isNative(mods) && !Modifier.isAbstract(mods)) {
          continue;
        }
        ++natives;
        assertTrue(adaptor.getSimpleName() + "." + m.getName(),
            Arrays.asList(m.getExceptionTypes()).contains(NDSException.class));
      }
      assertEquals(adaptor.getSimpleName(), 26, natives);
    }
    // And a program catches it by name.
    try {
      eds.ctxncommit(0, 0);
      fail("a token 0 is refused");
    } catch (NDSException e) {
      fail("not a driver failure: " + e);
    } catch (IllegalArgumentException e) {
      // With the token service's own words.
      assertTrue(e.getMessage(), e.getMessage().startsWith("JNR - Illogic Invalid TokenMDS_RET_"));
    }
  }

  /** A query over a generated row table Java no longer holds; the table's weak handle. */
  private int queryOverDroppedRowTable(int con, NDSConnection c, List<WeakReference<MDSRTbl>> out)
      throws Exception {
    MDSRTbl rt = generated();
    out.add(new WeakReference<>(rt));
    return eds.qrprepare(con, new NDSQuery(c, (short) 1), rt.ntvDsc, 0);
  }

  /**
   * The store bridge holds a row table's MDSRTbl weakly: once Java dropped
   * it, a fetch that read a row has no object to return, and says so,
   * rather than answering null as at the end of the data.
   */
  @Test
  public void aRowFetchedIntoACollectedRowTableIsRefusedNotTheEnd() throws Exception {
    NDSConnection c = connection((short) 1);
    // One fetch answers a row.
    int con = eds.cconnect(att, c, "QryFetch=0", "UTF-8", "user", "pwd", 0);
    List<WeakReference<MDSRTbl>> handle = new ArrayList<>();
    int q = queryOverDroppedRowTable(con, c, handle);
    for (int i = 0; i < 200 && handle.get(0).get() != null; i++) {
      System.gc();
      Thread.sleep(10);
    }
    assertNull("the row table was collected", handle.get(0).get());
    eds.qropen(q, 0);
    String refused = outcome(() -> eds.qrfetch(q, 0));
    assertTrue(refused, refused.startsWith(
        "IllegalStateException: JNR - NQRY RTBL MDSRTbl collected (RTBL token "));
    // The end of the data is still null.
    assertNull(eds.qrfetch(q, 0));
    eds.qrclose(q, 0);
    eds.qrfree(q, 0);
    eds.cdisconnect(con, 0);
  }

  /**
   * A password stays out of the report however the connect string leads
   * its key (a tab, a line break) or however many ';' its value holds.
   */
  @Test
  public void theReportMasksPasswordsHoweverTheStringSpellsThem() throws Exception {
    String[][] cases = {
        // connect string (each ends in a commit that fails), what the report shows
        {"\tPWD=s3cret;TxnCommit=1009", "\tPWD=(suppressed);TxnCommit=1009"},
        {"X=1;\r\nPwd=s3cret;TxnCommit=1009", "X=1;\r\nPwd=(suppressed);TxnCommit=1009"},
        {"PWD=s3;cret;TxnCommit=1009", "PWD=(suppressed);TxnCommit=1009"},
        {"PASSWORD={s3;cret};TxnCommit=1009", "PASSWORD=(suppressed);TxnCommit=1009"},
    };
    short ord = 1;
    for (String[] c : cases) {
      NDSConnection nc = connection(ord++);
      int con = eds.cconnect(att, nc, c[0], "UTF-8", "user", "pwd", 0);
      try {
        eds.ctxncommit(con, 0);
        fail(c[0]);
      } catch (NDSException e) {
        assertEquals(1009, e.ndsRCode);
      }
      String report = attachment.feJNRDiag;
      assertNotNull(report);
      assertTrue(report, report.contains("CStrText: " + c[1] + "\n"));
      assertFalse(report, report.contains("s3") || report.contains("cret;"));
      eds.cdisconnect(con, 0);
    }
  }

  /**
   * With the token pool's class of attachments full, a bind is refused
   * with the driver's code 30 and its words, the token service's refusal
   * as the cause, and leaves nothing behind.
   */
  @Test
  public void aBindBeyondTheTokenPoolIsRefusedWithItsCode() throws Exception {
    List<Integer> bound = new ArrayList<>();
    NDSException refused = null;
    int before = BridgeTestNatives.tokensInUse(NATT);
    try {
      for (int i = before; i <= 5000 && refused == null; i++) {
        NDSAttachment a = new NDSAttachment(eds, "owner", "a" + i);
        try {
          int token = eds.abind(a, 0);
          assertTrue(token != 0);
          bound.add(token);
        } catch (NDSException e) {
          refused = e;
          assertNull(a.ndsDiag);
        }
      }
      assertNotNull("the pool holds a class's tokens up to its limit", refused);
      assertEquals(30, refused.ndsRCode);
      assertTrue(refused.getMessage(), refused.getMessage().startsWith("NDS_RET_SPI(30)"));
      assertTrue(refused.getCause() instanceof MDSException);
      String cause = refused.getCause().getMessage();
      assertTrue(cause, cause != null && !cause.isEmpty() && !cause.startsWith("Bad Input"));
      // The refused bind left its token to no one.
      assertEquals(before + bound.size(), BridgeTestNatives.tokensInUse(NATT));
    } finally {
      for (int token : bound) {
        eds.aunbind(token, 0);
      }
    }
  }

  /** A null or empty character-set name is a bad name: false, nothing raised. */
  @Test
  public void aNullOrEmptyCharsetNameIsNoCharset() throws Exception {
    assertTrue(eds.cchrverify(0, "UTF-8", 0));
    assertFalse(eds.cchrverify(0, "no-such-set", 0));
    assertFalse(eds.cchrverify(0, "", 0));
    assertFalse(eds.cchrverify(0, null, 0));
    NDSConnection c = connection((short) 1);
    int con = eds.cconnect(att, c, "use", "UTF-8", "user", "pwd", 0);
    assertFalse(eds.cchrverify(con, "", 0));
    eds.cdisconnect(con, 0);
  }

  /**
   * A resource's database diagnostics are read through its own
   * connection: another connection's token with it is refused, and
   * nothing of the resource changes.
   */
  @Test
  public void aResourcesDiagnosticsAreReadOnlyThroughItsConnection() throws Exception {
    NDSConnection a = connection((short) 1);
    NDSConnection b = connection((short) 2);
    int conA = eds.cconnect(att, a, "first", "UTF-8", "user", "pwd", 0);
    // The command on B fails with a diagnostic and keeps its block.
    int conB = eds.cconnect(att, b, "CmdExecute=1016+diag", "UTF-8", "user", "pwd", 0);
    MDSRTbl rt = generated();
    int q = eds.qrprepare(conB, new NDSQuery(b, (short) 1), rt.ntvDsc, 0);
    NDSCommand cmd = new NDSCommand(b, (short) 1);
    String failed = outcome(() -> eds.icexecute(conB, cmd, "delete from T", 0));
    assertTrue(failed, failed.startsWith("NDSException: "));
    int c = cmd.refHdl;
    assertTrue(c != 0);
    String[][] refusals = {
        {"1", String.valueOf(c), "IllegalArgumentException: JNR - EDRD - NCMD Invalid RefHdl"},
        {"3", String.valueOf(q), "IllegalArgumentException: JNR - EDRD - NQRY Invalid RefHdl"},
    };
    for (String[] r : refusals) {
      int kind = Integer.parseInt(r[0]);
      int token = Integer.parseInt(r[1]);
      assertEquals(r[2], outcome(() -> eds.cgetedsdiag(conA, token, kind)));
    }
    // Through B: the command's one diagnostic, then none held.
    EDSDiagnostic[] diags = eds.cgetedsdiag(conB, c, 1);
    assertEquals(1, diags.length);
    assertEquals(4711, diags[0].ntvErr);
    assertNull(eds.cgetedsdiag(conB, q, 3));
    eds.icfree(c, 0);
    eds.qrfree(q, 0);
    rt.remove(rt.ntvDsc);
    eds.cdisconnect(conB, 0);
    eds.cdisconnect(conA, 0);
  }

  /**
   * A copy that fails on the driver's side: NDSException with the fetch's
   * code, the diagnostic in the attachment, the query's database
   * diagnostics readable once through its connection and released with
   * the query's next operation; the next good copy clears ndsDiag.
   */
  @Test
  public void aFailedCopyLeavesItsDiagnosticsUntilTheNextUse() throws Exception {
    MDSStatement s = store.statement(OPER_INSERT);
    NDSConnection c = connection((short) 1);
    int con = eds.cconnect(att, c, "QryFetch=1019+diag", "UTF-8", "user", "pwd", 0);
    NDSQuery nq = new NDSQuery(c, (short) 1);
    int q = eds.qrprepare(con, nq, s.stmRTbl.ntvDsc, 0);
    nq.rowCount = 5;
    try {
      eds.ancopy(q, 1, s.stmDsc, 1, 0x1 | 0x4);
      fail("the fetch fails");
    } catch (NDSException e) {
      assertEquals(1019, e.ndsRCode);
      assertNull(e.getCause());
    }
    assertEquals(5, nq.rowCount);
    assertNotNull(attachment.ndsDiag);
    assertEquals(3, attachment.ndsDiag.ndsOper);
    assertEquals(1019, attachment.ndsDiag.ndsRCode);
    EDSDiagnostic[] diags = eds.cgetedsdiag(con, q, 3);
    assertNotNull("the fetch's diagnostic outlives the move", diags);
    assertEquals(4711, diags[0].ntvErr);
    // The query's next operation starts afresh.
    eds.qropen(q, 0);
    eds.qrclose(q, 0);
    assertNull(eds.cgetedsdiag(con, q, 3));
    // A good copy (no row) clears the attachment's diagnostic.
    eds.ancopy(q, 1, s.stmDsc, 1, 0x1 | 0x4);
    assertNull(attachment.ndsDiag);
    assertEquals(0, nq.rowCount);
    eds.qrfree(q, 0);
    s.relStm(s.stmDsc, 0);
    eds.cdisconnect(con, 0);
  }

  /**
   * Transfers between two connections over one generated row table: the
   * index-duplicate option (0x20) forgives the driver's index duplicates
   * (a warning, no exception); a target that fails gives each attachment
   * its side's diagnostic and chains the target's NDSException as cause.
   */
  @Test
  public void transfersForgiveIndexDuplicatesAndReportEachSide() throws Exception {
    NDSAttachment other = new NDSAttachment(eds, "owner", "target");
    int att2 = eds.abind(other, 0);
    try {
      MDSRTbl rt = generated();
      NDSConnection src = connection((short) 1);
      NDSConnection tar = new NDSConnection(other, (short) 1);
      // Two rows, the first an index duplicate (1023).
      int conS = eds.cconnect(att, src, "QryFetch=0;QryFetch=0", "UTF-8", "u", "p", 0);
      int conT = eds.cconnect(att2, tar, "StmExecute=1023;StmExecute=0", "UTF-8", "u", "p", 0);
      NDSQuery q = new NDSQuery(src, (short) 1);
      NDSStatement st = new NDSStatement(tar, (short) 1);
      int qt = eds.qrprepare(conS, q, rt.ntvDsc, 0);
      int stt = eds.stprepare(conT, st, rt.ntvDsc, 0);
      eds.antransfer(qt, 10, stt, 10, 0x20);
      assertNotNull(attachment.ndsDiag);
      assertEquals(1, attachment.ndsDiag.ndsRCode);
      assertEquals(5, attachment.ndsDiag.ndsWCode);
      assertTrue(attachment.ndsDiag.ndsTxt,
          attachment.ndsDiag.ndsTxt.contains("EDS Duplicates PK=0 IX=1"));
      // A row the target refuses (steps given through a connection of their own).
      NDSConnection steps = connection((short) 2);
      eds.cdisconnect(eds.cconnect(att, steps, "QryFetch=0;StmExecute=1016", "UTF-8", "u", "p", 0),
          0);
      try {
        eds.antransfer(qt, 10, stt, 10, 0x20);
        fail("the target refuses the row");
      } catch (NDSException e) {
        assertEquals(132, e.ndsRCode);
        assertTrue(e.getCause() instanceof NDSException);
        assertEquals(1016, ((NDSException) e.getCause()).ndsRCode);
      }
      assertEquals(132, attachment.ndsDiag.ndsRCode);
      assertEquals(1016, other.ndsDiag.ndsRCode);
      assertTrue(attachment.feJNRDiag, attachment.feJNRDiag.contains("NATT_NdsTransfer - Source"));
      assertTrue(other.feJNRDiag, other.feJNRDiag.contains("NATT_NdsTransfer - Target"));
      eds.qrfree(qt, 0);
      eds.stfree(stt, 0);
      rt.remove(rt.ntvDsc);
      eds.cdisconnect(conT, 0);
      eds.cdisconnect(conS, 0);
    } finally {
      eds.aunbind(att2, 0);
    }
  }

  /**
   * A fetch warning other than the end of the data returns the row with
   * its diagnostic and no exception.
   */
  @Test
  public void aFetchWarningReturnsTheRowWithItsDiagnostic() throws Exception {
    MDSRTbl rt = generated();
    NDSConnection c = connection((short) 1);
    int con = eds.cconnect(att, c, "QryFetch=1:7", "UTF-8", "user", "pwd", 0);
    NDSQuery q = new NDSQuery(c, (short) 1);
    int qt = eds.qrprepare(con, q, rt.ntvDsc, 0);
    eds.qropen(qt, 0);
    assertEquals(rt, eds.qrfetch(qt, 0));
    assertNotNull(q.ndsDiag);
    assertEquals(1, q.ndsDiag.ndsRCode);
    assertEquals(7, q.ndsDiag.ndsWCode);
    assertNull(eds.qrfetch(qt, 0));
    assertNull(q.ndsDiag);
    eds.qrclose(qt, 0);
    eds.qrfree(qt, 0);
    rt.remove(rt.ntvDsc);
    eds.cdisconnect(con, 0);
  }

  /**
   * The attachment's end ends its connections and their queries: their
   * refHdl is 0, their tokens are refused, and the row table is free
   * again.
   */
  @Test
  public void unbindEndsTheConnectionsAndQueriesUnderIt() throws Exception {
    MDSRTbl rt = generated();
    NDSConnection c = connection((short) 1);
    int con = eds.cconnect(att, c, "end", "UTF-8", "user", "pwd", 0);
    NDSQuery q = new NDSQuery(c, (short) 1);
    int qt = eds.qrprepare(con, q, rt.ntvDsc, 0);
    assertEquals(con, c.refHdl);
    assertEquals(qt, q.refHdl);
    assertEquals("IllegalStateException: JMR - Illogic Block held by a driver descriptor",
        outcome(() -> rt.remove(rt.ntvDsc)));
    eds.aunbind(att, 0);
    att = 0;
    assertEquals(0, c.refHdl);
    assertEquals(0, q.refHdl);
    String gone = outcome(() -> eds.qropen(qt, 0));
    assertTrue(gone, gone.startsWith("IllegalArgumentException: JNR - Illogic Invalid Token"));
    gone = outcome(() -> eds.ctxncommit(con, 0));
    assertTrue(gone, gone.startsWith("IllegalArgumentException: JNR - Illogic Invalid Token"));
    rt.remove(rt.ntvDsc);
  }
}
