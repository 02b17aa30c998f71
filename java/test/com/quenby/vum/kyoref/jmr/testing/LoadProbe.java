package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSLibrary;
import com.quenby.vum.kyoref.jmr.MDSInstance;

/**
 * A child JVM's main: loads the bridge and prints how the load ended, then
 * whether a native of the class table is still registered, one line each:
 * "load: ok" or "load: <exception class>", then "native: <what a call of
 * MDSInstance.terminate threw>".
 */
public final class LoadProbe {
  private LoadProbe() {}

  public static void main(String[] args) {
    System.out.flush();
    try {
      MDSLibrary.load();
      System.out.println("load: ok");
    } catch (Throwable t) {
      System.out.println("load: " + t.getClass().getName());
    }
    try {
      new MDSInstance().terminate(0);
      System.out.println("native: returned");
    } catch (Throwable t) {
      System.out.println("native: " + t.getClass().getName());
    }
    System.out.flush();
  }
}
