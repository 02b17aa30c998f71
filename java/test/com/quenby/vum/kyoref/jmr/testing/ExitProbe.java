package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSSession;

/**
 * A child JVM's main that leaves store instances open when it ends, for the
 * bridge's end of the JVM to end them. Each argument is a store location
 * with the probe table, opened (in `mode`, with `uriExtra`) with ordLocSet 1,
 * so that each later one displaces the one before from its slot; a session
 * on each holds the probe table (its file stays open) and writes rows 1 to
 * 10 times the location's position in a committed unit of work, and stays
 * open. With "--terminate-first" the first instance
 * is terminated before the JVM ends. Prints "ready" and ends normally.
 *
 *   ExitProbe [--terminate-first] <mode> <uriExtra> <location>...
 */
public final class ExitProbe {
  private ExitProbe() {}

  public static void main(String[] args) throws Exception {
    int at = 0;
    boolean terminateFirst = args[at].equals("--terminate-first");
    if (terminateFirst) {
      at++;
    }
    String mode = args[at++];
    String extra = args[at++];
    MDSInstance first = null;
    int firstToken = 0;
    for (int i = at; i < args.length; i++) {
      MDSInstance ins = new MDSInstance();
      ins.ordLocSet = 1;
      int token = ins.initialize("mdsacc=" + mode + ";loc=" + args[i] + "/;" + extra, 0);
      MDSSession ses = new MDSSession(ins, (short) 1);
      int sesToken = ses.open(token, "wqlmds:PROBE;");
      if (BridgeTestNatives.probeHold(sesToken) != 0) {
        throw new IllegalStateException("hold");
      }
      ses.beginTxn(sesToken, 0);
      int rows = 10 * (i - at + 1);
      if (BridgeTestNatives.probeInsertMany(sesToken, 1, rows) != 0) {
        throw new IllegalStateException("insert");
      }
      ses.commitTxn(sesToken, 0);
      if (first == null) {
        first = ins;
        firstToken = token;
      }
    }
    if (terminateFirst) {
      first.terminate(firstToken);
    }
    System.out.println("ready");
    System.out.flush();
  }
}
