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
  public int cumSrcTextLen;
  public int cumTarTextLen;

  public MDSRTblUsage(MDSRTbl baseRTbl) {
    this.baseRTbl = baseRTbl;
  }

  public native String acqText(int rtblToken, int kind);
}
