package com.quenby.vum.kyoref.jmr;

/**
 * A store instance: opened from its instance URI, it owns the store's sessions.
 * The static limits are written by the bridge when the library loads.
 */
public class MDSInstance {
  static {
    MDSLibrary.load();
  }

  // Written by the bridge when the library loads: the store's version and limits.
  public static short mdsVerId;
  public static short mdsRelId;
  public static short jmrVerId;
  public static short jmrRelId;
  public static short mdsMaxCtn;
  public static short mdsMaxCts;
  public static short mdsMaxOpenCtsPart;
  public static short mdsMaxCtsTbl;
  public static short mdsMaxSes;
  public static short mdsMaxStmtSes;
  public static short mdsMaxQuerySes;
  public static short mdsMaxLobSes;
  public static short mdsMaxTbl;
  public static short mdsMaxTblCol;
  public static short mdsMaxTblIdx;
  public static short mdsMaxTblIdxCol;
  public static short mdsMaxTblKeyCol;
  public static short mdsMinTblVer;
  public static short mdsMaxTblVer;
  public static short mdsMaxTblRowLen;
  public static short mdsMaxTblIdxRowLen;
  public static short mdsMaxDsTblCid;
  public static short mdsMaxDsTblName;
  public static short mdsMaxDsTblColName;
  public static short mdsMaxDsTblKeyName;
  public static short mdsMaxDsTblIdxName;
  public static short mdsMaxDsDTypeName;
  public static short mdsMaxDsCharSetName;
  public static short mdsMaxDsCollSeqName;
  public static short mdsMinDsDecP;
  public static short mdsMaxDsDecP;
  public static short mdsMaxDsOraP;
  public static short mdsMinDsDecS;
  public static short mdsMaxDsDecS;
  public static short mdsMinDsOraS;
  public static short mdsMaxDsOraS;
  public static short mdsMinCtnName;
  public static short mdsMaxCtnName;
  public static short mdsMinInsName;
  public static short mdsMaxInsName;
  public static short mdsMinOwnName;
  public static short mdsMaxOwnName;
  public static short mdsMinLocText;
  public static short mdsMaxLocText;
  public static short mdsMinEpcText;
  public static short mdsMaxEpcText;
  public static short mdsMaxUriText;
  public static short mdsMaxSesUriText;
  public static short mdsMinEdsProdVer;
  public static short mdsMaxEdsProdVer;

  public String ownerName;
  public String name;
  public int dbgJmrJni;
  public int ordLocSet;
  public String locName;
  public String dirName;
  public MDSDiagnostic mdsDiag;
  public String feJMRDiag;

  /**
   * Opens the store the instance URI names, in the slot of {@link #ordLocSet}
   * (1 to 8), and answers the instance's token. Flags: 0x1 copies the
   * store's instance and owner names into {@link #name} and
   * {@link #ownerName}; 0x08000000 takes the debug bits from
   * {@link #dbgJmrJni} instead of the environment.
   */
  public native int initialize(String uri, int flags) throws MDSException;

  /**
   * Ends the instance: first its sessions (with their statements and queries)
   * and its generated row tables, then the store's instance. The token is
   * dead afterwards, whatever the store answered.
   */
  public native void terminate(int insToken) throws MDSException;

  /** As {@link #terminate}, and the store's files are removed. */
  public native void discard(int insToken) throws MDSException;
  public native MDSRTbl generate(int insToken, MDSTableRef tblRef, String charSet) throws MDSException;
}
