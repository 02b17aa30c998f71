package com.quenby.vum.kyoref.jmr;

/** A table definition: its columns, its primary key and up to 16 indexes. */
public class MDSTable {
  /** The length of {@link #tblIdx}: the most indexes a table has. */
  public static final int MAX_INDEXES = 16;

  public MDSInstance owner;
  public MDSTableRef tblRef;
  public short cntCol;
  public short cntUsedCol;
  public MDSTCol[] colSet;
  public MDSTableKey tblKey;
  public MDSTableIndex[] tblIdx;
  public short cntIdx;
  public short tId;
  public short extRowLen;
  public short intRowLen;
  public short nullVecLen;
  public short cntNullCol;
  public short cntVaryCol;
  public short cntLobCol;
  public short cntLobEds;
  public short cntVirtCol;
  public short cntSpecCol;
  public short cntEvdCol;
  public short cntMueCol;
  public short cntPkdCol;
  public int options;
  public int pageSize;
  public short argAroCnt;
  public short ctsCnt;
  public String createTime;
  public MDSDiagnostic mdsDiag;

  public MDSTable(MDSInstance owner, short cntCol) {
    this.owner = owner;
    this.cntCol = cntCol;
    this.colSet = new MDSTCol[cntCol];
    this.tblIdx = new MDSTableIndex[MAX_INDEXES];
  }

  public native short create(int insToken, MDSTableRef tblRef, int packed) throws MDSException;
  public native void drop(int insToken, MDSTableRef tblRef) throws MDSException;
  public static native MDSTable describe(int insToken, MDSTableRef tblRef) throws MDSException;

  /** One column of a table definition. */
  public static class MDSTCol {
    public String name;
    public short ordNo;
    public short seqNo;
    public int lenValue;
    public int options;
    public short lenRow;
    public int offRel;
    public int offArp;
    public short adtCat;
    public short mdsAdt;
    public short ntvAdt;
    public short nullRelId;
    public int mapByte;
    public byte mapBit;
    public short charSetId;
    public short collSetId;
    public String dataType;
    public short decP;
    public short decS;
    public String charSet;
    public String collSet;
    public short ntvRNum;

    public MDSTCol(MDSTable table, short ordNo) {
      this.ordNo = ordNo;
    }
  }
}
