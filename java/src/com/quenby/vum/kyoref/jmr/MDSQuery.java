package com.quenby.vum.kyoref.jmr;

/** A query of a session on one table. */
public class MDSQuery {
  public MDSSession owner;
  public MDSDiagnostic mdsDiag;
  public short qryOrd;
  public int qryDsc;
  public short dsVer;
  public MDSTableRef tblRef;
  public int options;
  public MDSRTbl qryRTbl;
  public short iId;
  public short tId;
  public int rowCount;

  public MDSQuery(MDSSession owner, short qryOrd) {
    this.owner = owner;
    this.qryOrd = qryOrd;
  }

  public native int acqQry(int sesToken, short dsVer, MDSTableRef tblRef, int options) throws MDSException;
  public native void relQry(int qryToken, int unused) throws MDSException;
  public native void openQry(int qryToken) throws MDSException;
  public native void closeQry(int qryToken) throws MDSException;
  public native MDSRTbl fetchQry(int qryToken) throws MDSException;
  public native void updateQry(int qryToken) throws MDSException;
  public native void deleteQry(int qryToken) throws MDSException;
}
