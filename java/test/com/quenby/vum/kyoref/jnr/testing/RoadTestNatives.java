package com.quenby.vum.kyoref.jnr.testing;

/**
 * Natives of the SQL Server bridge's test build (the road-fault pair in the
 * JVM tests' library folder): what the bridge holds, and the test driver's
 * client faults. The JVM finds them in that build once NDSAdaptorRELMSS has
 * loaded it; against the shipped library they throw UnsatisfiedLinkError.
 */
public final class RoadTestNatives {
  private RoadTestNatives() {}

  /** Blocks the driver bridge allocated and has not freed. */
  public static native long liveBlocks();

  /** Global references the driver bridge holds. */
  public static native long globalRefs();

  /**
   * The client fetch after {@code rows} more successful fetches fails, once
   * (0: the next one); a negative count disarms it.
   */
  public static native void failFetchAfter(int rows);

  /** While on, the first commit after a failed statement execution fails. */
  public static native void failCommitAfterFailedWrite(boolean on);

  /** Disarms every client fault and zeroes the count of faults given. */
  public static native void disarm();

  /** Client faults given since the last disarm. */
  public static native int faultsFired();
}
