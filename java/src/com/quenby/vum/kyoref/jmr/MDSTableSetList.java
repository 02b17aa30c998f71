package com.quenby.vum.kyoref.jmr;

import java.util.List;

/** One entry of a list of table sets. */
public class MDSTableSetList {
  public MDSInstance owner;
  public String ctnName;
  public MDSTableRef tblRef;
  public short dsVer;

  public MDSTableSetList(MDSInstance owner) {
    this.owner = owner;
  }

  public static native List getListTbl(int insToken, MDSTableRef tblRef) throws MDSException;
  public static native List getListCtn(int insToken, String ctnName) throws MDSException;
}
