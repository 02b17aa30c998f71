package com.quenby.vum.kyoref.jmr;

/** An index of a table. */
public class MDSTableIndex {
  public MDSInstance owner;
  public MDSTableRef tblRef;
  public String name;
  public short cntKey;
  public short[] keySeq;
  public short tId;
  public short rowLen;
  public short aId;
  public int options;
  public int pageSize;
  public short aigAioCnt;
  public String createTime;
  public MDSDiagnostic mdsDiag;

  public MDSTableIndex(MDSInstance owner, short cntKey) {
    this.owner = owner;
    this.cntKey = cntKey;
    this.keySeq = new short[cntKey];
  }

  public native short create(int insToken, MDSTableRef tblRef) throws MDSException;
  public native void drop(int insToken, MDSTableRef tblRef, String name) throws MDSException;
  public static native MDSTableIndex describe(int insToken, MDSTableRef tblRef, String name) throws MDSException;
}
