package com.quenby.vum.kyoref.jmr;

/** One native data type of a data source. */
public class KYOAdt {
  public int refNum;
  public int properties;
  public String name;
  public int options;
  public short adtCat;
  public short adtRel;
  public short ntvAdt;
  public long ntvMinSize;
  public long ntvMaxSize;
  public int javaAdt;
  public int suppJavaAdt;
  public int jdbcType;

  public KYOAdt(int refNum) {
    this.refNum = refNum;
  }
}
