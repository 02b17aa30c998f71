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

  /**
   * Creates the table {@code tblRef} names from this object: its columns
   * ({@link #colSet}), its primary key ({@link #tblKey}) and its indexes
   * (the first ones of {@link #tblIdx}), and writes the row layout the
   * store settled back into them. {@code packed} holds the column count
   * (bits 0-10), the page size in 4 KB units (bits 11-14; 1 to 8, else 16
   * KB; the store takes 4, 8, 16 and 32 KB only), whether the table has a
   * primary key (bit 15) and the index count (bits 16-20). With bit 24 set
   * the store only computes the layout: it is written back as for a real
   * create and the answer is the table id 32613, but no table is made, so a
   * describe of the reference finds nothing.
   *
   * @return the new table's id
   */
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
