package com.quenby.vum.kyoref.jnr.testing;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.command;

import com.quenby.vum.kyoref.jnr.EDSDiagnostic;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;

/**
 * A child JVM's main, over the shipped SQL Server bridge and PostgreSQL's
 * ODBC driver (data source "pg", which the parent wrote): a login role in
 * the password group whose password holds "é" and a supplementary
 * character; 17 connects with a wrong password, each refused with the
 * server's message in the report, then the right one; a command the server
 * cannot parse, kept with its diagnostics until icfree. Prints one line
 * per observation, after "probe: " (the reports go to standard output too).
 */
public final class PostgresProbe {
  private PostgresProbe() {}

  private static final String PASSWORD = "p\u00e9\ud83d\ude00";

  public static void main(String[] args) throws Exception {
    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "pg");
    int att = eds.abind(attachment, 0);
    NDSConnection admin = new NDSConnection(attachment, (short) 1);
    // connect string, character set, user, password
    int con = eds.cconnect(att, admin, "DSN=pg", "UTF-8", "kyo_test", "x", 0);
    command(eds, con, admin, "drop role if exists jnr_pw_user");
    command(eds, con, admin,
        "create role jnr_pw_user login password '" + PASSWORD + "' in role kyo_pw");
    eds.ctxncommit(con, 0);

    int refused = 0;
    int withMessage = 0;
    for (int i = 0; i < 17; i++) {
      NDSConnection c = new NDSConnection(attachment, (short) 2);
      try {
        eds.cconnect(att, c, "DSN=pg", "UTF-8", "jnr_pw_user", "wrong", 0);
      } catch (Exception e) {
        // The natives declare no exception; the bridge raises NDSException.
        if (!(e instanceof NDSException)) {
          throw e;
        }
        ++refused;
        if (attachment.feJNRDiag.contains("password authentication failed")) {
          ++withMessage;
        }
      }
    }
    System.out.println("probe: wrong password refused " + refused + " with message " + withMessage);
    NDSConnection user = new NDSConnection(attachment, (short) 2);
    int userCon = eds.cconnect(att, user, "DSN=pg", "UTF-8", "jnr_pw_user", PASSWORD, 0);
    System.out.println("probe: right password connects " + (userCon != 0));
    eds.cdisconnect(userCon, 0);

    NDSCommand bad = new NDSCommand(admin, (short) 1);
    try {
      eds.icexecute(con, bad, "selec 1", 0);
      System.out.println("probe: syntax error accepted");
    } catch (Exception e) {
      System.out.println("probe: syntax error " + e.getClass().getSimpleName() + " kept " + (bad.refHdl != 0));
      EDSDiagnostic[] diags = eds.cgetedsdiag(con, bad.refHdl, 1);
      System.out.println("probe: sqlState " + diags[0].sqlState);
      eds.icfree(bad.refHdl, 0);
      System.out.println("probe: freed refHdl " + bad.refHdl);
    }
    command(eds, con, admin, "drop role jnr_pw_user");
    eds.ctxncommit(con, 0);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    System.out.println("probe: done");
  }
}
