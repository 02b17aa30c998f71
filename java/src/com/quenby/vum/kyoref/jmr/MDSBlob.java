package com.quenby.vum.kyoref.jmr;

import java.nio.ByteBuffer;

/** A binary LOB column of a row table, moved in pieces through its channels. */
public class MDSBlob {
  /** Channel selectors: the read list and {@code tBuf}, the update list and {@code uBuf}. */
  public static final int READ_CHANNEL = 1;
  public static final int UPDATE_CHANNEL = 2;

  public MDSRTbl owner;
  public MDSDiagnostic mdsDiag;
  public int ntvDsc;
  public long length;
  public long updLength;
  public short colOrd;
  public short lobOrd;
  public int state;
  public int ustate;
  public int options;
  public ByteBuffer tBuf;
  public ByteBuffer uBuf;
  public MDSBlobReadChnl rChnl;
  public MDSBlobWriteChnl wChnl;
  public MDSBlobWriteChnl uChnl;

  public MDSBlob(MDSRTbl owner, ByteBuffer tBuf, ByteBuffer uBuf, int options, short lobOrd, short colOrd) {
    this.owner = owner;
    this.tBuf = tBuf;
    this.uBuf = uBuf;
    this.options = options;
    this.lobOrd = lobOrd;
    this.colOrd = colOrd;
    this.rChnl = new MDSBlobReadChnl(this, READ_CHANNEL, tBuf);
    this.wChnl = new MDSBlobWriteChnl(this, READ_CHANNEL, tBuf);
    this.uChnl = uBuf == null ? null : new MDSBlobWriteChnl(this, UPDATE_CHANNEL, uBuf);
  }
}
