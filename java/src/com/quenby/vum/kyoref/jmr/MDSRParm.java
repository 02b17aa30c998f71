package com.quenby.vum.kyoref.jmr;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** A parameter row of a prepared row table: its elements and the image in {@code pBuf}. */
public class MDSRParm {
  public MDSRTbl baseRTbl;
  public MDSDiagnostic mdsDiag;
  public int ntvDsc;
  public short type;
  public int bufLen;
  public short nullVecLen;
  public short peleCnt;
  public MDSPEle[] peleSet;
  public short cntNullEle;
  public short cntVaryEle;
  public short cntSpecEle;
  public ByteBuffer pBuf;

  public MDSRParm(MDSRTbl baseRTbl, short type, short peleCnt) {
    this.baseRTbl = baseRTbl;
    this.type = type;
    this.peleCnt = peleCnt;
    this.peleSet = new MDSPEle[peleCnt];
  }

  public native void remove(int prmToken) throws MDSException;
  public native void reset(int prmToken);
  public native byte[] returnByteArray(int prmToken, short column);
  public native void replaceByteArray(int prmToken, short column, byte[] bytes);
  public native String returnString(int prmToken, short column) throws MDSException;
  public native void replaceString(int prmToken, short column, String text) throws MDSException;
  public native byte[] returnBigDec(int prmToken, MDSPEle col, short column) throws MDSException;
  public native void replaceBigDec(int prmToken, MDSPEle col, short column, int precision, int scale, String digits) throws MDSException;
  public native void returnIntvlYY(int prmToken, short column, int[] values) throws MDSException;
  public native void replaceIntvlYY(int prmToken, short column, int[] values) throws MDSException;
  public native void returnIntvlDD(int prmToken, short column, int[] values) throws MDSException;
  public native void replaceIntvlDD(int prmToken, short column, int[] values) throws MDSException;
  public native void returnSqlDate(int prmToken, short column, int[] values) throws MDSException;
  public native void replaceSqlDate(int prmToken, short column, int[] values) throws MDSException;
  public native void returnSqlTime(int prmToken, short column, int[] values) throws MDSException;
  public native void replaceSqlTime(int prmToken, short column, int[] values) throws MDSException;
  public native void returnSqlTimestamp(int prmToken, short column, int[] values) throws MDSException;
  public native void replaceSqlTimestamp(int prmToken, short column, int[] values) throws MDSException;
  public native byte[] returnBigInt(int prmToken, MDSPEle col, short column) throws MDSException;
  public native void replaceBigInt(int prmToken, MDSPEle col, short column, int digitCount, String digits) throws MDSException;

  /**
   * The parameter image in {@link #pBuf}, read and written in the host's byte
   * order, as the store lays out parameter images.
   */
  public ByteBuffer params() {
    return pBuf.order(ByteOrder.nativeOrder());
  }

  /** One element of a parameter row. */
  public static class MDSPEle {
    public String name;
    public short idxNo;
    public int options;
    public short decP;
    public short decS;
    public short valLen;
    public int valOff;
    public short adtCat;
    public short mdsAdt;
    public short ntvAdt;
    public int javaAdt;
    public int suppJavaAdt;
    public int propJavaAdt;
    public int typeJDBC;
    public int mapByte;
    public byte mapBit;
    public int[] encDtg;

    public MDSPEle(MDSRParm parameterRow, short idxNo) {
      this.idxNo = idxNo;
    }
  }
}
