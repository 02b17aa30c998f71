package com.quenby.vum.kyoref.jnr;

/** What the bridge recorded about a failed driver operation. */
public class NDSDiagnostic {
  public NDSAttachment owner;
  public Object related;
  public int jnrId;
  public int ndsOper;
  public int vcolOrd;
  public int ndsRCode;
  public int ndsWCode;
  public int ndsICode;
  public String ndsTxt;
  public String ndsWrn;
  public String edsTxt;
  public int cntEDiag;

  public NDSDiagnostic(NDSAttachment owner) {
    this.owner = owner;
  }
}
