package com.quenby.vum.kyoref.jnr;

/** An immediate command run on a connection. */
public class NDSCommand {
  public NDSConnection owner;
  public NDSAdaptor eds;
  public NDSDiagnostic ndsDiag;
  public int cntEDiag;
  public String cmdText;
  public short cmdOrd;
  public int refHdl;
  public int options;
  public int rowResult;

  public NDSCommand(NDSConnection owner, short cmdOrd) {
    this.owner = owner;
    this.eds = owner.eds;
    this.cmdOrd = cmdOrd;
  }
}
