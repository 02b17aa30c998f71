package com.quenby.vum.kyoref.jnr;

/**
 * One diagnostic of the database behind a driver. Only the fields that its
 * {@code validity} bits name ({@link NDSConstants}) were set.
 */
public class EDSDiagnostic {
  public NDSAttachment owner;
  public Object related;
  public int jnrId;
  public int options;
  public int validity;
  public int diagOrd;
  public String createTime;
  public int ntvErr;
  public int opsErr;
  public int[] ancErr;
  public int prsLine;
  public int rowNum;
  public short colNum;
  public String sqlState;
  public short reqSize;
  public short actSize;
  public String msgText;
  public String supText;
  public String apiName;
  public String prcName;

  public EDSDiagnostic(NDSAttachment owner) {
    this.owner = owner;
  }
}
