package com.quenby.vum.kyoref.jmr;

/**
 * Loads the store's Java bridge, {@code libkyor0103.so}, from the library path.
 * Loading binds the classes of this package to the bridge, writes the static
 * limits of {@link MDSInstance} and publishes the type catalogue in
 * {@link KYOCategory#catSet}. {@link MDSInstance} and {@link KYOCategory} load
 * it when they are first used; this is the one place that does.
 */
public final class MDSLibrary {
  /** The name {@link System#loadLibrary} is given. */
  public static final String NAME = "kyor0103";

  private static boolean loaded;
  // True while this class's lock holder is inside System.loadLibrary: the
  // load initialises MDSInstance and KYOCategory, which ask for it again.
  private static boolean loading;

  private MDSLibrary() {}

  /** Loads the bridge once; a load that failed is tried again on the next call. */
  public static synchronized void load() {
    if (loaded || loading) {
      return;
    }
    loading = true;
    try {
      System.loadLibrary(NAME);
      loaded = true;
    } finally {
      loading = false;
    }
  }
}
