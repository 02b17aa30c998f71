package com.quenby.vum.kyoref.jmr;

import java.io.IOException;
import java.nio.ByteBuffer;

/** Writes a binary LOB piece by piece through {@code wBuf}. */
public class MDSBlobWriteChnl {
  public MDSBlob owner;
  public ByteBuffer wBuf;
  public int selChl;
  public boolean openChl;
  public boolean actvReq;

  public MDSBlobWriteChnl(MDSBlob owner, int selChl, ByteBuffer wBuf) {
    this.owner = owner;
    this.selChl = selChl;
    this.wBuf = wBuf;
  }

  public native int writeLob(MDSBlob lob, int lobToken, int length, int selChl) throws IOException;
  public native void setLob(MDSBlob lob, int lobToken, int selChl) throws IOException;
  public native void resetLob(MDSBlob lob, int lobToken, int selChl) throws IOException;
  public native void purgeLob(MDSBlob lob, int lobToken, int selChl) throws IOException;
}
