package com.quenby.vum.kyoref.jnr;

/** A failure of a driver operation, with the driver's codes and message lines. */
public class NDSException extends Exception {
  private static final long serialVersionUID = 1L;

  public int ndsRCode;
  public int ndsWCode;
  public int ndsICode;
  public String ndsTxt;
  public String ndsWrn;
  public String edsTxt;
  public int cntEDiag;

  public NDSException(String message) {
    super(message);
  }
}
