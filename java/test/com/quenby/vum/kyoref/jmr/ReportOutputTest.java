package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.Test;

/** What the bridge prints on standard output, read from child JVMs. */
public class ReportOutputTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jmr.testing.ReportProbe";
  private static final Pattern REPORT =
      Pattern.compile("JMR Diagnostic\n.*?\nJMR End of Diagnostic Report\n", Pattern.DOTALL);

  private static JvmTestSupport.Child probe(String... args) throws Exception {
    JvmTestSupport.Child child = JvmTestSupport.runJvm(
        JvmTestSupport.classPath(JvmTestSupport.property("kyo.jmr.jar"),
            JvmTestSupport.property("kyo.jmr.tests.jar")),
        JvmTestSupport.property("kyo.jvmtest.libdir"), PROBE, args);
    assertEquals(child.output, 0, child.exitCode);
    return child;
  }

  @Test
  public void eightThreadsRaisingAtOncePrintEveryReportWhole() throws Exception {
    final int threads = 8;
    final int calls = 25;
    JvmTestSupport.Child child = probe("threads", String.valueOf(threads), String.valueOf(calls));
    assertTrue(child.output, child.output.contains("failures=0\n"));
    Matcher m = REPORT.matcher(child.output);
    String shape = null;
    int reports = 0;
    while (m.find()) {
      // The reports differ only in their time and texts; a line of another
      // report inside one would change its shape.
      String masked = DiagnosticTest.masked(m.group())
          .replaceAll("thread \\d+ call \\d+ x+", "<text>");
      if (shape == null) {
        shape = masked;
        assertTrue(shape, shape.contains("    MdsTxt: <text>\n"));
      }
      assertEquals(shape, masked);
      reports++;
    }
    assertEquals(threads * calls, reports);
    assertEquals(threads * calls, child.output.split("JMR Diagnostic\n", -1).length - 1);
  }

  @Test
  public void feJmrDiagHoldsWhatWasPrinted() throws Exception {
    JvmTestSupport.Child child = probe("printed");
    Matcher m = REPORT.matcher(child.output);
    assertTrue(child.output, m.find());
    String printed = m.group();
    int start = child.output.indexOf("---feJMRDiag---\n");
    int end = child.output.indexOf("---end---\n");
    assertTrue(child.output, start >= 0 && end > start);
    assertEquals(printed, child.output.substring(start + "---feJMRDiag---\n".length(), end));
    assertTrue(printed, printed.contains("    MdsTxt: caf\u00e9 \ud83d\ude00 not open\n"));
    assertTrue(child.output.contains("object\n"));
  }

  @Test
  public void aWarningsDiagnosticPrintsNoReport() throws Exception {
    JvmTestSupport.Child child = probe("warning");
    assertTrue(child.output, child.output.contains("result=2 wcode=3\n"));
    assertFalse(child.output, child.output.contains("JMR Diagnostic"));
  }
}
