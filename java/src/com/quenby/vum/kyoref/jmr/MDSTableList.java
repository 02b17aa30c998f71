package com.quenby.vum.kyoref.jmr;

import java.util.List;

/** One entry of a list of tables. */
public class MDSTableList {
  public MDSInstance owner;
  public MDSTableRef tblRef;

  public MDSTableList(MDSInstance owner) {
    this.owner = owner;
  }

  public static native List getList(int insToken) throws MDSException;
}
