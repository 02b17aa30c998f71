package com.quenby.vum.kyoref.jmr;

/** A statement (insert, update, delete) of a session on one table. */
public class MDSStatement {
  public MDSSession owner;
  public MDSDiagnostic mdsDiag;
  public short stmOrd;
  public int stmDsc;
  public MDSRTbl stmRTbl;
  public short dsVer;
  public int options;
  public MDSTableRef tblRef;
  public short iId;
  public short tId;
  public int rowCount;

  public MDSStatement(MDSSession owner, short stmOrd) {
    this.owner = owner;
    this.stmOrd = stmOrd;
  }

  public native int acqStm(int sesToken, short dsVer, MDSTableRef tblRef, int options) throws MDSException;
  public native void relStm(int stmToken, int unused) throws MDSException;
  public native void execStm(int stmToken) throws MDSException;
}
