package com.quenby.vum.kyoref.jmr.testing;

/**
 * Natives that only the test build of the bridge registers: what the bridge
 * and the store hold, and the faults the store gives only when its storage
 * fails. Calling one against the shipped library throws UnsatisfiedLinkError.
 */
public final class BridgeTestNatives {
  /** Store fault kinds, as the test store library numbers them. */
  public static final int FAULT_WRITE = 0;
  public static final int FAULT_FSYNC = 1;
  public static final int FAULT_OPEN = 2;
  public static final int FAULT_DB_ALLOC = 3;
  public static final int FAULT_ALLOC = 4;
  public static final int FAULT_RECORD_DEADLOCK = 5;
  public static final int FAULT_RECORD_NOT_GRANTED = 6;

  private BridgeTestNatives() {}

  /** Blocks the bridge allocated and has not freed. */
  public static native long liveBlocks();

  /** Global references the bridge holds. */
  public static native long globalRefs();

  /** Live tokens of one class (1 to 13) in the process-wide pool; -1 for another class. */
  public static native int tokensInUse(int tokClass);

  /** Calls nth to nth + count - 1 of a store fault kind fail (count 0: every call from nth). */
  public static native int armStoreFaults(int kind, int nth, int count);

  public static native long storeFaultsFired(int kind);

  public static native long storeFaultCalls(int kind);

  /** The bridge's own allocations nth to nth + count - 1 fail. */
  public static native void armBlockFaults(int nth, int count);

  /** Disarms the store's and the bridge's faults. */
  public static native void clearFaults();

  /** Microseconds a store lock request may wait, for environments opened afterwards. */
  public static native void setLockWaitLimit(int micros);

  /** MDS_Initialize's return code for the URI; a store it opened is terminated again. */
  public static native int storeInitialize(String uri);
}
