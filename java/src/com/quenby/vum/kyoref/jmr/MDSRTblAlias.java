package com.quenby.vum.kyoref.jmr;

/** External names for a row table and its columns. */
public class MDSRTblAlias {
  public MDSRTbl baseRTbl;
  public String cidName;
  public String tblName;
  public short colCnt;
  public String[] nameSet;
  /**
   * Bytes the column aliases of {@link #nameSet} take in the prepare
   * definition: each alias given, its modified UTF-8 length and two bytes
   * more (at most 128 bytes a name).
   */
  public int cumTextLen;

  public MDSRTblAlias(MDSRTbl baseRTbl) {
    this.baseRTbl = baseRTbl;
  }
}
