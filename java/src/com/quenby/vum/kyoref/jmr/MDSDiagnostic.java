package com.quenby.vum.kyoref.jmr;

/** What the bridge recorded about a failed store operation. */
public class MDSDiagnostic {
  public MDSInstance owner;
  public Object related;
  public int jmrId;
  public int mdsOper;
  public int vcolOrd;
  public int mdsRCode;
  public int mdsWCode;
  public int mdsICode;
  public String mdsTxt;
  public String mdsWrn;
  public String ssmTxt;

  public MDSDiagnostic(MDSInstance owner) {
    this.owner = owner;
  }
}
