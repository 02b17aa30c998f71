package com.quenby.vum.kyoref.jmr;

/** External names for a row table and its columns. */
public class MDSRTblAlias {
  public MDSRTbl baseRTbl;
  public String cidName;
  public String tblName;
  public short colCnt;
  public String[] nameSet;
  public int cumTextLen;

  public MDSRTblAlias(MDSRTbl baseRTbl) {
    this.baseRTbl = baseRTbl;
  }
}
