package com.quenby.vum.kyoref.jnr;

import com.quenby.vum.kyoref.jmr.MDSRParm;

/** A prepared procedure call on a connection, with its parameter row. */
public class NDSProcedure {
  public NDSConnection owner;
  public NDSAdaptor eds;
  public NDSDiagnostic ndsDiag;
  public int cntEDiag;
  public String prcText;
  public MDSRParm prcParm;
  public short prcOrd;
  public int refHdl;
  public int options;

  public NDSProcedure(NDSConnection owner, short prcOrd) {
    this.owner = owner;
    this.eds = owner.eds;
    this.prcOrd = prcOrd;
  }
}
