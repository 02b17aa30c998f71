package com.quenby.vum.kyoref.jmr;

import java.io.IOException;
import java.nio.ByteBuffer;

/** Writes a character LOB piece by piece through {@code wBuf}. */
public class MDSClobWriteChnl {
  public MDSClob owner;
  public ByteBuffer wBuf;
  public int selChl;
  public boolean openChl;
  public boolean actvReq;

  public MDSClobWriteChnl(MDSClob owner, int selChl, ByteBuffer wBuf) {
    this.owner = owner;
    this.selChl = selChl;
    this.wBuf = wBuf;
  }

  public native int writeLob(MDSClob lob, int lobToken, int length, int selChl) throws IOException;
  public native void setLob(MDSClob lob, int lobToken, int selChl) throws IOException;
  public native void resetLob(MDSClob lob, int lobToken, int selChl) throws IOException;
  public native void purgeLob(MDSClob lob, int lobToken, int selChl) throws IOException;
}
