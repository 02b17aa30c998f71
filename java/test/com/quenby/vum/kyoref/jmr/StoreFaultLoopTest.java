package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Store faults under the natives that call the store: the k-th allocation,
 * write, fsync or record lock of a native fails, for k = 1, 2, ... until the
 * native runs past its last such call. Each run ends in success or in a Java
 * exception carrying the store's answer with a diagnostic object; nothing
 * is left in the bridge once the instance ends; and the store opens again
 * with its committed rows. ctest samples k = 1 of each kind; with
 * kyo.fault.full=true every k is run (scripts/jmr-long-runs.sh).
 */
public class StoreFaultLoopTest {
  private static final boolean FULL = Boolean.getBoolean("kyo.fault.full");
  private static final int K_MAX = Integer.getInteger("kyo.fault.kmax", 10_000);
  private static final String[][] LOBS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"PIC", "BLOB", "1", "100000"},
  };
  private static final int[] KINDS = {
      BridgeTestNatives.FAULT_ALLOC, BridgeTestNatives.FAULT_WRITE,
      BridgeTestNatives.FAULT_FSYNC, BridgeTestNatives.FAULT_RECORD_DEADLOCK,
      BridgeTestNatives.FAULT_RECORD_NOT_GRANTED,
  };
  private static final String[] KIND_NAMES = {
      "write", "fsync", "open", "db-alloc", "alloc", "deadlock", "refused",
  };
  /** Rows the template store holds: 1 and 2. */
  private static final int TEMPLATE_ROWS = 2;

  private DataTestSupport d;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.clearFaults();
    if (d != null && d.ins != null) {
      d.close();
    }
  }

  interface Native {
    /** The objects whose diagnostic slot a failure fills. */
    void run(DataTestSupport d, List<Object> raisers) throws Exception;
  }

  private static final class Case {
    final String name;
    final Native call;
    /** Rows the call commits when it succeeds. */
    final int rowsAdded;

    Case(String name, int rowsAdded, Native call) {
      this.name = name;
      this.call = call;
      this.rowsAdded = rowsAdded;
    }
  }

  private static MDSStatement insertStatement(DataTestSupport d, List<Object> raisers)
      throws Exception {
    MDSStatement s = new MDSStatement(d.session, (short) 1);
    raisers.add(s);
    s.stmDsc = s.acqStm(d.sesToken, (short) 1, d.ref, 0);
    raisers.add(s.stmRTbl);
    MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
    u.grpVal = DataTestSupport.USE_MDS_TARGET;
    u.mdsTarOpr = OPER_INSERT;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, DataTestSupport.TARGET);
    return s;
  }

  private static final Case[] CASES = {
      new Case("session open and end", 0, (d, r) -> {
        MDSSession s = new MDSSession(d.ins, (short) 2);
        r.add(s);
        s.terminate(s.open(d.insToken, "wqlmds:C;"));
      }),
      new Case("insert unit with a BLOB", 2, (d, r) -> {
        r.add(d.session);
        MDSStatement s = insertStatement(d, r);
        MDSBlob lob = (MDSBlob) s.stmRTbl.loblSet[0];
        r.add(lob);
        d.session.beginTxn(d.sesToken, 0);
        for (int id = 10; id < 12; id++) {
          row(s.stmRTbl).putInt(s.stmRTbl.vcolSet[0].valOff, id);
          lob.wChnl.resetLob(lob, lob.ntvDsc, lob.wChnl.selChl);
          lob.wChnl.wBuf.put(0, new byte[] {1, 2, 3});
          lob.wChnl.writeLob(lob, lob.ntvDsc, 3, lob.wChnl.selChl);
          lob.wChnl.setLob(lob, lob.ntvDsc, lob.wChnl.selChl);
          s.execStm(s.stmDsc);
        }
        d.session.commitTxn(d.sesToken, 0);
        s.relStm(s.stmDsc, 0);
      }),
      new Case("query with its BLOB reads", 0, (d, r) -> {
        MDSQuery q = new MDSQuery(d.session, (short) 1);
        r.add(q);
        q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, DataTestSupport.UPDATABLE);
        r.add(q.qryRTbl);
        MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
        u.grpVal = DataTestSupport.USE_MDS_SOURCE;
        u.mdsSrcOpr = DataTestSupport.OPER_READ;
        q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, DataTestSupport.SOURCE);
        q.openQry(q.qryDsc);
        MDSRTbl rt;
        while ((rt = q.fetchQry(q.qryDsc)) != null) {
          MDSBlob lob = (MDSBlob) rt.loblSet[0];
          r.add(lob);
          while (lob.rChnl.readLob(lob, lob.ntvDsc, MDSBlob.READ_CHANNEL) != -1) {
            // the pieces are not looked at
          }
        }
        q.closeQry(q.qryDsc);
        q.relQry(q.qryDsc, 0);
      }),
      new Case("describe and list", 0, (d, r) -> {
        r.add(d.ins);
        MDSTable.describe(d.insToken, d.ref);
        MDSContainerList.getList(d.insToken);
        MDSTableList.getList(d.insToken);
      }),
  };

  /** The store answer a failure carries: the exception itself or its cause. */
  private static MDSException storeAnswer(Throwable t) {
    if (t instanceof MDSException) {
      return (MDSException) t;
    }
    return t.getCause() instanceof MDSException ? (MDSException) t.getCause() : null;
  }

  private static boolean anyDiagnostic(List<Object> raisers) throws Exception {
    for (Object o : raisers) {
      if (o.getClass().getField("mdsDiag").get(o) != null) {
        return true;
      }
    }
    return false;
  }

  /** A new store with the table and its template rows, open with a session. */
  private DataTestSupport freshStore() throws Exception {
    DataTestSupport t = new DataTestSupport();
    t.openTable("LOBS", LOBS);
    List<Object> raisers = new ArrayList<>();
    MDSStatement s = insertStatement(t, raisers);
    MDSBlob lob = (MDSBlob) s.stmRTbl.loblSet[0];
    for (int id = 1; id <= TEMPLATE_ROWS; id++) {
      row(s.stmRTbl).putInt(s.stmRTbl.vcolSet[0].valOff, id);
      lob.wChnl.resetLob(lob, lob.ntvDsc, lob.wChnl.selChl);
      lob.wChnl.setLob(lob, lob.ntvDsc, lob.wChnl.selChl);
      s.execStm(s.stmDsc);
    }
    s.relStm(s.stmDsc, 0);
    return t;
  }

  /** Rows of the store at `at`, opened anew. */
  private int rowsAfterReopen(Path at) throws Exception {
    d.reopen(at, "LOBS");
    MDSQuery q = new MDSQuery(d.session, (short) 1);
    q.qryDsc = q.acqQry(d.sesToken, (short) 1, d.ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = DataTestSupport.USE_MDS_SOURCE;
    u.mdsSrcOpr = DataTestSupport.OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, DataTestSupport.SOURCE);
    q.openQry(q.qryDsc);
    int rows = 0;
    while (q.fetchQry(q.qryDsc) != null) {
      rows++;
    }
    q.relQry(q.qryDsc, 0);
    d.ins.terminate(d.insToken);
    d.ins = null;
    return rows;
  }

  /** The full loop takes every k; ctest's sample, the first call of each kind only. */
  private static int nextK(int k) {
    return FULL ? k + 1 : K_MAX + 1;
  }

  @Test
  public void everyNativeEndsInSuccessOrItsExceptionAndLeavesNothingBehind() throws Exception {
    List<String> faults = new ArrayList<>();
    Map<String, String> figures = new TreeMap<>();
    for (Case c : CASES) {
      for (int kind : KINDS) {
        int runs = 0;
        int failed = 0;
        boolean succeeded = false;
        for (int k = 1; k <= K_MAX && !succeeded; k = nextK(k)) {
          String run = c.name + " / " + KIND_NAMES[kind] + " at k=" + k;
          d = freshStore();
          Path at = d.location;
          List<Object> raisers = new ArrayList<>();
          BridgeTestNatives.armStoreFaults(kind, k, 1);
          Throwable thrown = null;
          try {
            c.call.run(d, raisers);
          } catch (Throwable t) {
            thrown = t;
          }
          boolean fired = BridgeTestNatives.storeFaultsFired(kind) > 0;
          BridgeTestNatives.clearFaults();
          runs++;
          if (thrown != null) {
            failed++;
            MDSException answer = storeAnswer(thrown);
            if (!fired) {
              faults.add(run + ": failed with no fault fired: " + thrown);
            } else if (answer == null && !(thrown instanceof IOException)
                && !(thrown instanceof OutOfMemoryError)) {
              faults.add(run + ": " + thrown + " carries no store answer");
            } else if (!anyDiagnostic(raisers)) {
              faults.add(run + ": " + thrown + " left no diagnostic object");
            }
          }
          succeeded = !fired;
          try {
            d.ins.terminate(d.insToken);
          } catch (MDSException e) {
            // An instance whose storage failed may answer its end with the
            // failure; its blocks go all the same (checked next).
          }
          d.ins = null;
          StoreTestSupport.assertNothingHeld();
          int rows = rowsAfterReopen(at);
          int expected = TEMPLATE_ROWS + (thrown == null ? c.rowsAdded : 0);
          if (rows != expected && !(thrown != null && rows == TEMPLATE_ROWS + c.rowsAdded
              && kind == BridgeTestNatives.FAULT_FSYNC)) {
            faults.add(run + ": " + rows + " rows after reopening, not " + expected
                + (thrown == null ? "" : " (" + thrown + ")"));
          }
          d.close();
          d = null;
        }
        if (FULL && !succeeded) {
          faults.add(c.name + " / " + KIND_NAMES[kind] + ": never ran past its last call");
        }
        figures.put(c.name + " / " + KIND_NAMES[kind], runs + " runs, " + failed + " failed");
      }
    }
    for (Map.Entry<String, String> e : figures.entrySet()) {
      System.out.println("JAVA-FAULT-LOOP " + e.getKey() + ": " + e.getValue());
    }
    assertEquals(String.join("\n", faults), 0, faults.size());
    assertTrue(figures.size() == CASES.length * KINDS.length);
  }
}
