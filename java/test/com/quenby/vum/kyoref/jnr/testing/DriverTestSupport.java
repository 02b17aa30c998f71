package com.quenby.vum.kyoref.jnr.testing;

import com.quenby.vum.kyoref.jnr.NDSAdaptor;
import com.quenby.vum.kyoref.jnr.NDSCommand;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

/**
 * What the driver bridge's tests and probes share: a call's outcome as a
 * line, one command run and freed, and SQLite data sources in a folder of
 * the test's own.
 */
public final class DriverTestSupport {
  private DriverTestSupport() {}

  /** A call into the bridges. */
  public interface Call {
    void run() throws Exception;
  }

  /** "went through", or the exception's class and message. */
  public static String outcome(Call call) {
    try {
      call.run();
      return "went through";
    } catch (Exception e) {
      return e.getClass().getSimpleName() + ": " + e.getMessage();
    }
  }

  /** Runs `sql` as a command of its own on the connection: the rows it touched. */
  public static int command(NDSAdaptor eds, int con, NDSConnection c, String sql)
      throws NDSException {
    NDSCommand cmd = new NDSCommand(c, (short) 1);
    int token = eds.icexecute(con, cmd, sql, 0);
    int rows = cmd.rowResult;
    eds.icfree(token, 0);
    return rows;
  }

  /**
   * Data sources of SQLite's ODBC driver in `dir`, one database file each
   * (`name`.db), each waiting up to 10 s on a lock; the environment that
   * points unixODBC at them, with the generic driver profile.
   */
  public static Map<String, String> sqliteSources(Path dir, String... names) throws Exception {
    Files.writeString(dir.resolve("odbcinst.ini"),
        "[KyoSQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    StringBuilder ini = new StringBuilder();
    for (String name : names) {
      ini.append('[').append(name).append("]\nDriver=KyoSQLite3\nDatabase=")
          .append(dir.resolve(name + ".db")).append("\nTimeout=10000\n");
    }
    Files.writeString(dir.resolve("odbc.ini"), ini.toString());
    Map<String, String> env = new HashMap<>();
    env.put("ODBCSYSINI", dir.toString());
    env.put("ODBCINI", dir.resolve("odbc.ini").toString());
    env.put("KYO_ODBC_PROFILE", "generic");
    return env;
  }
}
