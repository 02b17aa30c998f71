import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSSession;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The session natives' cost over the store's own calls: session open plus
 * terminate, and begin plus commit of an empty unit of work, through the
 * bridge against the same store calls on the same handles from C++ (a test
 * native), in one JVM on one private store (opt=dsk) in a temporary
 * directory. Warm-up rounds first, then the median of the timed rounds;
 * the overhead is per native call. Run by bench/jmr_session_cost.sh against
 * the test pair of a Release build.
 */
public final class SessionCost {
  private SessionCost() {}

  private static final String OPTIONS = "wqlmds:PROBE;";

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  private static double bridgeSessions(MDSInstance ins, int token, int n) throws Exception {
    MDSSession ses = new MDSSession(ins, (short) 1);
    long start = System.nanoTime();
    for (int i = 0; i < n; i++) {
      ses.terminate(ses.open(token, OPTIONS));
    }
    return (double) (System.nanoTime() - start) / n;
  }

  private static double bridgeUnits(MDSSession ses, int token, int n) throws Exception {
    long start = System.nanoTime();
    for (int i = 0; i < n; i++) {
      ses.beginTxn(token, 0);
      ses.commitTxn(token, 0);
    }
    return (double) (System.nanoTime() - start) / n;
  }

  private static double check(long nanos, int n) {
    if (nanos < 0) throw new IllegalStateException("a store call failed");
    return (double) nanos / n;
  }

  public static void main(String[] args) throws Exception {
    int n = args.length > 0 ? Integer.parseInt(args[0]) : 20_000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    Path loc = Files.createTempDirectory("kyo-session-cost");
    MDSInstance ins = new MDSInstance();
    ins.ordLocSet = 1;
    int made = ins.initialize("mdscre=prv;loc=" + loc + "/;opt=dsk;", 0);
    if (BridgeTestNatives.probeCreate(made) != 0) throw new IllegalStateException("container");
    ins.terminate(made);
    int token = ins.initialize("mdsacc=prv;loc=" + loc + "/;", 0);
    MDSSession ses = new MDSSession(ins, (short) 1);
    int sesToken = ses.open(token, OPTIONS);

    double[][] t = new double[4][rounds];
    for (int w = 0; w < 2; w++) {
      bridgeSessions(ins, token, n / 10);
      check(BridgeTestNatives.storeSessionRounds(token, n / 10), n / 10);
      bridgeUnits(ses, sesToken, n / 10);
      check(BridgeTestNatives.storeUnitRounds(sesToken, n / 10), n / 10);
    }
    for (int r = 0; r < rounds; r++) {
      t[0][r] = bridgeSessions(ins, token, n);
      t[1][r] = check(BridgeTestNatives.storeSessionRounds(token, n), n);
      t[2][r] = bridgeUnits(ses, sesToken, n);
      t[3][r] = check(BridgeTestNatives.storeUnitRounds(sesToken, n), n);
    }
    ses.terminate(sesToken);
    ins.discard(token);
    Files.deleteIfExists(loc);

    double openJava = median(t[0]), openCpp = median(t[1]);
    double unitJava = median(t[2]), unitCpp = median(t[3]);
    System.out.printf("rounds of %d, %d timed rounds, medians%n", n, rounds);
    System.out.printf("%-28s %12s %12s %12s %16s%n", "pair of calls", "bridge/s", "C++/s",
        "ratio", "overhead/call us");
    System.out.printf("%-28s %12.0f %12.0f %12.2f %16.2f%n", "session open + terminate",
        1e9 / openJava, 1e9 / openCpp, openJava / openCpp, (openJava - openCpp) / 2 / 1000);
    System.out.printf("%-28s %12.0f %12.0f %12.2f %16.2f%n", "begin + commit (empty)",
        1e9 / unitJava, 1e9 / unitCpp, unitJava / unitCpp, (unitJava - unitCpp) / 2 / 1000);
  }
}
