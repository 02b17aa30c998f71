package com.quenby.vum.kyoref.jnr;

import com.quenby.vum.kyoref.jmr.MDSRTbl;

/** A prepared statement on a connection, executed with a store row table's row. */
public class NDSStatement {
  public NDSConnection owner;
  public NDSAdaptor eds;
  public NDSDiagnostic ndsDiag;
  public int cntEDiag;
  public MDSRTbl stmRTbl;
  public short stmOrd;
  public int refHdl;
  public int options;
  public int rowCount;

  public NDSStatement(NDSConnection owner, short stmOrd) {
    this.owner = owner;
    this.eds = owner.eds;
    this.stmOrd = stmOrd;
  }
}
