import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSQuery;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.MDSStatement;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The Java side of bench/jmr_acquire_bench.cpp: one private, transactional
 * store (opt=dsk) in a temporary directory with the probe table, a session
 * on it, and acquire plus release of a statement or a read-only query of
 * the table, through the bridge (acqStm and relStm, acqQry and relQry) or
 * through the same store calls on the same session from C++ (a test
 * native). Nothing else holds the table, so each acquire ties it and opens
 * its files, and each release unties it and closes them, as a service that
 * acquires a statement per request does.
 */
public final class AcquireCost {
  private AcquireCost() {}

  private static Path location;
  private static MDSInstance ins;
  private static int insToken;
  private static MDSSession session;
  private static int sesToken;
  private static MDSTableRef ref;

  public static void open() throws Exception {
    MDSLibrary.load();
    location = Files.createTempDirectory("kyo-acquire-cost");
    ins = new MDSInstance();
    ins.ordLocSet = 1;
    int made = ins.initialize("mdscre=prv;loc=" + location + "/;opt=dsk;", 0);
    if (BridgeTestNatives.probeCreate(made) != 0) throw new IllegalStateException("probe table");
    ins.terminate(made);
    insToken = ins.initialize("mdsacc=prv;loc=" + location + "/;", 0);
    session = new MDSSession(ins, (short) 1);
    sesToken = session.open(insToken, "wqlmds:PROBE;");
    ref = new MDSTableRef(ins, (short) 0, (short) 1);
    ref.cidName = "S";
    ref.tblName = "PROBE";
    ref.tblVer = 1;
  }

  public static void close() throws Exception {
    session.terminate(sesToken);
    ins.discard(insToken);
    Files.deleteIfExists(location);
  }

  /** `n` statements acquired and released through the bridge: 0. */
  public static int statementsByBridge(int n) throws Exception {
    for (int i = 0; i < n; i++) {
      MDSStatement s = new MDSStatement(session, (short) 1);
      s.stmDsc = s.acqStm(sesToken, (short) 1, ref, 0);
      s.relStm(s.stmDsc, 0);
    }
    return 0;
  }

  /** `n` read-only queries acquired and released through the bridge: 0. */
  public static int queriesByBridge(int n) throws Exception {
    for (int i = 0; i < n; i++) {
      MDSQuery q = new MDSQuery(session, (short) 1);
      q.qryDsc = q.acqQry(sesToken, (short) 1, ref, 0);
      q.relQry(q.qryDsc, 0);
    }
    return 0;
  }

  /** The same store calls from C++: 0, or -rc of a failed call. */
  public static int statementsByStore(int n) {
    return BridgeTestNatives.probeAcquireRelease(sesToken, n, false);
  }

  public static int queriesByStore(int n) {
    return BridgeTestNatives.probeAcquireRelease(sesToken, n, true);
  }
}
