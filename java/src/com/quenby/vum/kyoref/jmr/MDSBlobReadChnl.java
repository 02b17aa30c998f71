package com.quenby.vum.kyoref.jmr;

import java.io.IOException;
import java.nio.ByteBuffer;

/** Reads a binary LOB piece by piece through {@code rBuf}. */
public class MDSBlobReadChnl {
  public MDSBlob owner;
  public ByteBuffer rBuf;
  public int selChl;
  public boolean openChl;
  public boolean actvReq;
  public boolean atEod;

  public MDSBlobReadChnl(MDSBlob owner, int selChl, ByteBuffer rBuf) {
    this.owner = owner;
    this.selChl = selChl;
    this.rBuf = rBuf;
  }

  public native int readLob(MDSBlob lob, int lobToken, int selChl) throws IOException;
  public native void resetLob(MDSBlob lob, int lobToken, int selChl) throws IOException;
}
