package spitest;

/** Natives that a bind registers, and the Java code that calls them. */
public class Natives {
  static native int add(int a, int b);

  native String echo(String s);

  public static int callAdd(int a, int b) {
    return add(a, b);
  }

  public String callEcho(String s) {
    return echo(s);
  }
}
