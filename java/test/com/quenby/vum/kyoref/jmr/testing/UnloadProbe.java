package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSInstance;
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
