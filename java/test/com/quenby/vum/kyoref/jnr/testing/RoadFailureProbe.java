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
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSDiagnostic;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeSet;

/**
 * A child JVM's main over the SQL Server pair's test build (its folder
 * first on the library path, the test store pair after it) and SQLite's
 * ODBC driver (data sources "lite" and "lite2", which the parent wrote):
 * row moves whose client calls the test driver fails, each followed by
 * the teardown in order (free, cdisconnect, aunbind, the store's objects)
 * and the bridges' counts against those taken before anything was made.
 * args[0] is the store's location, args[1] the run: "copy" (a fetch failing
 * after k rows, for each k of COPY_FAULTS, each into a store table of its
 * own) or "transfer" (a transfer failing on both sides). Prints one line
 * per observation.
 */
public final class RoadFailureProbe {
  private RoadFailureProbe() {}

  private static final int ROWS = 3000;
  // Rows the copy's fetch delivers before it fails: none, the last row of
  // the first unit, the first row after it, the middle of the third unit.
  private static final int[] COPY_FAULTS = {0, 999, 1000, 2500};
  private static final int COPY_INTERVAL = 1000;
  // The transfer's target holds this key already, so the write of that row
  // fails; the source's commit due at that row fails through the plan.
  private static final int TARGET_DUPLICATE = 1500;
  private static final int SOURCE_INTERVAL = 500;
  private static final int TARGET_INTERVAL = 1000;

  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final String DDL = " (ID integer primary key, QTY smallint, BIG bigint)";
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_MDS_SOURCE = 0x1;
  private static final int USE_MDS_TARGET = 0x2;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  private static final int COMMIT_FIRST = 0x1;  // the driver side (a transfer's source)
  private static final int COMMIT_TARGET = 0x2; // a transfer's target
  private static final int COMMIT_MDS = 0x4;
  private static final int UNTOUCHED = -7;

  public static void main(String[] args) throws Exception {
    MDSInstance ins = StoreTestSupport.instance(1);
    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    List<Long> before = counts();
    int insToken = StoreTestSupport.open(ins,
        StoreTestSupport.createUri("prv", Paths.get(args[0]), "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "C");
    if (args[1].equals("copy")) {
      copies(eds, ins, insToken);
    } else {
      transfer(eds, ins, insToken);
    }
    ins.terminate(insToken);
    List<Long> after = counts();
    System.out.println("probe: counts " + (before.equals(after) ? "as before"
        : "before " + before + " after " + after));
    System.out.println("probe: done");
  }

  /**
   * The driver bridge's live blocks and global references, the store
   * bridge's, and the live tokens of each class.
   */
  private static List<Long> counts() {
    List<Long> c = new ArrayList<>(Arrays.asList(RoadTestNatives.liveBlocks(),
        RoadTestNatives.globalRefs(), BridgeTestNatives.liveBlocks(),
        BridgeTestNatives.globalRefs()));
    for (int tokClass = 1; tokClass <= 13; tokClass++) {
      c.add((long) BridgeTestNatives.tokensInUse(tokClass));
    }
    return c;
  }

  private static void fill(NDSAdaptorRELMSS eds, int con, NDSConnection c, String table)
      throws Exception {
    command(eds, con, c, "create table " + table + DDL);
    command(eds, con, c, "insert into " + table + " with recursive n(x) as (select 1 union all"
        + " select x + 1 from n where x < " + ROWS + ") select x, x % 100, x * 4000000000 from n");
  }

  /** A move's natives declare nothing: only an NDSException is expected. */
  private static NDSException asNds(Exception e) {
    if (!(e instanceof NDSException)) {
      throw new AssertionError(e);
    }
    return (NDSException) e;
  }

  private static String outcome(NDSException e) {
    if (e == null) {
      return "no exception";
    }
    Throwable cause = e.getCause();
    return "NDSException " + e.ndsRCode + " cause " + (cause == null ? "none"
        : cause instanceof NDSException ? "NDSException " + ((NDSException) cause).ndsRCode
            : cause.getClass().getSimpleName());
  }

  private static String diagnostic(NDSDiagnostic d) {
    return d == null ? "none" : "oper " + d.ndsOper + " rc " + d.ndsRCode;
  }

  /** Which move and side the attachment's latest report is of. */
  private static String report(NDSAttachment a) {
    if (a.feJNRDiag == null) {
      return "none";
    }
    for (String line : a.feJNRDiag.split("\n")) {
      if (line.trim().startsWith("Operation:")) {
        return line.substring(line.indexOf(':') + 1).trim();
      }
    }
    return "without operation";
  }

  /** The rows a fresh store query reads: their count, and whether their keys are 1 to it. */
  private static String stored(MDSSession session, int sesToken, MDSTableRef ref)
      throws MDSException {
    MDSQuery q = new MDSQuery(session, (short) 1);
    q.qryDsc = q.acqQry(sesToken, (short) 1, ref, 0);
    MDSRTblUsage u = new MDSRTblUsage(q.qryRTbl);
    u.grpVal = USE_MDS_SOURCE;
    u.mdsSrcOpr = OPER_READ;
    q.qryRTbl.adapt(q.qryDsc, q.qryRTbl.ntvDsc, u, SOURCE);
    q.openQry(q.qryDsc);
    TreeSet<Integer> keys = new TreeSet<>();
    MDSRTbl rt;
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      keys.add(rt.row().getInt(rt.vcolSet[0].valOff));
    }
    q.closeQry(q.qryDsc);
    q.relQry(q.qryDsc, 0);
    if (keys.isEmpty()) {
      return "0 rows";
    }
    boolean ordinal = keys.first() == 1 && keys.last() == keys.size();
    return keys.size() + " rows, keys " + (ordinal ? "1 to " + keys.size() : keys.toString());
  }

  private static void copies(NDSAdaptorRELMSS eds, MDSInstance ins, int insToken)
      throws Exception {
    MDSTableRef[] refs = new MDSTableRef[COPY_FAULTS.length];
    for (int i = 0; i < refs.length; i++) {
      refs[i] = RowTableTestSupport.create(ins, insToken, "main", "F" + COPY_FAULTS[i], COLUMNS);
      new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, refs[i], "UTF-8", 0);
    }
    MDSSession session = new MDSSession(ins, (short) 1);
    int sesToken = session.open(insToken, "wqlmds:C;");
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "copy");
    int att = eds.abind(attachment, 0);
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    int con = eds.cconnect(att, c, "DSN=lite", "UTF-8", null, null, 1);
    for (int k : COPY_FAULTS) {
      fill(eds, con, c, "F" + k);
    }
    eds.ctxncommit(con, 0);

    MDSStatement[] statements = new MDSStatement[refs.length];
    for (int i = 0; i < refs.length; i++) {
      MDSStatement s = new MDSStatement(session, (short) (i + 1));
      statements[i] = s;
      s.stmDsc = s.acqStm(sesToken, (short) 1, refs[i], 0);
      MDSRTblUsage u = new MDSRTblUsage(s.stmRTbl);
      u.grpVal = USE_MDS_TARGET | USE_EDS_SOURCE;
      u.mdsTarOpr = OPER_INSERT;
      u.edsSrcOpr = OPER_READ;
      s.stmRTbl.adapt(s.stmDsc, s.stmRTbl.ntvDsc, u, SOURCE | TARGET);
      NDSQuery q = new NDSQuery(c, (short) 1);
      int qt = eds.qrprepare(con, q, s.stmRTbl.ntvDsc, 0);
      q.rowCount = UNTOUCHED;
      s.rowCount = UNTOUCHED;
      attachment.ndsDiag = null;
      RoadTestNatives.disarm();
      RoadTestNatives.failFetchAfter(COPY_FAULTS[i]);
      NDSException thrown = null;
      try {
        eds.ancopy(qt, COPY_INTERVAL, s.stmDsc, COPY_INTERVAL, COMMIT_FIRST | COMMIT_MDS);
      } catch (Exception e) {
        thrown = asNds(e);
      }
      System.out.println("probe: copy failing after " + COPY_FAULTS[i] + ": " + outcome(thrown)
          + ", faults " + RoadTestNatives.faultsFired()
          + ", diagnostic " + diagnostic(attachment.ndsDiag) + ", report " + report(attachment)
          + ", rowCount " + q.rowCount + " " + s.rowCount);
      RoadTestNatives.disarm();
      eds.qrfree(qt, 0);
      System.out.println("probe: store F" + COPY_FAULTS[i] + " holds "
          + stored(session, sesToken, refs[i]));
    }
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    for (MDSStatement s : statements) {
      s.relStm(s.stmDsc, 0);
    }
    session.terminate(sesToken);
  }

  private static void transfer(NDSAdaptorRELMSS eds, MDSInstance ins, int insToken)
      throws Exception {
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "XFER", COLUMNS);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);
    // Each side in an attachment of its own, so that each keeps its report.
    NDSAttachment source = new NDSAttachment(eds, "owner", "source");
    int attS = eds.abind(source, 0);
    NDSAttachment target = new NDSAttachment(eds, "owner", "target");
    int attT = eds.abind(target, 0);
    NDSConnection cs = new NDSConnection(source, (short) 1);
    int conS = eds.cconnect(attS, cs, "DSN=lite", "UTF-8", null, null, 1);
    NDSConnection ct = new NDSConnection(target, (short) 1);
    int conT = eds.cconnect(attT, ct, "DSN=lite2", "UTF-8", null, null, 1);
    fill(eds, conS, cs, "XFER");
    eds.ctxncommit(conS, 0);
    command(eds, conT, ct, "create table XFER" + DDL);
    command(eds, conT, ct, "insert into XFER values (" + TARGET_DUPLICATE + ", 0, 0)");
    eds.ctxncommit(conT, 0);

    MDSRTbl xfer = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage x = new MDSRTblUsage(xfer);
    x.grpVal = USE_EDS_SOURCE | USE_EDS_TARGET;
    x.edsSrcOpr = OPER_READ;
    x.edsTarOpr = OPER_INSERT;
    xfer.adapt(0, xfer.ntvDsc, x, SOURCE | TARGET);
    NDSQuery xq = new NDSQuery(cs, (short) 1);
    int xqt = eds.qrprepare(conS, xq, xfer.ntvDsc, 0);
    NDSStatement xs = new NDSStatement(ct, (short) 1);
    int xst = eds.stprepare(conT, xs, xfer.ntvDsc, 0);
    xq.rowCount = UNTOUCHED;
    xs.rowCount = UNTOUCHED;
    RoadTestNatives.disarm();
    RoadTestNatives.failCommitAfterFailedWrite(true);
    NDSException thrown = null;
    try {
      eds.antransfer(xqt, SOURCE_INTERVAL, xst, TARGET_INTERVAL, COMMIT_FIRST | COMMIT_TARGET);
    } catch (Exception e) {
      thrown = asNds(e);
    }
    System.out.println("probe: transfer " + outcome(thrown) + ", faults "
        + RoadTestNatives.faultsFired() + ", rowCount " + xq.rowCount + " " + xs.rowCount);
    RoadTestNatives.disarm();
    System.out.println("probe: source attachment diagnostic " + diagnostic(source.ndsDiag)
        + ", report " + report(source));
    System.out.println("probe: target attachment diagnostic " + diagnostic(target.ndsDiag)
        + ", report " + report(target));
    boolean causeIsTargets = thrown != null && thrown.getCause() instanceof NDSException
        && target.ndsDiag != null
        && ((NDSException) thrown.getCause()).ndsRCode == target.ndsDiag.ndsRCode;
    System.out.println("probe: the cause is the target's " + causeIsTargets);
    // Every row of the target's committed units, and the row it held.
    System.out.println("probe: target rows " + command(eds, conT, ct,
        "update XFER set QTY = QTY"));

    eds.qrfree(xqt, 0);
    eds.stfree(xst, 0);
    eds.cdisconnect(conS, 0);
    eds.cdisconnect(conT, 0);
    eds.aunbind(attS, 0);
    eds.aunbind(attT, 0);
    xfer.remove(xfer.ntvDsc);
  }
}
