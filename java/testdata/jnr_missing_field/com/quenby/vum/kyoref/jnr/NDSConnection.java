package com.quenby.vum.kyoref.jnr;

/**
 * A connection of an attachment, and its commands, procedures, queries and
 * statements. A test copy without the field charSet.
 */
public class NDSConnection {
  public NDSAttachment owner;
  public NDSDiagnostic ndsDiag;
  public int cntEDiag;
  public NDSAdaptor eds;
  public short conOrd;
  public int refHdl;
  public short cntUsedCmd;
  public NDSCommand[] cmdSet;
  public short cntUsedPrc;
  public NDSProcedure[] prcSet;
  public short cntUsedQry;
  public NDSQuery[] qrySet;
  public short cntUsedStm;
  public NDSStatement[] stmSet;
  public int options;
  public String userId;
  public String password;
  public String ndsFormCstr;

  public NDSConnection(NDSAttachment owner, short conOrd) {
    this.owner = owner;
    this.eds = owner.eds;
    this.conOrd = conOrd;
  }
}
