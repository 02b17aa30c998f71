package com.quenby.vum.kyoref.jmr;

/** One type of data source within its category, with its native types. */
public class KYOTypeInCategory {
  public KYOCategory catRef;
  public short udi;
  public String udn;
  public String alias;
  public String displayName;
  public short tavUdi;
  public String tavAlias;
  public String tavVendor;
  public String tavDisplayName;
  public int vectorMask;
  public int edsProp;
  public KYOAdt[] ntvTypeSet;

  public KYOTypeInCategory(int adtCount) {
    this.ntvTypeSet = new KYOAdt[adtCount];
  }
}
