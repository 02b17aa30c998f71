package com.quenby.vum.kyoref.jmr;

import java.nio.ByteBuffer;

/** A character LOB column of a row table, moved in pieces through its channels. */
public class MDSClob {
  /** Channel selectors: the read list and {@code tBuf}, the update list and {@code uBuf}. */
  public static final int READ_CHANNEL = 1;
  public static final int UPDATE_CHANNEL = 2;

  public MDSRTbl owner;
  public MDSDiagnostic mdsDiag;
  public int ntvDsc;
  public long length;
  public int charLength;
  public long updLength;
  public int updCharLength;
  public short colOrd;
  public short lobOrd;
  public int state;
  public int ustate;
  public int options;
  public ByteBuffer tBuf;
  public ByteBuffer uBuf;
  public MDSClobReadChnl rChnl;
  public MDSClobWriteChnl wChnl;
  public MDSClobWriteChnl uChnl;

  public MDSClob(MDSRTbl owner, ByteBuffer tBuf, ByteBuffer uBuf, int options, short lobOrd, short colOrd) {
    this.owner = owner;
    this.tBuf = tBuf;
    this.uBuf = uBuf;
    this.options = options;
    this.lobOrd = lobOrd;
    this.colOrd = colOrd;
    this.rChnl = new MDSClobReadChnl(this, READ_CHANNEL, tBuf);
    this.wChnl = new MDSClobWriteChnl(this, READ_CHANNEL, tBuf);
    this.uChnl = uBuf == null ? null : new MDSClobWriteChnl(this, UPDATE_CHANNEL, uBuf);
  }
}
