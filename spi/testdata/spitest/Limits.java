package spitest;

/** Static constants that a bind writes, read back from Java. Not final: the bind writes them. */
public class Limits {
  public static short maxName = 1;
  public static short minValue = 2;
  public static short kept = 77;
  public static int[] table = {7, 8, 9};

  public static String describe() {
    return maxName + "," + minValue + "," + kept + "," + table.length;
  }
}
