package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.Test;

/**
 * A class path that does not match the class table makes the shipped bridge
 * refuse to load, with its failure lines, and leaves none of its natives
 * registered. Each case runs in a child JVM of its own.
 */
public class LoadFailureTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jmr.testing.LoadProbe";
  private static final String FAILURE_LINE =
      "JMR-JNI OnLoad Native Library Failure MDS_Spi_Bind LRet=80";

  /** The Java layer's classes unpacked, without the one named. */
  private static Path layerWithout(String className) throws IOException {
    Path dir = JvmTestSupport.tempDir("jmr-classes");
    try (JarFile jar = new JarFile(JvmTestSupport.property("kyo.jmr.jar"))) {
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

  private static JvmTestSupport.Child probe(String classPath) throws Exception {
    return JvmTestSupport.runJvm(classPath, JvmTestSupport.property("kyo.shipped.libdir"), PROBE);
  }

  /** The lines of the child's output from the failure line on. */
  private static List<String> fromFailureLine(JvmTestSupport.Child child) {
    List<String> lines = child.lines();
    int at = lines.indexOf(FAILURE_LINE);
    assertTrue(child.output, at >= 0);
    return new ArrayList<>(lines.subList(at, lines.size()));
  }

  private static void assertNoJniWarning(JvmTestSupport.Child child) {
    assertFalse(child.output, child.output.contains("WARNING in native method"));
    assertFalse(child.output, child.output.contains("FATAL ERROR in native method"));
  }

  @Test
  public void aMissingClassRefusesTheLibrary() throws Exception {
    Path classes = layerWithout("com/quenby/vum/kyoref/jmr/MDSRTblAlias");
    JvmTestSupport.Child child = probe(JvmTestSupport.classPath(classes.toString(),
        JvmTestSupport.property("kyo.jmr.tests.jar")));
    assertNoJniWarning(child);
    assertEquals(child.output, List.of(FAILURE_LINE,
        "   MdsTxt=MDS_RET_SPIJSECBAD(80)  SPI JavaSection invalid or damaged (Cls=32)",
        "load: java.lang.NoClassDefFoundError",
        "native: java.lang.UnsatisfiedLinkError"), fromFailureLine(child));
  }

  @Test
  public void aMissingFieldRefusesTheLibrary() throws Exception {
    JvmTestSupport.Child child = probe(JvmTestSupport.classPath(
        JvmTestSupport.property("kyo.jmr.missingField.jar"),
        JvmTestSupport.property("kyo.jmr.jar"), JvmTestSupport.property("kyo.jmr.tests.jar")));
    assertNoJniWarning(child);
    assertTrue(child.output,
        child.lines().contains("Bad Class=com/quenby/vum/kyoref/jmr/KYOAdt"));
    assertEquals(child.output, List.of(FAILURE_LINE,
        "   MdsTxt=MDS_RET_SPIJSECBAD(80)  SPI JavaSection invalid or damaged (Cls=37 Ifi=11)",
        "load: java.lang.NoSuchFieldError",
        "native: java.lang.UnsatisfiedLinkError"), fromFailureLine(child));
  }

  @Test
  public void theWholeLayerLoads() throws Exception {
    JvmTestSupport.Child child = probe(JvmTestSupport.classPath(
        JvmTestSupport.property("kyo.jmr.jar"), JvmTestSupport.property("kyo.jmr.tests.jar")));
    assertNoJniWarning(child);
    assertEquals(child.output, List.of("load: ok", "native: java.lang.IllegalArgumentException"),
        child.lines());
  }
}
