package com.quenby.vum.kyoref.jmr;

/** Names one table: schema, name, version and data source. */
public class MDSTableRef {
  public MDSInstance owner;
  public String cidName;
  public String tblName;
  public short tblVer;
  public short tblDsCat;
  public short tblDsType;

  public MDSTableRef(MDSInstance owner) {
    this.owner = owner;
  }

  public MDSTableRef(MDSInstance owner, short tblDsCat, short tblDsType) {
    this.owner = owner;
    this.tblDsCat = tblDsCat;
    this.tblDsType = tblDsType;
  }
}
