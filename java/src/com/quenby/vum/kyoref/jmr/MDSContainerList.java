package com.quenby.vum.kyoref.jmr;

import java.util.List;

/** One entry of a list of containers. */
public class MDSContainerList {
  public MDSInstance owner;
  public String name;
  public short cntTbl;

  public MDSContainerList(MDSInstance owner) {
    this.owner = owner;
  }

  public static native List getList(int insToken) throws MDSException;
}
