package com.quenby.vum.kyoref.jmr;

/** How a row table is to be prepared: the operators and selections of its sides. */
public class MDSRTblUsage {
  public MDSRTbl baseRTbl;
  public MDSRTblAlias alias;
  public int mdsSrcOpr;
  public String mdsSrcSel;
  public int mdsTarOpr;
  public String mdsTarSel;
  public int edsSrcOpr;
  public String edsSrcSel;
  public int edsTarOpr;
  public String edsTarSel;
  public int grpVal;
  /**
   * Bytes the source texts take in the prepare definition: each selection
   * text given, its modified UTF-8 length and one byte more. adapt refuses a
   * negative sum, and a text that does not fit in what the sum leaves.
   */
  public int cumSrcTextLen;
  /** The same for the target selection texts. */
  public int cumTarTextLen;

  public MDSRTblUsage(MDSRTbl baseRTbl) {
    this.baseRTbl = baseRTbl;
  }

  public native String acqText(int rtblToken, int kind);
}
