package com.quenby.vum.kyoref.jnr;

/**
 * The numbers the natives take and give: the resource kinds ({@code jnrId}),
 * the driver operations ({@code ndsOper}), the {@code KJNR} debug bits of
 * {@link NDSAttachment#dbgJnrJni} and the validity bits of
 * {@link EDSDiagnostic#validity}.
 */
public final class NDSConstants {
  private NDSConstants() {}

  // jnrId
  public static final int JNR_ATTACHMENT = 1;
  public static final int JNR_CONNECTION = 2;
  public static final int JNR_COMMAND = 3;
  public static final int JNR_PROCEDURE = 4;
  public static final int JNR_QUERY = 5;
  public static final int JNR_STATEMENT = 6;

  // ndsOper
  public static final int NATT_BIND = 1;
  public static final int NATT_UNBIND = 2;
  public static final int NATT_NDS_COPY = 3;
  public static final int NATT_NDS_RETURN = 4;
  public static final int NATT_NDS_TRANSFER = 5;
  public static final int NCON_CONNECT = 10;
  public static final int NCON_DISCONNECT = 11;
  public static final int NCON_GET_DIAG = 12;
  public static final int NCON_TXN_COMMIT = 13;
  public static final int NCON_TXN_ABORT = 14;
  public static final int NCON_CHR_VERIFY = 15;
  public static final int NCMD_EXECUTE = 31;
  public static final int NCMD_FREE = 32;
  public static final int NCMD_GET_DIAG = 33;
  public static final int NPRC_PREPARE = 40;
  public static final int NPRC_EXECUTE = 41;
  public static final int NPRC_FREE = 42;
  public static final int NPRC_GET_DIAG = 43;
  public static final int NSTM_PREPARE = 50;
  public static final int NSTM_EXECUTE = 51;
  public static final int NSTM_FREE = 52;
  public static final int NSTM_GET_DIAG = 53;
  public static final int NQRY_PREPARE = 60;
  public static final int NQRY_FREE = 61;
  public static final int NQRY_OPEN = 62;
  public static final int NQRY_CLOSE = 63;
  public static final int NQRY_FETCH = 64;
  public static final int NQRY_UPDATE = 65;
  public static final int NQRY_DELETE = 66;
  public static final int NQRY_GET_DIAG = 67;

  // KJNR option bits (NDRT is accepted and used by no native)
  public static final int KJNR_NATT = 0x1;
  public static final int KJNR_NCON = 0x2;
  public static final int KJNR_NCMD = 0x4;
  public static final int KJNR_NPRC = 0x8;
  public static final int KJNR_NQRY = 0x10;
  public static final int KJNR_NSTM = 0x20;
  public static final int KJNR_NDRT = 0x40;
  public static final int KJNR_NMOC = 0x80;
  public static final int KJNR_NMOR = 0x100;
  public static final int KJNR_NMOT = 0x200;

  // EDSDiagnostic.validity
  public static final int EDS_NTVERR = 0x1;
  public static final int EDS_OPSERR = 0x2;
  public static final int EDS_ANCERR = 0x4;
  public static final int EDS_PRSLINE = 0x8;
  public static final int EDS_ROWNUM = 0x10;
  public static final int EDS_COLNUM = 0x20;
  public static final int EDS_SQLSTATE = 0x40;
  public static final int EDS_MSGTEXT = 0x80;
  public static final int EDS_SUPTEXT = 0x100;
  public static final int EDS_APINAME = 0x200;
  public static final int EDS_PRCNAME = 0x400;
  public static final int EDS_REQSIZE = 0x800;
  public static final int EDS_ACTSIZE = 0x1000;
}
