package com.quenby.vum.kyoref.jnr.JVMTEST;

import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jnr.EDSDiagnostic;
import com.quenby.vum.kyoref.jnr.NDSAdaptor;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.NDSProcedure;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;

/**
 * The adaptor of the bridge linked into the C++ JVM tests (jnr_jvm_tests):
 * it loads no library, the test binds the bridge itself.
 */
public final class NDSAdaptorJVMTEST extends NDSAdaptor {
  public NDSAdaptorJVMTEST() {}

  @Override
  public native int abind(NDSAttachment attachment, int options) throws NDSException;

  @Override
  public native void aunbind(int attToken, int options) throws NDSException;

  @Override
  public native void ancopy(int qryToken, int nCommit, int stmToken, int mCommit, int options) throws NDSException;

  @Override
  public native void anreturn(int stmToken, int nCommit, int qryToken, int mCommit, int options) throws NDSException;

  @Override
  public native void antransfer(int qryToken, int sourceCommit, int stmToken, int targetCommit, int options) throws NDSException;

  @Override
  public native int cconnect(int attToken, NDSConnection connection, String connect, String userId, String password, String charSet, int options) throws NDSException;

  @Override
  public native void cdisconnect(int conToken, int options) throws NDSException;

  @Override
  public native void ctxncommit(int conToken, int options) throws NDSException;

  @Override
  public native void ctxnabort(int conToken, int options) throws NDSException;

  @Override
  public native boolean cchrverify(int conToken, String text, int options) throws NDSException;

  @Override
  public native EDSDiagnostic[] cgetedsdiag(int token, int kind, int options) throws NDSException;

  @Override
  public native int icexecute(int conToken, NDSCommand command, String text, int options) throws NDSException;

  @Override
  public native void icfree(int cmdToken, int options) throws NDSException;

  @Override
  public native int spprepare(int conToken, NDSProcedure procedure, int parmToken, String text, int options) throws NDSException;

  @Override
  public native void spcall(int prcToken, int options) throws NDSException;

  @Override
  public native void spfree(int prcToken, int options) throws NDSException;

  @Override
  public native int qrprepare(int conToken, NDSQuery query, int rowTableToken, int options) throws NDSException;

  @Override
  public native void qropen(int qryToken, int options) throws NDSException;

  @Override
  public native void qrclose(int qryToken, int options) throws NDSException;

  @Override
  public native void qrupdate(int qryToken, int options) throws NDSException;

  @Override
  public native void qrdelete(int qryToken, int options) throws NDSException;

  @Override
  public native MDSRTbl qrfetch(int qryToken, int options) throws NDSException;

  @Override
  public native void qrfree(int qryToken, int options) throws NDSException;

  @Override
  public native int stprepare(int conToken, NDSStatement statement, int rowTableToken, int options) throws NDSException;

  @Override
  public native void stexecute(int stmToken, int options) throws NDSException;

  @Override
  public native void stfree(int stmToken, int options) throws NDSException;
}
