package com.quenby.vum.kyoref.jmr;

import java.io.IOException;
import java.nio.ByteBuffer;

/** Reads a character LOB piece by piece through {@code rBuf}. */
public class MDSClobReadChnl {
  public MDSClob owner;
  public ByteBuffer rBuf;
  public int selChl;
  public boolean openChl;
  public boolean actvReq;
  public boolean atEod;

  public MDSClobReadChnl(MDSClob owner, int selChl, ByteBuffer rBuf) {
    this.owner = owner;
    this.selChl = selChl;
    this.rBuf = rBuf;
  }

  public native int readLob(MDSClob lob, int lobToken, int selChl) throws IOException;
  public native void resetLob(MDSClob lob, int lobToken, int selChl) throws IOException;
}
