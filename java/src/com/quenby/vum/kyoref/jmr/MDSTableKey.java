package com.quenby.vum.kyoref.jmr;

/** The primary key of a table. */
public class MDSTableKey {
  public MDSInstance owner;
  public MDSTableRef tblRef;
  public String name;
  public short cntKey;
  public short[] keySeq;
  public short tId;
  public short rowLen;
  public short pId;
  public int options;
  public int pageSize;
  public short aigAioCnt;
  public String createTime;
  public MDSDiagnostic mdsDiag;

  public MDSTableKey(MDSInstance owner, short cntKey) {
    this.owner = owner;
    this.cntKey = cntKey;
    this.keySeq = new short[cntKey];
  }

  public native short create(int insToken, MDSTableRef tblRef) throws MDSException;
  public native void drop(int insToken, MDSTableRef tblRef, String name) throws MDSException;
  public static native MDSTableKey describe(int insToken, MDSTableRef tblRef, String name) throws MDSException;
}
