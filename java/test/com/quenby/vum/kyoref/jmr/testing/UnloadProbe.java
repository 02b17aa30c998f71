package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSSession;

/**
 * What the unload test runs inside a class loader of its own, so that its
 * own loader never loads the bridge: instances and sessions left open for
 * the unload to end, and what the bridge and the token pool hold
 * afterwards, as seen by the bridge loaded again in another loader.
 */
public final class UnloadProbe {
  private UnloadProbe() {}

  /**
   * Makes private stores with the probe table at `a` and `b`, opens them
   * with ordLocSet 1, so that the second displaces the first, with a session
   * on each; then terminates the first if asked. The objects are dropped on
   * return.
   */
  public static void openDisplaced(String a, String b, boolean terminateFirst) throws Exception {
    MDSLibrary.load();
    for (String location : new String[] {a, b}) {
      MDSInstance maker = new MDSInstance();
      maker.ordLocSet = 8;
      int token = maker.initialize("mdscre=prv;loc=" + location + "/;opt=dsk;", 0);
      if (BridgeTestNatives.probeCreate(token) != 0) {
        throw new IllegalStateException("probe table");
      }
      maker.terminate(token);
    }
    MDSInstance first = new MDSInstance();
    int firstToken = openWithSession(first, a);
    openWithSession(new MDSInstance(), b);
    if (terminateFirst) {
      first.terminate(firstToken);
    }
  }

  private static int openWithSession(MDSInstance ins, String location) throws Exception {
    ins.ordLocSet = 1;
    int token = ins.initialize("mdsacc=prv;loc=" + location + "/;", 0);
    new MDSSession(ins, (short) 1).open(token, "wqlmds:PROBE;");
    return token;
  }

  /**
   * Makes a private store with the probe table at `location`, commits rows
   * 1 to `rows` and leaves open on it an instance, a session, an open query
   * at its first row, a prepared statement, a generated row table, and a
   * generated row table of S.EVERY with its LOB objects and a parameter
   * row. The objects are dropped on return.
   */
  public static void openEverything(String location, int rows) throws Exception {
    MDSLibrary.load();
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int token = ins.initialize("mdscre=prv;loc=" + location + "/;opt=dsk;", 0);
    if (BridgeTestNatives.probeCreate(token) != 0) {
      throw new IllegalStateException("probe table");
    }
    MDSTableRef every = RowTableTestSupport.every(ins, token);
    MDSSession ses = new MDSSession(ins, (short) 1);
    int sesToken = ses.open(token, "wqlmds:PROBE;");
    ses.beginTxn(sesToken, 0);
    if (BridgeTestNatives.probeInsertMany(sesToken, 1, rows) != 0) {
      throw new IllegalStateException("insert");
    }
    ses.commitTxn(sesToken, 0);
    MDSTableRef ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "S";
    ref.tblName = "PROBE";
    ref.tblVer = 1;
    MDSQuery q = new MDSQuery(ses, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, ref, 0);
    MDSRTblUsage qu = new MDSRTblUsage(q.qryRTbl);
    qu.grpVal = 0x1;
    qu.mdsSrcOpr = 10;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, qu, 0x01000000);
    q.openQry(q.qryDsc);
    if (q.fetchQry(q.qryDsc) == null) {
      throw new IllegalStateException("no row");
    }
    MDSStatement s = new MDSStatement(ses, (short) 1);
    s.stmDsc = s.acqStm(sesToken, (short) 1, ref, 0);
    MDSRTblUsage su = new MDSRTblUsage(s.stmRTbl);
    su.grpVal = 0x2;
    su.mdsTarOpr = 1;
    s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, su, 0x02000000);
    if (ins.generate(token, ref, "UTF-8") == null) {
      throw new IllegalStateException("generate");
    }
    MDSRTbl lobs = ins.generate(token, every, "UTF-8");
    BridgeTestNatives.rprmAttach(lobs.ntvDsc, 3, BridgeTestNatives.PARM_EVERY_COLUMN);
  }

  /** Live tokens of classes 1 to 7, then open instances, blocks and global references. */
  public static long[] heldAll() {
    MDSLibrary.load();
    long[] out = new long[10];
    for (int tokClass = 1; tokClass <= 7; tokClass++) {
      out[tokClass - 1] = BridgeTestNatives.tokensInUse(tokClass);
    }
    out[7] = BridgeTestNatives.openInstances();
    out[8] = BridgeTestNatives.liveBlocks();
    out[9] = BridgeTestNatives.globalRefs();
    return out;
  }

  /** Rows of the probe table in the private store at `location`, opened anew. */
  public static int committedRows(String location) throws Exception {
    MDSLibrary.load();
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 2;
    int token = ins.initialize("mdsacc=prv;loc=" + location + "/;", 0);
    try {
      MDSSession ses = new MDSSession(ins, (short) 1);
      return BridgeTestNatives.probeCount(ses.open(token, "wqlmds:PROBE;"), -1);
    } finally {
      ins.terminate(token);
    }
  }

  /** {tokens of class 1, tokens of class 2, open instances, blocks, global references}. */
  public static long[] held() {
    MDSLibrary.load();
    return new long[] {BridgeTestNatives.tokensInUse(1), BridgeTestNatives.tokensInUse(2),
        BridgeTestNatives.openInstances(), BridgeTestNatives.liveBlocks(),
        BridgeTestNatives.globalRefs()};
  }

  /** Opens and terminates the private store at `location`: the store's answer as thrown, or 0. */
  public static int reopen(String location) {
    MDSLibrary.load();
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 2;
    try {
      ins.terminate(ins.initialize("mdsacc=prv;loc=" + location + "/;", 0));
      return 0;
    } catch (Exception | Error e) {
      return ins.mdsDiag != null ? ins.mdsDiag.mdsRCode : -1;
    }
  }
}
