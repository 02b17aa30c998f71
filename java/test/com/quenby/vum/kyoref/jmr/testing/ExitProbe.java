package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSException;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSSession;
import java.util.concurrent.CountDownLatch;

/**
 * A child JVM's main that leaves store instances open when it ends, for the
 * bridge's end of the JVM to end them. Each argument is a store location
 * with the probe table, opened (in `mode`, with `uriExtra`) with ordLocSet 1,
 * so that each later one displaces the one before from its slot; a session
 * on each holds the probe table (its file stays open) and writes rows 1 to
 * 10 times the location's position in a committed unit of work, and stays
 * open. With "--terminate-first" the first instance
 * is terminated before the JVM ends. With "--busy-threads n", n daemon
 * threads, each on a session of its own on the last instance, begin and
 * commit units of work until a native is refused, so that the JVM ends
 * with natives in flight. Prints "ready" and ends normally.
 *
 *   ExitProbe [--terminate-first] [--busy-threads n] <mode> <uriExtra> <location>...
 */
public final class ExitProbe {
  private ExitProbe() {}

  public static void main(String[] args) throws Exception {
    int at = 0;
    boolean terminateFirst = args[at].equals("--terminate-first");
    if (terminateFirst) {
      at++;
    }
    int busyThreads = 0;
    if (args[at].equals("--busy-threads")) {
      busyThreads = Integer.parseInt(args[at + 1]);
      at += 2;
    }
    String mode = args[at++];
    String extra = args[at++];
    MDSInstance first = null;
    int firstToken = 0;
    MDSInstance last = null;
    int lastToken = 0;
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
      last = ins;
      lastToken = token;
    }
    if (terminateFirst) {
      first.terminate(firstToken);
    }
    CountDownLatch running = new CountDownLatch(busyThreads);
    for (int t = 0; t < busyThreads; t++) {
      MDSSession ses = new MDSSession(last, (short) (t + 2));
      int sesToken = ses.open(lastToken, "wqlmds:PROBE;");
      Thread busy = new Thread(() -> {
        running.countDown();
        try {
          for (;;) {
            ses.beginTxn(sesToken, 0);
            ses.commitTxn(sesToken, 0);
          }
        } catch (MDSException | RuntimeException refused) {
          // The exit's end has begun.
        }
      });
      busy.setDaemon(true);
      busy.start();
    }
    running.await();
    System.out.println("ready");
    System.out.flush();
  }
}
