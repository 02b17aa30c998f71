package com.quenby.vum.kyoref.jnr;

import com.quenby.vum.kyoref.jmr.MDSRTbl;

/** A prepared query on a connection, fetching into a store row table. */
public class NDSQuery {
  public NDSConnection owner;
  public NDSAdaptor eds;
  public NDSDiagnostic ndsDiag;
  public int cntEDiag;
  public MDSRTbl qryRTbl;
  public short qryOrd;
  public int refHdl;
  public int options;
  public int rowCount;

  public NDSQuery(NDSConnection owner, short qryOrd) {
    this.owner = owner;
    this.eds = owner.eds;
    this.qryOrd = qryOrd;
  }
}
