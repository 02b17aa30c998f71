package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.Test;

/**
 * The shipped SQL Server bridge over PostgreSQL's ODBC driver and the test
 * server (ctest fixture nds_pg), in a child JVM under the JNI checks:
 * refused logins never use up the attachment's 16 sessions, a password
 * with non-ASCII characters reaches the server as UTF-8, and a command the
 * server refuses keeps its block for its diagnostics.
 */
public class DriverBridgePostgresTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jnr.testing.PostgresProbe";

  @Test
  public void loginsAndARefusedCommand() throws Exception {
    String port = Files.readString(Paths.get(JvmTestSupport.property("kyo.pgPortFile"))).trim();
    Path dir = JvmTestSupport.tempDir("jnr-pg");
    Files.writeString(dir.resolve("odbcinst.ini"),
        "[KyoPostgreSQLUnicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    Files.writeString(dir.resolve("odbc.ini"),
        "[pg]\nDriver=KyoPostgreSQLUnicode\nServername=127.0.0.1\nPort=" + port
            + "\nDatabase=postgres\nUseDeclareFetch=1\nFetch=1\n");
    Map<String, String> env = new HashMap<>();
    env.put("ODBCSYSINI", dir.toString());
    env.put("ODBCINI", dir.resolve("odbc.ini").toString());
    env.put("KYO_ODBC_PROFILE", "generic");
    JvmTestSupport.Child child = JvmTestSupport.runJvm(env, System.getProperty("java.class.path"),
        JvmTestSupport.property("kyo.shipped.libdir"), PROBE);
    assertFalse(child.output, child.output.contains("WARNING in native method"));
    assertEquals(child.output, 0, child.exitCode);
    List<String> lines = new ArrayList<>();
    for (String line : child.lines()) {
      if (line.startsWith("probe: ")) {
        lines.add(line.substring("probe: ".length()));
      }
    }
    assertEquals(child.output, List.of("wrong password refused 17 with message 17",
        "right password connects true",
        "syntax error NDSException kept true",
        "sqlState 42601",
        "freed refHdl 0",
        "done"), lines);
  }
}
