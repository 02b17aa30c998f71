package com.quenby.vum.kyoref.jmr;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * A row table: the current row of a query or statement in {@code vBuf}, with
 * one column object per column and one LOB object per LOB column.
 */
public class MDSRTbl {
  public MDSInstance owner;
  public MDSRTblUsage iUsage;
  public MDSRParm iSParms;
  public MDSRParm iTParms;
  public MDSDiagnostic mdsDiag;
  public int ntvDsc;
  public int edsProp;
  public short type;
  public MDSTableRef tblRef;
  public short tId;
  public short rowLen;
  public short nullVecLen;
  public short vcolCnt;
  public MDSVCol[] vcolSet;
  public Object[] loblSet;
  public short cntNullCol;
  public short cntVaryCol;
  public short cntLobCol;
  public short cntLobEds;
  public short cntVirtCol;
  public short cntSpecCol;
  public short cntEvdCol;
  public short cntMueCol;
  public short cntPkdCol;
  public ByteBuffer vBuf;
  public boolean hasRow;
  public String charSet;
  public long qryRowLimit;
  public long stmRowLimit;

  public MDSRTbl(MDSInstance owner, short type, short lobCount, short colCount) {
    this.owner = owner;
    this.type = type;
    this.vcolCnt = colCount;
    this.vcolSet = new MDSVCol[colCount];
    this.loblSet = new Object[lobCount];
  }

  public native void adapt(int ownerToken, int rtblToken, MDSRTblUsage usage, int flags) throws MDSException;
  public native void remove(int rtblToken) throws MDSException;
  public native void reset(int rtblToken);
  public native void updateVColInt(int rtblToken, short column, int attribute, int value);
  public native void updateVColStr(int rtblToken, short column, int attribute, String name);
  public native byte[] returnByteArray(int rtblToken, short column);
  public native void replaceByteArray(int rtblToken, short column, byte[] bytes);
  public native String returnString(int rtblToken, short column) throws MDSException;
  public native void replaceString(int rtblToken, short column, String text) throws MDSException;
  public native byte[] returnBigDec(int rtblToken, MDSVCol col, short column) throws MDSException;
  public native void replaceBigDec(int rtblToken, MDSVCol col, short column, int precision, int scale, String digits) throws MDSException;
  public native void returnIntvlYY(int rtblToken, short column, int[] values) throws MDSException;
  public native void replaceIntvlYY(int rtblToken, short column, int[] values) throws MDSException;
  public native void returnIntvlDD(int rtblToken, short column, int[] values) throws MDSException;
  public native void replaceIntvlDD(int rtblToken, short column, int[] values) throws MDSException;
  public native void returnSqlDate(int rtblToken, short column, int[] values) throws MDSException;
  public native void replaceSqlDate(int rtblToken, short column, int[] values) throws MDSException;
  public native void returnSqlTime(int rtblToken, short column, int[] values) throws MDSException;
  public native void replaceSqlTime(int rtblToken, short column, int[] values) throws MDSException;
  public native void returnSqlTimestamp(int rtblToken, short column, int[] values) throws MDSException;
  public native void replaceSqlTimestamp(int rtblToken, short column, int[] values) throws MDSException;
  public native byte[] returnBigInt(int rtblToken, MDSVCol col, short column) throws MDSException;
  public native void replaceBigInt(int rtblToken, MDSVCol col, short column, int digitCount, String digits) throws MDSException;

  /** The message of {@link #row()} on a released row table. */
  public static final String RELEASED = "MDSRTbl released: the row buffer is gone";

  /**
   * The row image in {@link #vBuf}, read and written in the host's byte order,
   * as the store lays out row images.
   *
   * <p>The memory behind {@code vBuf} (and behind each LOB object's {@code
   * tBuf} and {@code uBuf}) is freed when the row table is released
   * ({@link #remove}, the release of its query or statement, the end of its
   * session or instance); the bridge sets those fields to null first, and
   * this method then throws {@link IllegalStateException}. A reference to
   * one of those buffers that the caller kept for itself cannot be revoked:
   * never keep one past the row table's release.
   */
  public ByteBuffer row() {
    ByteBuffer b = vBuf;
    if (b == null) {
      throw new IllegalStateException(RELEASED);
    }
    return b.order(ByteOrder.nativeOrder());
  }

  /** One column of a row table: where its value lies in the row image, and its type. */
  public static class MDSVCol {
    public String name;
    public short idxNo;
    public short seqNo;
    public int options;
    public short decP;
    public short decS;
    public short valLen;
    public int valOff;
    public short adtCat;
    public short mdsAdt;
    public short ntvAdt;
    public short ntvRNum;
    public int javaAdt;
    public int suppJavaAdt;
    public int propJavaAdt;
    public int typeJDBC;
    public int mapByte;
    public byte mapBit;
    public int[] encDtg;
    public String altName;

    public MDSVCol(MDSRTbl rowTable, short idxNo) {
      this.idxNo = idxNo;
    }
  }
}
