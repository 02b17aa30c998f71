package com.quenby.vum.kyoref.jmr;

/** A table set: one table assigned to one container, with its parts. */
public class MDSTableSet {
  public MDSInstance owner;
  public String ctnName;
  public short dsVer;
  public short iId;
  public MDSTableRef tblRef;
  public short tId;
  public int options;
  public short cntPart;
  public CTSPart[] ctsPart;
  public String dataDir;
  public String idxDir;
  public MDSDiagnostic mdsDiag;
  public String charSet;

  public MDSTableSet(MDSInstance owner, short cntPart) {
    this.owner = owner;
    this.cntPart = cntPart;
    this.ctsPart = new CTSPart[cntPart];
  }

  public native short create(int insToken, String ctnName, short dsVer, MDSTableRef tblRef, String charSet, int options) throws MDSException;
  public native void drop(int insToken, String ctnName, short dsVer, MDSTableRef tblRef) throws MDSException;
  public static native MDSTableSet describe(int insToken, String ctnName, short dsVer, MDSTableRef tblRef) throws MDSException;

  /** One part of a table set (row, LOB, key or index file). */
  public static class CTSPart {
    public short ordNo;
    public String partDir;
    public String ssmFile;
    public String createTime;
    public int type;
    public int spcOpt;
    public int pageSize;
    public short maxRowSize;
    public short maxKeySize;
    public String partCharSet;

    public CTSPart(MDSTableSet tableSet, short ordNo) {
      this.ordNo = ordNo;
    }
  }
}
