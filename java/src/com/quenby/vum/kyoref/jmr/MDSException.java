package com.quenby.vum.kyoref.jmr;

/** A failure of the store, with its codes and message lines. */
public class MDSException extends Exception {
  private static final long serialVersionUID = 1L;

  public int mdsRCode;
  public int mdsWCode;
  public int mdsICode;
  public String mdsTxt;
  public String mdsWrn;
  public String ssmTxt;

  public MDSException(String message) {
    super(message);
  }
}
