package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.column;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.math.RoundingMode;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The MDSRTbl column accessors on a generated row table: every value kind
 * written into the row and read back through the store's conversions, the
 * Java encodings, and each refusal, which leaves the row as it was.
 */
public class ColumnAccessorTest {
  private final StoreTestSupport stores = new StoreTestSupport();
  private Path loc;
  private MDSInstance ins;
  private int token;
  private MDSRTbl rt;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    loc = stores.location();
    ins = instance(1);
    token = open(ins, createUri("prv", loc, "opt=dsk;"));
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.clearFaults();
    if (rt != null) {
      rt.remove(rt.ntvDsc);
    }
    if (token != 0) {
      ins.terminate(token);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  // The columns of S.VALS: name, type, length, precision, scale, charset.
  private static final Object[][] VALS = {
      {"ID", "INTEGER", 4, 0, 0, null},
      {"P72", "PACKED DECIMAL", 0, 7, 2, null},
      {"P50", "PACKED DECIMAL", 0, 5, 0, null},
      {"P55", "PACKED DECIMAL", 0, 5, 5, null},
      {"Z94", "ZONED DECIMAL", 0, 9, 4, null},
      {"PN2", "PACKED DECIMAL", 0, 5, -2, null},
      {"BI", "BIGINT", 8, 19, 0, null},
      {"D", "DATE", 6, 0, 0, null},
      {"T", "TIME", 6, 0, 0, null},
      {"TS", "TIMESTAMP", 16, 0, 6, null},
      {"TZ", "TIMESTAMP WITH TIME ZONE", 13, 0, 6, null},
      {"IYM", "INTERVAL YEAR TO MONTH", 5, 4, 0, null},
      {"IDF", "INTERVAL DAY TO FRACTION", 11, 4, 6, null},
      {"C5", "CHAR", 5, 0, 0, "UTF-8"},
      {"V10", "VARCHAR", 10, 0, 0, "UTF-8"},
      {"NC5", "NCHAR", 5, 0, 0, null},
      {"NV10", "NVARCHAR", 10, 0, 0, null},
      {"BIN4", "BINARY", 4, 0, 0, null},
      {"VB8", "VARBINARY", 8, 0, 0, null},
      {"VL", "VARCHAR", 32000, 0, 0, "UTF-8"},
  };
  private static final short ID = 0, P72 = 1, P50 = 2, P55 = 3, Z94 = 4, PN2 = 5, BI = 6, D = 7,
      T = 8, TS = 9, TZ = 10, IYM = 11, IDF = 12, C5 = 13, V10 = 14, NC5 = 15, NV10 = 16,
      BIN4 = 17, VB8 = 18, VL = 19;

  private MDSRTbl vals(String charSet) throws MDSException {
    MDSTable t = new MDSTable(ins, (short) VALS.length);
    for (int i = 0; i < VALS.length; i++) {
      Object[] c = VALS[i];
      t.colSet[i] = column(t, i + 1, (String) c[0], (String) c[1], (Integer) c[2], 0,
          (Integer) c[3], (Integer) c[4], (String) c[5]);
    }
    t.tblKey = key(ins, "PK_VALS", 1);
    MDSTableRef r = ref(ins, "S", "VALS", 1);
    t.create(token, r, packed(VALS.length, 0, true, 0));
    rt = ins.generate(token, r, charSet);
    assertNotNull(rt);
    return rt;
  }

  // --- The Java side of the encodings --------------------------------------

  private void putDecimal(short col, BigDecimal v) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options = v.signum() < 0 ? c.options | 0x200 : c.options & ~0x200;
    BigInteger u = v.unscaledValue().abs();
    rt.replaceBigDec(rt.ntvDsc, c, col, v.precision(), v.scale(), u.toString());
  }

  private BigDecimal getDecimal(short col) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options &= ~0x200;
    byte[] m = rt.returnBigDec(rt.ntvDsc, c, col);
    BigInteger u = new BigInteger(1, m);
    if ((c.options & 0x200) != 0) {
      u = u.negate();
    }
    return new BigDecimal(u, c.decS);
  }

  private ByteBuffer row() {
    return rt.vBuf.duplicate().order(java.nio.ByteOrder.nativeOrder());
  }

  private byte[] valueBytes(short col) {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    byte[] b = new byte[c.valLen + ((c.options & 0x800) != 0 ? 2 : 0)];
    ByteBuffer r = row();
    r.position(c.valOff);
    r.get(b);
    return b;
  }

  private int prefix(short col) {
    return row().getShort(rt.vcolSet[col].valOff) & 0xFFFF;
  }

  // --- Decimals ----------------------------------------------------------------

  @Test
  public void decimalsComeBackTruncatedTowardZeroToTheColumnsScale() throws Exception {
    vals("UTF-8");
    short[] cols = {P72, P50, P55, Z94, PN2};
    String[] values = {"0", "1", "-1", "12345.67", "-12345.67", "0.005", "-0.001", "12.3456789",
        "99999.99", "0.999", "-0.5", "1E+2", "7"};
    for (short col : cols) {
      MDSRTbl.MDSVCol c = rt.vcolSet[col];
      for (String text : values) {
        BigDecimal v = new BigDecimal(text);
        BigDecimal expected = v.setScale(c.decS, RoundingMode.DOWN);
        String at = c.name + " (" + c.decP + "," + c.decS + ") " + text;
        if (expected.precision() - expected.scale() > c.decP - c.decS
            && expected.signum() != 0) {
          Throwable t = thrown(() -> putDecimal(col, v));
          assertTrue(at + ": " + t, t instanceof IllegalArgumentException);
          assertEquals(at, "JMR - Value has more integer digits than the column", t.getMessage());
          continue;
        }
        putDecimal(col, v);
        // Fraction digits that are not zero and do not fit leave a warning.
        if (expected.compareTo(v) != 0) {
          assertNotNull(at, rt.mdsDiag);
          assertEquals(at, 3, rt.mdsDiag.mdsWCode);
          assertEquals(at, 71, rt.mdsDiag.mdsOper);
        } else {
          assertNull(at, rt.mdsDiag);
        }
        assertEquals(at, 0, expected.compareTo(getDecimal(col)));
      }
    }
    // A sign bit left in the column's flag word does not outlive a read.
    int t = rt.ntvDsc;
    long options = BridgeTestNatives.rtblColumns(t)[P72 * 12 + 7];
    putDecimal(P72, new BigDecimal("1.5"));
    rt.updateVColInt(t, P72, 3, (int) options | 0x200);
    assertEquals(0, new BigDecimal("1.5").compareTo(getDecimal(P72)));
    assertEquals(options, BridgeTestNatives.rtblColumns(t)[P72 * 12 + 7]);
  }

  @Test
  public void aNullDigitStringIsRefusedAndTheValueStays() throws Exception {
    vals("UTF-8");
    int t = rt.ntvDsc;
    putDecimal(P72, new BigDecimal("123.45"));
    putBigInt(BI, new BigInteger("987654321"));
    Object[][] cases = {
        {"JMR - JAVA RTBL BigDec string LengthJMR - JavaSec Invalid",
            (StoreTestSupport.ThrowingRunnable) () -> rt.replaceBigDec(t, rt.vcolSet[P72], P72, 5, 2, null)},
        {"JMR - JAVA BigInt string LengthJMR - JavaSec Invalid",
            (StoreTestSupport.ThrowingRunnable) () -> rt.replaceBigInt(t, rt.vcolSet[BI], BI, 9, null)},
    };
    for (Object[] c : cases) {
      Throwable e = thrown((StoreTestSupport.ThrowingRunnable) c[1]);
      assertSame(IllegalArgumentException.class, e.getClass());
      assertEquals(c[0], e.getMessage());
    }
    assertEquals(0, new BigDecimal("123.45").compareTo(getDecimal(P72)));
    assertEquals(new BigInteger("987654321"), getBigInt(BI));
  }

  // --- Big integers ------------------------------------------------------------

  private void putBigInt(short col, BigInteger v) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options = v.signum() < 0 ? c.options | 0x200 : c.options & ~0x200;
    String digits = v.abs().toString();
    rt.replaceBigInt(rt.ntvDsc, c, col, digits.length(), digits);
  }

  private BigInteger getBigInt(short col) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    c.options &= ~0x200;
    BigInteger u = new BigInteger(1, rt.returnBigInt(rt.ntvDsc, c, col));
    return (c.options & 0x200) != 0 ? u.negate() : u;
  }

  @Test
  public void bigIntegersRoundTripSignedAcrossTheWholeRange() throws Exception {
    vals("UTF-8");
    BigInteger min = BigInteger.valueOf(Long.MIN_VALUE);
    BigInteger max = BigInteger.valueOf(Long.MAX_VALUE);
    for (BigInteger v : new BigInteger[] {min, BigInteger.ONE.negate(), BigInteger.ZERO, max,
        BigInteger.valueOf(12345)}) {
      putBigInt(BI, v);
      assertNull(rt.mdsDiag);
      assertEquals(v, getBigInt(BI));
      assertEquals(v.longValue(), row().getLong(rt.vcolSet[BI].valOff));
    }
    // -1: the magnitude bytes of the column's precision, all 0 but the last.
    putBigInt(BI, BigInteger.ONE.negate());
    MDSRTbl.MDSVCol c = rt.vcolSet[BI];
    c.options &= ~0x200;
    byte[] m = rt.returnBigInt(rt.ntvDsc, c, BI);
    assertTrue(m.length > 1);
    assertEquals(1, m[m.length - 1]);
    assertEquals(1, Arrays.stream(toInts(m)).filter(b -> b != 0).count());
    assertEquals(0x200, c.options & 0x200);
    // A positive value leaves a stale sign bit in place: the caller clears it.
    row().putLong(c.valOff, 1);
    assertEquals(BigInteger.ONE, new BigInteger(1, rt.returnBigInt(rt.ntvDsc, c, BI)));
    assertEquals(0x200, c.options & 0x200);

    // Out of range: the store refuses, nothing is stored.
    Throwable t = thrown(() -> putBigInt(BI, max.add(BigInteger.ONE)));
    assertTrue(String.valueOf(t), t instanceof MDSException);
    assertEquals(405, ((MDSException) t).mdsRCode);
    assertEquals(BigInteger.ONE, getBigInt(BI));
    t = thrown(() -> putBigInt(BI, min.subtract(BigInteger.ONE)));
    assertEquals(404, ((MDSException) t).mdsRCode);
    assertEquals(71, rt.mdsDiag.mdsOper);

    // An integer column other than BIGINT has no big-integer image.
    t = thrown(() -> rt.returnBigInt(rt.ntvDsc, rt.vcolSet[ID], ID));
    assertTrue(String.valueOf(t), t instanceof MDSException);
    assertEquals(403, ((MDSException) t).mdsRCode);
    assertNotNull(rt.mdsDiag);
    assertEquals(70, rt.mdsDiag.mdsOper);
    assertEquals(12, rt.mdsDiag.jmrId);
  }

  private static int[] toInts(byte[] b) {
    int[] out = new int[b.length];
    for (int i = 0; i < b.length; i++) {
      out[i] = b[i];
    }
    return out;
  }

  // --- Dates, times, timestamps, intervals -------------------------------------

  @Test
  public void datesTimesAndTimestampsKeepTheirJavaEncodings() throws Exception {
    vals("UTF-8");
    int date = 2024 << 16 | 2 << 8 | 29;
    int time = 13 << 16 | 45 << 8 | 30;
    int[] v = {date};
    rt.replaceSqlDate(rt.ntvDsc, D, v);
    int[] out = new int[1];
    rt.returnSqlDate(rt.ntvDsc, D, out);
    assertArrayEquals(v, out);
    v = new int[] {time};
    rt.replaceSqlTime(rt.ntvDsc, T, v);
    rt.returnSqlTime(rt.ntvDsc, T, out);
    assertArrayEquals(v, out);

    // Without a time zone element 3 is 0 whatever was given.
    int[] ts = {date, time, 123456000, 5 << 8 | 30};
    rt.replaceSqlTimestamp(rt.ntvDsc, TS, ts);
    int[] back = new int[4];
    rt.returnSqlTimestamp(rt.ntvDsc, TS, back);
    assertArrayEquals(new int[] {date, time, 123456000, 0}, back);
    rt.replaceSqlTimestamp(rt.ntvDsc, TZ, ts);
    rt.returnSqlTimestamp(rt.ntvDsc, TZ, back);
    assertArrayEquals(ts, back);
    assertNull(rt.mdsDiag);

    // A short array: the JVM's exception, the column as it was.
    byte[] before = valueBytes(TS);
    Throwable t = thrown(() -> rt.replaceSqlTimestamp(rt.ntvDsc, TS, new int[2]));
    assertTrue(String.valueOf(t), t instanceof ArrayIndexOutOfBoundsException);
    assertArrayEquals(before, valueBytes(TS));
  }

  @Test
  public void intervalsCarryTheirSignOnEveryElement() throws Exception {
    vals("UTF-8");
    MDSRTbl.MDSVCol ym = rt.vcolSet[IYM];
    MDSRTbl.MDSVCol df = rt.vcolSet[IDF];
    int ymTail = ym.decP << 16 | ym.decS;
    int dfTail = df.decP << 16 | df.decS;
    int[][][] yearMonth = {
        {{3, 4, 99}, {3, 4, ymTail}},
        {{-3, 4, 99}, {-3, -4, ymTail}},      // element 0 signs the whole interval
        {{0, -5, 0}, {0, -5, ymTail}},        // minus five months
        {{-3, -4, 0}, {-3, -4, ymTail}},
        {{0, 0, 0}, {0, 0, ymTail}},
    };
    int[] out3 = new int[3];
    for (int[][] c : yearMonth) {
      rt.replaceIntvlYY(rt.ntvDsc, IYM, c[0]);
      rt.returnIntvlYY(rt.ntvDsc, IYM, out3);
      assertArrayEquals(Arrays.toString(c[0]), c[1], out3);
    }
    int[][][] dayTime = {
        {{1, 2, 3, 4, 123456000, 0}, {1, 2, 3, 4, 123456000, dfTail}},
        {{0, -5, 0, 0, 0, 0}, {0, -5, 0, 0, 0, dfTail}},   // 0 days minus 5 hours
        {{-1, 2, 3, 4, 5000, 0}, {-1, -2, -3, -4, -5000, dfTail}},
        {{0, 0, 0, 0, -1000, 0}, {0, 0, 0, 0, -1000, dfTail}},
    };
    int[] out6 = new int[6];
    for (int[][] c : dayTime) {
      rt.replaceIntvlDD(rt.ntvDsc, IDF, c[0]);
      rt.returnIntvlDD(rt.ntvDsc, IDF, out6);
      assertArrayEquals(Arrays.toString(c[0]), c[1], out6);
    }
    // Other mixes of signs are refused before the row changes.
    byte[] before = valueBytes(IYM);
    for (int[] mixed : new int[][] {{3, -4, 0}, {-3, -4, 0, 0}}) {
      if (mixed.length == 4) {
        continue;
      }
      Throwable t = thrown(() -> rt.replaceIntvlYY(rt.ntvDsc, IYM, mixed));
      assertTrue(String.valueOf(t), t instanceof IllegalArgumentException);
      assertEquals("JMR - Interval elements of mixed signs", t.getMessage());
      assertArrayEquals(before, valueBytes(IYM));
    }
    Throwable t = thrown(() -> rt.replaceIntvlDD(rt.ntvDsc, IDF, new int[] {-1, 2, -3, 0, 0, 0}));
    assertEquals("JMR - Interval elements of mixed signs", t.getMessage());

    // A crossed pair: a year-month image for a day-time column.
    t = thrown(() -> rt.replaceIntvlYY(rt.ntvDsc, IDF, new int[] {1, 2, 0}));
    assertTrue(String.valueOf(t), t instanceof MDSException);
    assertEquals(403, ((MDSException) t).mdsRCode);
    assertEquals(73, rt.mdsDiag.mdsOper);
  }

  // --- Strings and byte arrays -----------------------------------------------------

  @Test
  public void stringsFillTheirColumnAndComeBack() throws Exception {
    vals("UTF-8");
    rt.replaceString(rt.ntvDsc, C5, "AB");
    assertArrayEquals("AB   ".getBytes(StandardCharsets.US_ASCII), valueBytes(C5));
    assertEquals("AB   ", rt.returnString(rt.ntvDsc, C5));
    rt.replaceString(rt.ntvDsc, V10, "AB");
    assertEquals(2, prefix(V10));
    byte[] v = valueBytes(V10);
    assertEquals('A', v[2]);
    assertEquals('B', v[3]);
    for (int i = 4; i < v.length; i++) {
      assertEquals(0, v[i]);
    }
    assertEquals("AB", rt.returnString(rt.ntvDsc, V10));
    // National: UTF-16 units in host order, blanks behind.
    rt.replaceString(rt.ntvDsc, NC5, "AB");
    byte[] n = valueBytes(NC5);
    assertEquals('A', n[0]);
    assertEquals(0, n[1]);
    assertEquals(' ', n[4]);
    assertEquals(0, n[5]);
    assertEquals("AB", rt.returnString(rt.ntvDsc, NC5).trim());
    rt.replaceString(rt.ntvDsc, NV10, "\u00e9x");
    assertEquals(4, prefix(NV10));
    assertEquals("\u00e9x", rt.returnString(rt.ntvDsc, NV10));
    // A null String leaves the fill and a prefix of 0.
    rt.replaceString(rt.ntvDsc, V10, null);
    assertEquals(0, prefix(V10));
    assertEquals("", rt.returnString(rt.ntvDsc, V10));
    assertNull(rt.mdsDiag);

    // Too long: refused, the row as it was.
    rt.replaceString(rt.ntvDsc, V10, "keep");
    byte[] before = valueBytes(V10);
    Throwable t = thrown(() -> rt.replaceString(rt.ntvDsc, V10, "12345678901"));
    assertTrue(String.valueOf(t), t instanceof IllegalArgumentException);
    assertEquals("JMR - Value too long for the column", t.getMessage());
    assertArrayEquals(before, valueBytes(V10));
    t = thrown(() -> rt.replaceString(rt.ntvDsc, C5, "\u00e9\u00e9\u00e9"));  // 6 bytes
    assertEquals("JMR - Value too long for the column", t.getMessage());

    // A prefix above the value length is never followed.
    row().putShort(rt.vcolSet[V10].valOff, (short) 11);
    t = thrown(() -> rt.returnString(rt.ntvDsc, V10));
    assertEquals("JMR - Varying length prefix above the value length", t.getMessage());
    t = thrown(() -> rt.returnByteArray(rt.ntvDsc, V10));
    assertEquals("JMR - Varying length prefix above the value length", t.getMessage());
  }

  /** Texts of n characters whose last one takes more than one byte. */
  private static String text(int n, String wide) {
    if (n == 0) {
      return "";
    }
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < n - 1; i++) {
      b.append((char) ('a' + i % 26));
    }
    return b.append(wide).toString();
  }

  @Test
  public void longValuesCrossWholeEachWay() throws Exception {
    for (String[] way : new String[][] {{"UTF-8", "\u00e9"}, {"ISO-8859-1", "\u00e9"},
        {"Shift_JIS", "\u65e5"}}) {
      vals(way[0]);
      for (int n : new int[] {0, 1, 4001, 4002, 4003, 16000, 32000}) {
        String s = text(n, way[1]);
        String at = way[0] + " " + n;
        if (s.getBytes(way[0]).length > 32000) {
          Throwable t = thrown(() -> rt.replaceString(rt.ntvDsc, VL, s));
          assertEquals(at, "JMR - Value too long for the column", t.getMessage());
          continue;
        }
        rt.replaceString(rt.ntvDsc, VL, s);
        assertEquals(at, s.getBytes(way[0]).length, prefix(VL));
        assertEquals(at, s, rt.returnString(rt.ntvDsc, VL));
      }
      // The character set's own bytes are stored.
      rt.replaceString(rt.ntvDsc, V10, way[1]);
      byte[] expected = way[1].getBytes(way[0]);
      assertArrayEquals(way[0], expected,
          Arrays.copyOfRange(valueBytes(V10), 2, 2 + expected.length));
      rt.remove(rt.ntvDsc);
      rt = null;
      ins.terminate(token);
      stores.removeLocations();
      loc = stores.location();
      token = open(ins, createUri("prv", loc, "opt=dsk;"));
    }
  }

  // UTF-8 values cross as the JVM's own charset reads and writes them,
  // whatever their bytes or units: NUL, characters of every length,
  // ill-formed bytes, unpaired surrogates.
  @Test
  public void utf8TextsReadAndWriteAsTheJvmsCharsetDoes() throws Exception {
    vals("UTF-8");
    int off = rt.vcolSet[V10].valOff;
    byte[][] stored = {
        {}, {'a', 'b', 'c'}, {'a', 0, 'b'}, {0},
        {(byte) 0xC3, (byte) 0xA9}, {(byte) 0xE6, (byte) 0x97, (byte) 0xA5},
        {(byte) 0xF0, (byte) 0x9F, (byte) 0x98, (byte) 0x80, 'x'},
        {'a', (byte) 0x80, 'z'}, {(byte) 0xE6, (byte) 0x97}, {(byte) 0xC0, (byte) 0x80},
        {(byte) 0xED, (byte) 0xA0, (byte) 0x80}, {(byte) 0xF5, 'a'}, {(byte) 0xFF},
    };
    for (byte[] b : stored) {
      row().putShort(off, (short) b.length);
      row().put(off + 2, b);
      assertEquals(Arrays.toString(b), new String(b, StandardCharsets.UTF_8),
          rt.returnString(rt.ntvDsc, V10));
      assertNull(rt.mdsDiag);
    }
    String[] texts = {"", "abc", "a\u0000b", "\u00e9t\u00e9", "\u65e5\u672c",
        "\ud83d\ude00!", "a\ud800b", "\udc00", "x\ud83d"};
    for (String text : texts) {
      byte[] expected = text.getBytes(StandardCharsets.UTF_8);
      rt.replaceString(rt.ntvDsc, V10, text);
      assertEquals(text, expected.length, prefix(V10));
      assertArrayEquals(text, expected,
          Arrays.copyOfRange(valueBytes(V10), 2, 2 + expected.length));
    }
  }

  @Test
  public void failedTextConversionsLeaveNoConverterOpen() throws Exception {
    vals("Shift_JIS");
    int off = rt.vcolSet[V10].valOff;
    row().putShort(off, (short) 3);
    row().put(off + 2, (byte) 'a').put(off + 3, (byte) 0x80).put(off + 4, (byte) 'z');
    for (int i = 0; i < 33; i++) {
      Throwable t = thrown(() -> rt.returnString(rt.ntvDsc, V10));
      assertTrue(String.valueOf(t), t instanceof MDSException);
      assertEquals(80, rt.mdsDiag.mdsOper);
    }
    rt.replaceString(rt.ntvDsc, V10, "\u65e5\u672c");
    assertEquals("\u65e5\u672c", rt.returnString(rt.ntvDsc, V10));
    assertNull(rt.mdsDiag);
  }

  @Test
  public void bigEndianNationalValuesAreStoredHighByteFirst() throws Exception {
    // The national values in the table's character set: ICU, 0x81 0x40 fill.
    vals("Shift_JIS");
    BridgeTestNatives.rtblSetDrvFlags(rt.ntvDsc, 0x200);
    rt.replaceString(rt.ntvDsc, NC5, "\u65e5");
    byte[] n = valueBytes(NC5);
    assertEquals((byte) 0x93, n[0]);
    assertEquals((byte) 0xFA, n[1]);
    assertEquals((byte) 0x81, n[2]);
    assertEquals((byte) 0x40, n[3]);
    assertTrue(rt.returnString(rt.ntvDsc, NC5).startsWith("\u65e5"));
  }

  @Test
  public void aSourceKeepingUtf16BigEndianGetsEachUnitHighByteFirst() throws Exception {
    // The KZ4 source (data source 1/2) keeps national values big-endian.
    MDSTable tb = new MDSTable(ins, (short) 2);
    tb.colSet[0] = column(tb, 1, "ID", "INTEGER", 4, 0, 0, 0, null);
    tb.colSet[1] = column(tb, 2, "G", "GRAPHIC", 4, 0, 0, 0, null);
    tb.tblKey = key(ins, "PK_KZG", 1);
    MDSTableRef r = ref(ins, "S", "KZG", 1, 1, 2);
    tb.create(token, r, packed(2, 0, true, 0));
    rt = ins.generate(token, r, "UTF-8");
    assertTrue((rt.edsProp & 0x80) != 0);
    short g = 1;
    rt.replaceString(rt.ntvDsc, g, "A\u65e5");
    byte[] v = valueBytes(g);
    assertArrayEquals(new byte[] {0, 'A', 0x65, (byte) 0xe5, 0, ' ', 0, ' '}, v);
    assertEquals("A\u65e5  ", rt.returnString(rt.ntvDsc, g));
    assertArrayEquals(v, valueBytes(g));  // the row keeps its bytes
  }

  @Test
  public void byteArraysCopyTheRawValue() throws Exception {
    vals("UTF-8");
    assertEquals(4, rt.returnByteArray(rt.ntvDsc, BIN4).length);
    assertEquals(0, rt.returnByteArray(rt.ntvDsc, VB8).length);
    rt.replaceByteArray(rt.ntvDsc, VB8, new byte[] {1, 2, 3});
    assertEquals(3, prefix(VB8));
    assertArrayEquals(new byte[] {1, 2, 3}, rt.returnByteArray(rt.ntvDsc, VB8));
    rt.replaceByteArray(rt.ntvDsc, BIN4, new byte[] {9, 8});
    assertArrayEquals(new byte[] {9, 8, 0, 0}, rt.returnByteArray(rt.ntvDsc, BIN4));
    // A value of the column's whole length fits.
    rt.replaceByteArray(rt.ntvDsc, VB8, new byte[] {1, 2, 3, 4, 5, 6, 7, 8});
    assertEquals(8, prefix(VB8));
    assertArrayEquals(new byte[] {1, 2, 3, 4, 5, 6, 7, 8}, rt.returnByteArray(rt.ntvDsc, VB8));
    rt.replaceByteArray(rt.ntvDsc, BIN4, new byte[] {4, 3, 2, 1});
    assertArrayEquals(new byte[] {4, 3, 2, 1}, rt.returnByteArray(rt.ntvDsc, BIN4));
    byte[] before = valueBytes(VB8);
    Throwable t = thrown(() -> rt.replaceByteArray(rt.ntvDsc, VB8, new byte[9]));
    assertTrue(String.valueOf(t), t instanceof IllegalArgumentException);
    assertEquals("JMR - Value too long for the column", t.getMessage());
    assertArrayEquals(before, valueBytes(VB8));
  }

  // --- Attributes and refusals -------------------------------------------------------

  @Test
  public void updateVColIntWritesTheFlagWordButNeverTheStoresBits() throws Exception {
    vals("UTF-8");
    int t = rt.ntvDsc;
    long options = BridgeTestNatives.rtblColumns(t)[V10 * 12 + 7];
    rt.updateVColInt(t, V10, 3, (int) options | 0x4 | 0x100);
    assertEquals(options | 0x104, BridgeTestNatives.rtblColumns(t)[V10 * 12 + 7]);
    rt.updateVColInt(t, V10, 3, (int) options);
    Throwable e = thrown(() -> rt.updateVColInt(t, V10, 90, 0));
    assertEquals("updateVColInt Unknown Attribute Type", e.getMessage());
    // Every bit the store owns, one at a time.
    for (int change : new int[] {0x1, 0x2, 0x20, 0x40, 0x80, 0x400, 0x800, 0x1000, 0x2000,
             0x4000, 0x8000, 0x100000, 0x800000, 0x1000000, 0x2000000, 0x4000000}) {
      e = thrown(() -> rt.updateVColInt(t, V10, 3, (int) options ^ change));
      assertTrue(String.valueOf(e), e instanceof IllegalArgumentException);
      assertEquals("JMR - Column options: a store-owned bit cannot change", e.getMessage());
      assertEquals(options, BridgeTestNatives.rtblColumns(t)[V10 * 12 + 7]);
    }
    // The same guard where the decimal natives take the Java options.
    MDSRTbl.MDSVCol c = rt.vcolSet[P72];
    c.options ^= 0x800;
    e = thrown(() -> rt.replaceBigDec(t, c, P72, 1, 0, "1"));
    assertEquals("JMR - Column options: a store-owned bit cannot change", e.getMessage());
  }

  @Test
  public void updateVColStrKeepsFourIdentityNames() throws Exception {
    vals("UTF-8");
    int t = rt.ntvDsc;
    rt.updateVColStr(t, C5, 90, null);  // no entry: nothing
    assertEquals("0", BridgeTestNatives.rtblIdentityNames(t)[4]);
    rt.updateVColStr(t, C5, 90, "SEQ_A");
    rt.updateVColStr(t, C5, 90, "SEQ_B");  // a second entry for the same column
    rt.updateVColStr(t, V10, 90, "SEQ_C");
    rt.updateVColStr(t, ID, 90, "SEQ_D");
    String[] names = BridgeTestNatives.rtblIdentityNames(t);
    assertEquals("14:5:SEQ_A", names[0]);
    assertEquals("14:5:SEQ_B", names[1]);
    assertEquals("4", names[4]);
    Throwable e = thrown(() -> rt.updateVColStr(t, BI, 90, "SEQ_E"));
    assertEquals("Identity Name Array FULL", e.getMessage());
    rt.updateVColStr(t, C5, 90, null);
    names = BridgeTestNatives.rtblIdentityNames(t);
    assertEquals("0:0:", names[0]);
    assertEquals("3", names[4]);
    char[] long129 = new char[129];
    Arrays.fill(long129, 'N');
    e = thrown(() -> rt.updateVColStr(t, BI, 90, new String(long129)));
    assertEquals("updateVColStr copy string", e.getMessage());
    e = thrown(() -> rt.updateVColStr(t, BI, 91, "X"));
    assertEquals("updateVColStr Unknown Attribute Type", e.getMessage());
  }

  @Test
  public void badIndexesAndPrecisionsAreRefusedBeforeAnythingIsRead() throws Exception {
    vals("UTF-8");
    int t = rt.ntvDsc;
    for (short bad : new short[] {(short) VALS.length, -1, Short.MAX_VALUE}) {
      Throwable e = thrown(() -> rt.returnString(t, bad));
      assertTrue(String.valueOf(e), e instanceof IllegalArgumentException);
      assertEquals("JMR - Column index outside the row table", e.getMessage());
      e = thrown(() -> rt.replaceSqlDate(t, bad, new int[1]));
      assertEquals("JMR - Column index outside the row table", e.getMessage());
      e = thrown(() -> rt.updateVColInt(t, bad, 3, 0));
      assertEquals("JMR - Column index outside the row table", e.getMessage());
    }
    MDSRTbl.MDSVCol c = rt.vcolSet[P72];
    Throwable e = thrown(() -> rt.replaceBigDec(t, c, P72, 243, 0, "1"));
    assertEquals("JMR - JAVA RTBL BigDec string Length", e.getMessage());
    e = thrown(() -> rt.replaceBigDec(t, c, P72, -1, 0, "1"));
    assertEquals("JMR - JAVA RTBL BigDec string Length", e.getMessage());
    char[] d243 = new char[243];
    Arrays.fill(d243, '1');
    e = thrown(() -> rt.replaceBigDec(t, c, P72, 5, 0, new String(d243)));
    assertEquals("JMR - JAVA RTBL BigDec string Length", e.getMessage());
    MDSRTbl.MDSVCol b = rt.vcolSet[BI];
    e = thrown(() -> rt.replaceBigInt(t, b, BI, 243, "1"));
    assertEquals("JMR - JAVA BigInt string Length", e.getMessage());
    // Without its column object the sign has nowhere to come from or go.
    e = thrown(() -> rt.replaceBigDec(t, null, P72, 1, 0, "1"));
    assertEquals("JMR - RTBL MDSVCol Options invalid", e.getMessage());
    e = thrown(() -> rt.replaceBigInt(t, null, BI, 1, "1"));
    assertEquals("JMR - MDSVCol Options invalid", e.getMessage());
    c.options |= 0x200;
    rt.replaceBigDec(t, c, P72, 1, 0, "1");  // minus one
    e = thrown(() -> rt.returnBigDec(t, null, P72));
    assertEquals("JMR - VCOL options PutJMR - JavaSec Invalid", e.getMessage());
    e = thrown(() -> rt.returnString(0x7FFF0000, C5));
    assertTrue(e.getMessage(), e.getMessage().startsWith("JMR - Illogic Invalid Token"));
  }
}
