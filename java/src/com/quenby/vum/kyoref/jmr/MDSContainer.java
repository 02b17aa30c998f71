package com.quenby.vum.kyoref.jmr;

/** A container of a store instance, as created or described. */
public class MDSContainer {
  public MDSInstance owner;
  public String name;
  public short iId;
  public short cntTbl;
  public int options;
  public String ctnDir;
  public String createTime;
  public MDSDiagnostic mdsDiag;

  public MDSContainer(MDSInstance owner) {
    this.owner = owner;
  }

  public native short create(int insToken, String name) throws MDSException;
  public native void drop(int insToken, String name) throws MDSException;
  public static native MDSContainer describe(int insToken, String name) throws MDSException;
}
