package com.quenby.vum.kyoref.jmr;

/**
 * One category of data sources, as the store's registry publishes it.
 * {@link #catSet} holds all sixteen once the library is loaded.
 */
public class KYOCategory {
  /** The number of categories in {@link #catSet}. */
  public static final int CATEGORY_COUNT = 16;

  static {
    MDSLibrary.load();
  }

  // Made by the first constructor call and filled by the bridge when the library loads.
  public static KYOCategory[] catSet;

  public short udi;
  public String udn;
  public String alias;
  public String description;
  public int mdsVector;
  public int ndsVector;
  public int ndsOsVector;
  public KYOTypeInCategory[] ticSet;

  public KYOCategory(int typeCount, boolean first) {
    this.ticSet = new KYOTypeInCategory[typeCount];
    if (first) {
      catSet = new KYOCategory[CATEGORY_COUNT];
    }
  }
}
