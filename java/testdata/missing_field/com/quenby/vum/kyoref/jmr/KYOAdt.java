package com.quenby.vum.kyoref.jmr;

/** A KYOAdt that lacks the field jdbcType, which the bridge binds. */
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

  public KYOAdt(int refNum) {
    this.refNum = refNum;
  }
}
