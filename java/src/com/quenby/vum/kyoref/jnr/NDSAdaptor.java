package com.quenby.vum.kyoref.jnr;

import com.quenby.vum.kyoref.jmr.MDSRTbl;

/**
 * One build of the driver bridge, as the other classes of this package see
 * it: the type of every {@code eds} field. Each build's own subclass
 * ({@code jnr.<CODE>.NDSAdaptor<CODE>}) declares the natives, loads its
 * library and has them registered into itself, so two builds never share a
 * class. The limits are written by the attachment's bind.
 */
public abstract class NDSAdaptor {
  public int refHdl;
  public short jnrVerId;
  public short jnrRelId;
  public short ndsVerId;
  public short ndsRelId;
  public short ndsMaxCon;
  public short ndsMaxCmdCon;
  public short ndsMaxPrcCon;
  public short ndsMaxQryCon;
  public short ndsMaxStmCon;
  public short ndsLenConStr;
  public short ndsH64ConStr;
  public short ndsLenConUsr;
  public short ndsH64ConUsr;
  public short ndsLenConPwd;
  public short ndsH64ConPwd;

  protected NDSAdaptor() {}

  // Every token argument but abind's is one made by the same build.
  public abstract int abind(NDSAttachment attachment, int options) throws NDSException;

  public abstract void aunbind(int attToken, int options) throws NDSException;

  public abstract void ancopy(int qryToken, int nCommit, int stmToken, int mCommit, int options) throws NDSException;

  public abstract void anreturn(int stmToken, int nCommit, int qryToken, int mCommit, int options) throws NDSException;

  public abstract void antransfer(int qryToken, int sourceCommit, int stmToken, int targetCommit, int options) throws NDSException;

  public abstract int cconnect(int attToken, NDSConnection connection, String connect, String charSet, String userId, String password, int options) throws NDSException;

  public abstract void cdisconnect(int conToken, int options) throws NDSException;

  public abstract void ctxncommit(int conToken, int options) throws NDSException;

  public abstract void ctxnabort(int conToken, int options) throws NDSException;

  public abstract boolean cchrverify(int conToken, String text, int options) throws NDSException;

  public abstract EDSDiagnostic[] cgetedsdiag(int conToken, int resToken, int kind) throws NDSException;

  public abstract int icexecute(int conToken, NDSCommand command, String text, int options) throws NDSException;

  public abstract void icfree(int cmdToken, int options) throws NDSException;

  public abstract int spprepare(int conToken, NDSProcedure procedure, int parmToken, String text, int options) throws NDSException;

  public abstract void spcall(int prcToken, int options) throws NDSException;

  public abstract void spfree(int prcToken, int options) throws NDSException;

  public abstract int qrprepare(int conToken, NDSQuery query, int rowTableToken, int options) throws NDSException;

  public abstract void qropen(int qryToken, int options) throws NDSException;

  public abstract void qrclose(int qryToken, int options) throws NDSException;

  public abstract void qrupdate(int qryToken, int options) throws NDSException;

  public abstract void qrdelete(int qryToken, int options) throws NDSException;

  public abstract MDSRTbl qrfetch(int qryToken, int options) throws NDSException;

  public abstract void qrfree(int qryToken, int options) throws NDSException;

  public abstract int stprepare(int conToken, NDSStatement statement, int rowTableToken, int options) throws NDSException;

  public abstract void stexecute(int stmToken, int options) throws NDSException;

  public abstract void stfree(int stmToken, int options) throws NDSException;
}
