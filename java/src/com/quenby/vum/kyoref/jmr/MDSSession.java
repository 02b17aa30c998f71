package com.quenby.vum.kyoref.jmr;

/** A session of a store instance, with its unit of work. */
public class MDSSession {
  public MDSInstance owner;
  public String ctnName;
  public short sesOrd;
  public int sesHdl;
  public String uri;
  public short cntUsedStm;
  public MDSStatement[] stmSet;
  public short cntUsedQry;
  public MDSQuery[] qrySet;
  public MDSDiagnostic mdsDiag;

  public MDSSession(MDSInstance owner, short sesOrd) {
    this.owner = owner;
    this.sesOrd = sesOrd;
  }

  /** Opens a session on the instance with an option string ("wqlmds:<container>;"): its token. */
  public native int open(int insToken, String options) throws MDSException;

  /**
   * Ends the session: first its statements and queries, then the store's
   * session. The token is dead afterwards, whatever the store answered.
   */
  public native void terminate(int sesToken) throws MDSException;
  public native void beginTxn(int sesToken, int flags) throws MDSException;
  public native void commitTxn(int sesToken, int flags) throws MDSException;
  public native void abortTxn(int sesToken, int flags) throws MDSException;
}
