import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;

/**
 * The native template's cost on success: 10^7 calls of a native that
 * resolves a row-table token, checks the block's id word, enters and leaves
 * its busy word and clears its record around an empty store call, against
 * 10^7 calls of a native that does nothing, in one JVM. Warm-up rounds
 * first, then the median of the timed rounds. Run by
 * bench/jmr_template_cost.sh against the test pair of a Release build (the
 * natives are test natives).
 */
public final class TemplateCost {
  private TemplateCost() {}

  private static long sink;

  private static double nanosPerCall(boolean template, Object self, int token, int calls) {
    long start = System.nanoTime();
    long sum = 0;
    if (template) {
      for (int i = 0; i < calls; i++) sum += BridgeTestNatives.templateCost(self, token);
    } else {
      for (int i = 0; i < calls; i++) sum += BridgeTestNatives.emptyNative(self, token);
    }
    long elapsed = System.nanoTime() - start;
    if (sum != calls) throw new IllegalStateException("a call failed: " + sum);
    sink += sum;
    return (double) elapsed / calls;
  }

  private static double median(double[] values) {
    double[] v = values.clone();
    java.util.Arrays.sort(v);
    return v[v.length / 2];
  }

  public static void main(String[] args) {
    int calls = args.length > 0 ? Integer.parseInt(args[0]) : 10_000_000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 5;
    MDSLibrary.load();
    MDSInstance owner = new MDSInstance();
    if (BridgeTestNatives.craftChain(owner, 1) != 0) throw new IllegalStateException("chain");
    int token = BridgeTestNatives.chainToken(5);
    for (int w = 0; w < 3; w++) {
      nanosPerCall(true, owner, token, calls / 10);
      nanosPerCall(false, owner, token, calls / 10);
    }
    double[] template = new double[rounds];
    double[] empty = new double[rounds];
    for (int r = 0; r < rounds; r++) {
      template[r] = nanosPerCall(true, owner, token, calls);
      empty[r] = nanosPerCall(false, owner, token, calls);
    }
    double t = median(template);
    double e = median(empty);
    System.out.printf("calls per round: %d, rounds: %d%n", calls, rounds);
    System.out.printf("empty native:    %.1f ns per call%n", e);
    System.out.printf("template native: %.1f ns per call%n", t);
    System.out.printf("template cost:   %.1f ns per call (goal: under 100 ns)%n", t - e);
    BridgeTestNatives.endChain();
  }
}
