package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.MODE_AFTER_PENDING;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.MODE_BUILD_FAILS;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.MODE_NORMAL;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_BUILD_ONLY;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_ILLEGAL_ARGUMENT;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_ILLEGAL_STATE;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_IO_EXCEPTION;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_OUT_OF_MEMORY;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.RAISE_PLAIN;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The raisers in a JVM: each one's exception class, message, cause and
 * fields, from records crafted byte for byte.
 */
public class RaiserTest {
  private static final String WRAPPER = "MDSException Generated refer to cause field";

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @After
  public void nothingHeld() {
    assertEquals(0, BridgeTestNatives.liveBlocks());
    assertEquals(0, BridgeTestNatives.globalRefs());
  }

  static byte[] utf8(String s) {
    return s.getBytes(StandardCharsets.UTF_8);
  }

  static String repeat(char c, int n) {
    return String.valueOf(c).repeat(n);
  }

  /** What a raiser threw; it must throw. */
  private static Throwable thrown(int raiser, int mode, int rc, int wc, int ic, byte[] mdsTxt,
      byte[] mdsWrn, byte[] intTxt, byte[] text1, byte[] text2) {
    try {
      BridgeTestNatives.raise(raiser, mode, rc, wc, ic, mdsTxt, mdsWrn, intTxt, text1, text2);
    } catch (Throwable t) {
      return t;
    }
    fail("raiser " + raiser + " threw nothing");
    return null;
  }

  private static Throwable thrown(int raiser, int rc, String mdsTxt) {
    return thrown(raiser, MODE_NORMAL, rc, 0, 0, utf8(mdsTxt), null, null, null, null);
  }

  private static MDSException built(int rc, byte[] mdsTxt, byte[] text1, byte[] text2) {
    return (MDSException) BridgeTestNatives.raise(RAISE_BUILD_ONLY, MODE_NORMAL, rc, 0, 0, mdsTxt,
        null, null, text1, text2);
  }

  @Test
  public void aRecordWithOneCharacterAndCode213GivesThatMessageAndOnlyItsCode() {
    Throwable t = thrown(RAISE_PLAIN, 213, "x");
    assertTrue(t instanceof MDSException);
    MDSException e = (MDSException) t;
    assertEquals("x", e.getMessage());
    assertEquals(213, e.mdsRCode);
    assertEquals(0, e.mdsWCode);
    assertEquals(0, e.mdsICode);
    assertEquals("x", e.mdsTxt);
    assertNull(e.mdsWrn);
    assertNull(e.ssmTxt);
    assertNull(e.getCause());
  }

  @Test
  public void eachWrapperCarriesTheMdsExceptionAsItsCause() {
    Object[][] cases = {
        {RAISE_ILLEGAL_ARGUMENT, IllegalArgumentException.class},
        {RAISE_ILLEGAL_STATE, IllegalStateException.class},
        {RAISE_OUT_OF_MEMORY, OutOfMemoryError.class},
        {RAISE_IO_EXCEPTION, IOException.class},
    };
    for (Object[] c : cases) {
      Throwable t = thrown((Integer) c[0], MODE_NORMAL, 1064, 480, -30993, utf8("lock conflict"),
          utf8("warned"), utf8("BDB said no"), null, null);
      assertSame(c[1], t.getClass());
      assertEquals(WRAPPER, t.getMessage());
      MDSException e = (MDSException) t.getCause();
      assertEquals("lock conflict BDB said no", e.getMessage());
      assertEquals(1064, e.mdsRCode);
      assertEquals(480, e.mdsWCode);
      assertEquals(-30993, e.mdsICode);
      assertEquals("lock conflict", e.mdsTxt);
      assertEquals("warned", e.mdsWrn);
      assertEquals("BDB said no", e.ssmTxt);
    }
  }

  @Test
  public void messagesKeep254BytesAndASecondTextOnlyWhole() {
    String t200 = repeat('b', 200);
    assertEquals(repeat('a', 254),
        built(30, utf8("m"), utf8(repeat('a', 300)), utf8("second")).getMessage());
    assertEquals(t200, built(30, utf8("m"), utf8(t200), utf8(repeat('c', 60))).getMessage());
    String joined = built(30, utf8("m"), utf8(t200), utf8(repeat('d', 52))).getMessage();
    assertEquals(253, joined.length());
    assertEquals(t200 + " " + repeat('d', 52), joined);
    assertEquals("Bad Input to Rctl_ThrowMds no Arg1 second",
        built(30, null, utf8(""), utf8("second")).getMessage());
  }

  @Test
  public void recordTextsOfUpTo94BytesStayWholeAnd95Keep93() {
    assertEquals(94, built(30, utf8(repeat('t', 94)), null, null).mdsTxt.length());
    MDSException e = built(30, utf8(repeat('t', 95)), null, null);
    assertEquals(repeat('t', 93), e.mdsTxt);
    assertEquals("the message is made before the texts are ended", 95, e.getMessage().length());
  }

  @Test
  public void aStoreTextCutInsideACharacterGivesAValidMessage() {
    byte[] euro = utf8("\u20ac");
    byte[] cut = {'a', 'b', euro[0], euro[1]};
    MDSException e = built(30, cut, null, null);
    assertEquals("ab", e.getMessage());
    assertEquals("ab", e.mdsTxt);
    // Characters beyond the first plane reach Java whole.
    String smile = "x\ud83d\ude00\u00e9";
    e = built(30, utf8(smile), null, null);
    assertEquals(smile, e.getMessage());
    assertEquals(smile, e.mdsTxt);
  }

  @Test
  public void aRaiseWhileAnotherExceptionIsPendingLeavesTheFirst() {
    int[] raisers = {RAISE_PLAIN, RAISE_ILLEGAL_ARGUMENT, RAISE_ILLEGAL_STATE, RAISE_OUT_OF_MEMORY,
        RAISE_IO_EXCEPTION};
    for (int raiser : raisers) {
      Throwable t = thrown(raiser, MODE_AFTER_PENDING, 300, 0, 0, utf8("second"), null, null, null,
          null);
      assertSame(IllegalStateException.class, t.getClass());
      assertEquals("first exception", t.getMessage());
      assertNull(t.getCause());
    }
  }

  @Test
  public void anUnbuildableMdsExceptionLeavesThePendingThrowableInItsPlace() {
    int[] wrappers = {RAISE_ILLEGAL_ARGUMENT, RAISE_ILLEGAL_STATE, RAISE_OUT_OF_MEMORY,
        RAISE_IO_EXCEPTION};
    for (int raiser : wrappers) {
      Throwable t = thrown(raiser, MODE_BUILD_FAILS, 300, 0, 0, utf8("m"), null, null, null, null);
      assertEquals(WRAPPER, t.getMessage());
      assertNotNull(t.getCause());
      assertSame(UnsupportedOperationException.class, t.getCause().getClass());
      assertEquals("build refused", t.getCause().getMessage());
    }
    Throwable plain = thrown(RAISE_PLAIN, MODE_BUILD_FAILS, 300, 0, 0, utf8("m"), null, null, null,
        null);
    assertSame(UnsupportedOperationException.class, plain.getClass());
    try {
      BridgeTestNatives.raise(RAISE_BUILD_ONLY, MODE_BUILD_FAILS, 300, 0, 0, utf8("m"), null, null,
          null, null);
      fail("the pending throwable stays pending");
    } catch (UnsupportedOperationException expected) {
      assertEquals("build refused", expected.getMessage());
    }
  }
}
