package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.Test;

/**
 * The bridges in child JVMs: the shipped SQL Server bridge beside its
 * driver, a class path that does not match the class table, and two builds
 * in one process with a third driver preloaded.
 */
public class DriverBridgeChildTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jnr.testing.AdaptorProbe";
  private static final String FAILURE_LINE =
      "JNR-JNI OnLoad Native Library Failure MDS_Spi_Bind LRet=80";

  private static String layerPath() {
    return JvmTestSupport.classPath(JvmTestSupport.property("kyo.jnr.jar"),
        JvmTestSupport.property("kyo.jmr.jar"), JvmTestSupport.property("kyo.jnr.tests.jar"));
  }

  private static void assertNoJniWarning(JvmTestSupport.Child child) {
    assertFalse(child.output, child.output.contains("WARNING in native method"));
    assertFalse(child.output, child.output.contains("FATAL ERROR in native method"));
  }

  @Test
  public void theShippedSqlServerBridgeRegisters26Natives() throws Exception {
    JvmTestSupport.Child child = JvmTestSupport.runJvm(layerPath(),
        JvmTestSupport.property("kyo.shipped.libdir"), PROBE, "RELMSS");
    assertNoJniWarning(child);
    assertEquals(child.output, 0, child.exitCode);
    assertTrue(child.output, child.lines().contains("RELMSS load: ok"));
    assertTrue(child.output, child.lines().contains("RELMSS natives: 26"));
  }

  /** The driver layer's classes unpacked, without the one named. */
  private static Path layerWithout(String className) throws Exception {
    Path dir = JvmTestSupport.tempDir("jnr-classes");
    try (JarFile jar = new JarFile(JvmTestSupport.property("kyo.jnr.jar"))) {
      Enumeration<JarEntry> entries = jar.entries();
      while (entries.hasMoreElements()) {
        JarEntry e = entries.nextElement();
        if (e.isDirectory() || !e.getName().endsWith(".class")
            || e.getName().equals(className + ".class")) {
          continue;
        }
        Path target = dir.resolve(e.getName());
        Files.createDirectories(target.getParent());
        try (InputStream in = jar.getInputStream(e)) {
          Files.copy(in, target);
        }
      }
    }
    return dir;
  }

  /** The child's lines from the failure line on. */
  private static List<String> fromFailureLine(JvmTestSupport.Child child) {
    List<String> lines = child.lines();
    int at = lines.indexOf(FAILURE_LINE);
    assertTrue(child.output, at >= 0);
    return new ArrayList<>(lines.subList(at, lines.size()));
  }

  @Test
  public void aMissingClassRefusesTheLoad() throws Exception {
    Path classes = layerWithout("com/quenby/vum/kyoref/jnr/EDSDiagnostic");
    JvmTestSupport.Child child = JvmTestSupport.runJvm(
        JvmTestSupport.classPath(classes.toString(), JvmTestSupport.property("kyo.jmr.jar"),
            JvmTestSupport.property("kyo.jnr.tests.jar")),
        JvmTestSupport.property("kyo.jvmtest.libdir"), PROBE, "RELZQF");
    assertNoJniWarning(child);
    assertEquals(child.output, List.of(FAILURE_LINE,
        "   MdsTxt=MDS_RET_SPIJSECBAD(80)  SPI JavaSection invalid or damaged (Cls=8)",
        "RELZQF load: java.lang.NoClassDefFoundError"), fromFailureLine(child));
  }

  @Test
  public void aMissingFieldRefusesTheLoad() throws Exception {
    JvmTestSupport.Child child = JvmTestSupport.runJvm(
        JvmTestSupport.classPath(JvmTestSupport.property("kyo.jnr.missingField.jar"),
            layerPath()),
        JvmTestSupport.property("kyo.jvmtest.libdir"), PROBE, "RELORA");
    assertNoJniWarning(child);
    assertEquals(child.output, List.of(FAILURE_LINE,
        "   MdsTxt=MDS_RET_SPIJSECBAD(80)  SPI JavaSection invalid or damaged (Cls=9 Ifi=18)",
        "RELORA load: java.lang.NoSuchFieldError"), fromFailureLine(child));
  }

  /**
   * Two builds in one process, the shipped SQL Server bridge and the
   * Morvane test bridge, with a third driver already in the global scope:
   * each bridge's import of its driver binds to its own driver.
   */
  @Test
  public void eachBridgeBindsToItsOwnDriver() throws Exception {
    String shipped = JvmTestSupport.property("kyo.shipped.libdir");
    String testDir = JvmTestSupport.property("kyo.jvmtest.libdir");
    Map<String, String> env = new HashMap<>();
    String preload = System.getenv("LD_PRELOAD");
    String third = testDir + "/libkyoc1403.so";
    env.put("LD_PRELOAD", preload == null || preload.isEmpty() ? third : preload + ":" + third);
    env.put("LD_DEBUG", "bindings");
    // The shipped folder comes first on the path, so each bridge is the
    // shipped build where one exists and the test build otherwise; either
    // way its imports must bind to the driver of its own folder.
    JvmTestSupport.Child child = JvmTestSupport.runJvm(env, layerPath(),
        JvmTestSupport.classPath(shipped, testDir), PROBE, "RELMSS", "RELZQF");
    assertTrue(child.output, child.lines().contains("RELMSS natives: 26"));
    assertTrue(child.output, child.lines().contains("RELZQF natives: 26"));
    String[][] want = {{"1503", "KYOC1503"}, {"1603", "KYOC1603"}};
    for (String[] w : want) {
      int bindings = 0;
      for (String dir : new String[] {shipped, testDir}) {
        for (String line : child.lines()) {
          if (!line.contains("binding file " + dir + "/libkyor" + w[0] + ".so")
              || !line.contains("`NDS_")) {
            continue;
          }
          ++bindings;
          assertTrue(line, line.contains("to " + dir + "/libkyoc" + w[0] + ".so "));
          assertTrue(line, line.contains("[" + w[1] + "]"));
        }
      }
      assertTrue("libkyor" + w[0] + ".so binds its driver's exports", bindings >= 1);
    }
  }
}
