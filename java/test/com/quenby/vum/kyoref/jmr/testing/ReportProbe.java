package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSDiagnostic;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * A child JVM's main, so that a test can read what the bridge prints on
 * standard output. Modes:
 * "threads" N M: N threads raise M diagnostics each at once;
 * "printed": one report, then feJMRDiag between the lines "---feJMRDiag---"
 * and "---end---";
 * "warning": a warning of a column accessor, then "result=" and its answer.
 */
public final class ReportProbe {
  static final int QUERY = 0x20000;

  private ReportProbe() {}

  public static void main(String[] args) throws Exception {
    MDSLibrary.load();
    MDSInstance owner = new MDSInstance();
    BridgeTestNatives.craftChain(owner, 1);
    switch (args[0]) {
      case "threads":
        threads(owner, Integer.parseInt(args[1]), Integer.parseInt(args[2]));
        break;
      case "printed":
        MDSDiagnostic d = BridgeTestNatives.diagnose(owner, owner, 9, 44,
            BridgeTestNatives.DIAG_FURTHER, QUERY, 319, 0, 0,
            "caf\u00e9 \ud83d\ude00 not open".getBytes(StandardCharsets.UTF_8), null, null, true);
        System.out.print("---feJMRDiag---\n" + owner.feJMRDiag + "---end---\n");
        System.out.println(d != null ? "object" : "no object");
        break;
      case "warning":
        MDSRTbl rowTable = new MDSRTbl(owner, (short) 1, (short) 0, (short) 1);
        int result = BridgeTestNatives.templateCall(rowTable, BridgeTestNatives.ROW_ACCESSOR,
            BridgeTestNatives.chainToken(5), 1, 3, "truncated".getBytes(StandardCharsets.UTF_8), 0);
        System.out.println("result=" + result + " wcode=" + rowTable.mdsDiag.mdsWCode);
        break;
      default:
        throw new IllegalArgumentException(args[0]);
    }
    System.out.flush();
    BridgeTestNatives.endChain();
  }

  private static void threads(MDSInstance owner, int threads, int calls) throws Exception {
    List<Thread> started = new ArrayList<>();
    List<Throwable> failures = new ArrayList<>();
    for (int t = 0; t < threads; t++) {
      final int thread = t;
      Thread th = new Thread(() -> {
        for (int c = 0; c < calls; c++) {
          // A text long enough to wrap, so each report writes many lines.
          String text = "thread " + thread + " call " + c + " ";
          byte[] bytes = (text + "x".repeat(90 - text.length())).getBytes(StandardCharsets.UTF_8);
          if (BridgeTestNatives.diagnose(owner, owner, 9, 44, BridgeTestNatives.DIAG_FURTHER,
                  QUERY, 1067, 480, -30993, bytes, null, null, true) == null) {
            synchronized (failures) {
              failures.add(new AssertionError("no diagnostic"));
            }
          }
        }
      });
      started.add(th);
    }
    for (Thread th : started) th.start();
    for (Thread th : started) th.join();
    System.out.println("failures=" + failures.size());
  }
}
