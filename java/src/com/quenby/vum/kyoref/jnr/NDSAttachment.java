package com.quenby.vum.kyoref.jnr;

/** A driver attached through one build of the bridge, and its connections. */
public class NDSAttachment {
  public NDSAdaptor eds;
  public NDSDiagnostic ndsDiag;
  public String ownerName;
  public String name;
  public short cntUsedCon;
  public NDSConnection[] conSet;
  public int dbgJnrJni;
  public int edsProp;
  /** The latest "JNR Diagnostic" report. */
  public String feJNRDiag;

  public NDSAttachment(NDSAdaptor eds, String ownerName, String name) {
    this.eds = eds;
    this.ownerName = ownerName;
    this.name = name;
  }
}
