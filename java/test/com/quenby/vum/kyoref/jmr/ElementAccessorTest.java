package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.column;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.*;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The MDSRParm accessors on the elements of a synthetic parameter definition
 * made from a row table's columns: each value kind written through an element
 * lands in the parameter buffer as the same value written through the column
 * lands in the row, and comes back; failures report with the parameter row's
 * record and class 13; refusals and a released row's natives.
 */
public class ElementAccessorTest {
  private final StoreTestSupport stores = new StoreTestSupport();
  private Path loc;
  private MDSInstance ins;
  private int token;
  private MDSRTbl rt;
  private MDSRParm p;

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
    if (token != 0) {
      ins.terminate(token);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  // The columns of S.ELEM: name, type, length, precision, scale, charset, options.
  private static final Object[][] ELEM = {
      {"ID", "INTEGER", 4, 0, 0, null, 0},
      {"P72", "PACKED DECIMAL", 0, 7, 2, null, 1},
      {"BI", "BIGINT", 8, 19, 0, null, 0},
      {"D", "DATE", 6, 0, 0, null, 1},
      {"T", "TIME", 6, 0, 0, null, 0},
      {"TS", "TIMESTAMP", 16, 0, 6, null, 0},
      {"TZ", "TIMESTAMP WITH TIME ZONE", 13, 0, 6, null, 1},
      {"IYM", "INTERVAL YEAR TO MONTH", 5, 4, 0, null, 0},
      {"IDF", "INTERVAL DAY TO FRACTION", 11, 4, 6, null, 1},
      {"C5", "CHAR", 5, 0, 0, "UTF-8", 0},
      {"V10", "VARCHAR", 10, 0, 0, "UTF-8", 1},
      {"NC5", "NCHAR", 5, 0, 0, null, 0},
      {"NV10", "NVARCHAR", 10, 0, 0, null, 1},
      {"BIN4", "BINARY", 4, 0, 0, null, 0},
      {"VB8", "VARBINARY", 8, 0, 0, null, 1},
  };
  private static final short ID = 0, P72 = 1, BI = 2, D = 3, T = 4, TS = 5, TZ = 6, IYM = 7,
      IDF = 8, C5 = 9, V10 = 10, NC5 = 11, NV10 = 12, BIN4 = 13, VB8 = 14;

  /** The row table of S.ELEM in `charSet` with a source parameter row of `shape`. */
  private void elements(String charSet, int shape) throws MDSException {
    MDSTable t = new MDSTable(ins, (short) ELEM.length);
    for (int i = 0; i < ELEM.length; i++) {
      Object[] c = ELEM[i];
      t.colSet[i] = column(t, i + 1, (String) c[0], (String) c[1], (Integer) c[2],
          (Integer) c[6], (Integer) c[3], (Integer) c[4], (String) c[5]);
    }
    t.tblKey = key(ins, "PK_ELEM", 1);
    MDSTableRef r = ref(ins, "S", "ELEM", 1);
    t.create(token, r, packed(ELEM.length, 0, true, 0));
    rt = ins.generate(token, r, charSet);
    assertNotNull(rt);
    rprmAttach(rt.ntvDsc, 1, shape);
    p = rt.iSParms;
    assertNotNull(p);
  }

  private static boolean varying(int options) {
    return (options & 0x800) != 0;
  }

  private byte[] columnBytes(short col) {
    MDSRTbl.MDSVCol c = rt.vcolSet[col];
    byte[] b = new byte[c.valLen + (varying(c.options) ? 2 : 0)];
    ByteBuffer r = rt.vBuf.duplicate();
    r.position(c.valOff);
    r.get(b);
    return b;
  }

  private byte[] elementBytes(short ele) {
    MDSRParm.MDSPEle e = p.peleSet[ele];
    byte[] b = new byte[e.valLen + (varying(e.options) ? 2 : 0)];
    ByteBuffer r = p.pBuf.duplicate();
    r.position(e.valOff);
    r.get(b);
    return b;
  }

  // --- Writing through both kinds of row -----------------------------------------

  /** One value written through the column and through the element, then read back. */
  private interface Write {
    void column(short i) throws Exception;

    void element(short i) throws Exception;
  }

  private interface Read {
    Object column(short i) throws Exception;

    Object element(short i) throws Exception;
  }

  private void same(String what, short i, Write w, Read r) throws Exception {
    w.column(i);
    w.element(i);
    assertNull(what, rt.mdsDiag);
    assertNull(what, p.mdsDiag);
    assertArrayEquals(what, columnBytes(i), elementBytes(i));
    Object fromColumn = r.column(i);
    Object fromElement = r.element(i);
    if (fromColumn instanceof int[]) {
      assertArrayEquals(what, (int[]) fromColumn, (int[]) fromElement);
    } else if (fromColumn instanceof byte[]) {
      assertArrayEquals(what, (byte[]) fromColumn, (byte[]) fromElement);
    } else {
      assertEquals(what, fromColumn, fromElement);
    }
  }

  private void dateTime(String what, short i, int[] value, int length, String kind)
      throws Exception {
    Method replace = MDSRParm.class.getMethod("replace" + kind, int.class, short.class,
        int[].class);
    Method ret = MDSRParm.class.getMethod("return" + kind, int.class, short.class, int[].class);
    Method replaceCol = MDSRTbl.class.getMethod("replace" + kind, int.class, short.class,
        int[].class);
    Method retCol = MDSRTbl.class.getMethod("return" + kind, int.class, short.class, int[].class);
    same(what, i, new Write() {
      public void column(short i) throws Exception {
        invoke(replaceCol, rt, rt.ntvDsc, i, value.clone());
      }

      public void element(short i) throws Exception {
        invoke(replace, p, p.ntvDsc, i, value.clone());
      }
    }, new Read() {
      public Object column(short i) throws Exception {
        int[] out = new int[length];
        invoke(retCol, rt, rt.ntvDsc, i, out);
        return out;
      }

      public Object element(short i) throws Exception {
        int[] out = new int[length];
        invoke(ret, p, p.ntvDsc, i, out);
        return out;
      }
    });
  }

  private static void invoke(Method m, Object self, Object... args) throws Exception {
    try {
      m.invoke(self, args);
    } catch (InvocationTargetException e) {
      throw (Exception) e.getCause();
    }
  }

  private BigDecimal elementDecimal(short i) throws MDSException {
    MDSRParm.MDSPEle e = p.peleSet[i];
    e.options &= ~0x200;
    BigInteger u = new BigInteger(1, p.returnBigDec(p.ntvDsc, e, i));
    return new BigDecimal((e.options & 0x200) != 0 ? u.negate() : u, e.decS);
  }

  private BigDecimal columnDecimal(short i) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[i];
    c.options &= ~0x200;
    BigInteger u = new BigInteger(1, rt.returnBigDec(rt.ntvDsc, c, i));
    return new BigDecimal((c.options & 0x200) != 0 ? u.negate() : u, c.decS);
  }

  private BigInteger elementBigInt(short i) throws MDSException {
    MDSRParm.MDSPEle e = p.peleSet[i];
    e.options &= ~0x200;
    BigInteger u = new BigInteger(1, p.returnBigInt(p.ntvDsc, e, i));
    return (e.options & 0x200) != 0 ? u.negate() : u;
  }

  private BigInteger columnBigInt(short i) throws MDSException {
    MDSRTbl.MDSVCol c = rt.vcolSet[i];
    c.options &= ~0x200;
    BigInteger u = new BigInteger(1, rt.returnBigInt(rt.ntvDsc, c, i));
    return (c.options & 0x200) != 0 ? u.negate() : u;
  }

  @Test
  public void everyKindOfElementTakesTheColumnsImageAndComesBack() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    assertEquals(ELEM.length, p.peleSet.length);

    for (String text : new String[] {"-12345.67", "0.05", "0"}) {
      BigDecimal v = new BigDecimal(text);
      String digits = v.unscaledValue().abs().toString();
      same("decimal " + text, P72, new Write() {
        public void column(short i) throws Exception {
          MDSRTbl.MDSVCol c = rt.vcolSet[i];
          c.options = v.signum() < 0 ? c.options | 0x200 : c.options & ~0x200;
          rt.replaceBigDec(rt.ntvDsc, c, i, v.precision(), v.scale(), digits);
        }

        public void element(short i) throws Exception {
          MDSRParm.MDSPEle e = p.peleSet[i];
          e.options = v.signum() < 0 ? e.options | 0x200 : e.options & ~0x200;
          p.replaceBigDec(p.ntvDsc, e, i, v.precision(), v.scale(), digits);
        }
      }, new Read() {
        public Object column(short i) throws Exception {
          return columnDecimal(i);
        }

        public Object element(short i) throws Exception {
          return elementDecimal(i);
        }
      });
      assertEquals(0, v.compareTo(elementDecimal(P72)));
    }
    for (BigInteger v : new BigInteger[] {BigInteger.valueOf(Long.MIN_VALUE),
        BigInteger.ONE.negate(), BigInteger.valueOf(Long.MAX_VALUE)}) {
      String digits = v.abs().toString();
      same("big integer " + v, BI, new Write() {
        public void column(short i) throws Exception {
          MDSRTbl.MDSVCol c = rt.vcolSet[i];
          c.options = v.signum() < 0 ? c.options | 0x200 : c.options & ~0x200;
          rt.replaceBigInt(rt.ntvDsc, c, i, digits.length(), digits);
        }

        public void element(short i) throws Exception {
          MDSRParm.MDSPEle e = p.peleSet[i];
          e.options = v.signum() < 0 ? e.options | 0x200 : e.options & ~0x200;
          p.replaceBigInt(p.ntvDsc, e, i, digits.length(), digits);
        }
      }, new Read() {
        public Object column(short i) throws Exception {
          return columnBigInt(i);
        }

        public Object element(short i) throws Exception {
          return elementBigInt(i);
        }
      });
      assertEquals(v, elementBigInt(BI));
      assertEquals(v.longValue(), p.params().getLong(p.peleSet[BI].valOff));
    }

    int date = 2024 << 16 | 2 << 8 | 29;
    int time = 13 << 16 | 45 << 8 | 30;
    dateTime("date", D, new int[] {date}, 1, "SqlDate");
    dateTime("time", T, new int[] {time}, 1, "SqlTime");
    dateTime("timestamp", TS, new int[] {date, time, 123456000, 0}, 4, "SqlTimestamp");
    dateTime("zoned timestamp", TZ, new int[] {date, time, 5000, 5 << 8 | 30}, 4,
        "SqlTimestamp");
    dateTime("year-month", IYM, new int[] {-3, -4, 0}, 3, "IntvlYY");
    dateTime("day-time", IDF, new int[] {1, 2, 3, 4, 123456000, 0}, 6, "IntvlDD");

    for (short i : new short[] {C5, V10, NC5, NV10}) {
      for (String s : new String[] {"AB", "\u00e9x", ""}) {
        same("string " + ELEM[i][0] + " " + s, i, new Write() {
          public void column(short i) throws Exception {
            rt.replaceString(rt.ntvDsc, i, s);
          }

          public void element(short i) throws Exception {
            p.replaceString(p.ntvDsc, i, s);
          }
        }, new Read() {
          public Object column(short i) throws Exception {
            return rt.returnString(rt.ntvDsc, i);
          }

          public Object element(short i) throws Exception {
            return p.returnString(p.ntvDsc, i);
          }
        });
      }
    }
    p.replaceString(p.ntvDsc, C5, "AB");
    assertEquals("AB   ", p.returnString(p.ntvDsc, C5));

    for (short i : new short[] {BIN4, VB8}) {
      byte[] v = {9, 8, 7};
      same("bytes " + ELEM[i][0], i, new Write() {
        public void column(short i) throws Exception {
          rt.replaceByteArray(rt.ntvDsc, i, v);
        }

        public void element(short i) throws Exception {
          p.replaceByteArray(p.ntvDsc, i, v);
        }
      }, new Read() {
        public Object column(short i) throws Exception {
          return rt.returnByteArray(rt.ntvDsc, i);
        }

        public Object element(short i) throws Exception {
          return p.returnByteArray(p.ntvDsc, i);
        }
      });
    }
  }

  /** The store is asked for mode 4 with the definition; digit texts end in zero bytes. */
  @Test
  public void theStoreSeesTheElementAsAParameterRowsElement() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    captureConversions(token, true);
    try {
      MDSRParm.MDSPEle e = p.peleSet[P72];
      p.replaceBigDec(p.ntvDsc, e, P72, 3, 2, "125");
      assertArrayEquals(new int[] {4, 1, 0}, lastConversion(p.ntvDsc, rt.ntvDsc));
      p.replaceBigInt(p.ntvDsc, p.peleSet[BI], BI, 2, "42");
      assertArrayEquals(new int[] {4, 1, 0}, lastConversion(p.ntvDsc, rt.ntvDsc));
      p.returnSqlDate(p.ntvDsc, D, new int[1]);
      assertArrayEquals(new int[] {4, 1, -1}, lastConversion(p.ntvDsc, rt.ntvDsc));
      // The column's: mode 1 with the row table, "0" characters.
      rt.replaceBigDec(rt.ntvDsc, rt.vcolSet[P72], P72, 3, 2, "125");
      assertArrayEquals(new int[] {1, 2, 1}, lastConversion(p.ntvDsc, rt.ntvDsc));
    } finally {
      captureConversions(token, false);
    }
  }

  /** A failure reports with the parameter row's record, in its mdsDiag, as class 13. */
  @Test
  public void aFailedConversionReportsAsTheParameterRow() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    Throwable t = thrown(() -> p.returnBigInt(p.ntvDsc, p.peleSet[ID], ID));
    assertTrue(String.valueOf(t), t instanceof MDSException);
    assertEquals(403, ((MDSException) t).mdsRCode);
    assertNotNull(p.mdsDiag);
    assertEquals(13, p.mdsDiag.jmrId);
    assertEquals(70, p.mdsDiag.mdsOper);
    assertEquals(ID, p.mdsDiag.vcolOrd);
    assertEquals(403, p.mdsDiag.mdsRCode);
    assertNull(rt.mdsDiag);
    // The next success clears it.
    p.replaceSqlDate(p.ntvDsc, D, new int[] {2024 << 16 | 1 << 8 | 1});
    assertNull(p.mdsDiag);
    // Out of range: the store refuses, nothing stored.
    MDSRParm.MDSPEle bi = p.peleSet[BI];
    bi.options &= ~0x200;
    String big = BigInteger.valueOf(Long.MAX_VALUE).add(BigInteger.ONE).toString();
    t = thrown(() -> p.replaceBigInt(p.ntvDsc, bi, BI, big.length(), big));
    assertEquals(405, ((MDSException) t).mdsRCode);
    assertEquals(71, p.mdsDiag.mdsOper);
    assertEquals(13, p.mdsDiag.jmrId);
  }

  /** A null digit String is no zero: refused, the element keeps its value. */
  @Test
  public void aNullDigitStringIsRefusedAndTheElementKeepsItsValue() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    p.replaceBigDec(p.ntvDsc, p.peleSet[P72], P72, 5, 2, "12345");
    p.replaceBigInt(p.ntvDsc, p.peleSet[BI], BI, 2, "42");
    Throwable t = thrown(() -> p.replaceBigDec(p.ntvDsc, p.peleSet[P72], P72, 5, 2, null));
    assertTrue(String.valueOf(t), t instanceof IllegalArgumentException);
    assertEquals("JMR - JAVA RPRM BigDec string LengthJMR - JavaSec Invalid", t.getMessage());
    t = thrown(() -> p.replaceBigInt(p.ntvDsc, p.peleSet[BI], BI, 2, null));
    assertTrue(String.valueOf(t), t instanceof IllegalArgumentException);
    assertEquals("JMR - JAVA BigInt string LengthJMR - JavaSec Invalid", t.getMessage());
    assertEquals(0, new BigDecimal("123.45").compareTo(elementDecimal(P72)));
    assertEquals(BigInteger.valueOf(42), elementBigInt(BI));
  }

  /** A text conversion that fails throws its record's texts; no diagnostic is made. */
  @Test
  public void aFailedTextConversionThrowsWithoutADiagnostic() throws Exception {
    elements("Shift_JIS", PARM_EVERY_COLUMN);
    int off = p.peleSet[V10].valOff;
    ByteBuffer b = p.params();
    b.putShort(off, (short) 3);
    b.put(off + 2, (byte) 'a').put(off + 3, (byte) 0x80).put(off + 4, (byte) 'z');
    for (int i = 0; i < 3; i++) {
      Throwable t = thrown(() -> p.returnString(p.ntvDsc, V10));
      assertEquals(String.valueOf(t), IllegalArgumentException.class, t.getClass());
      assertTrue(t.getMessage(), t.getMessage().length() > 0);
      assertNull(p.mdsDiag);
    }
    p.replaceString(p.ntvDsc, V10, "\u65e5\u672c");
    assertEquals("\u65e5\u672c", p.returnString(p.ntvDsc, V10));
  }

  /** Mend: an element longer than every column of its row table crosses ICU whole. */
  @Test
  public void anElementLongerThanTheRowTablesColumnsCrossesIcuWhole() throws Exception {
    elements("Shift_JIS", PARM_LONG_ELEMENT);
    short longest = (short) ELEM.length;
    MDSRParm.MDSPEle e = p.peleSet[longest];
    assertEquals("LONG", e.name);
    assertEquals(9000, e.valLen);
    String s = "\u65e5".repeat(4500);  // 9,000 bytes
    p.replaceString(p.ntvDsc, longest, s);
    assertEquals(s, p.returnString(p.ntvDsc, longest));
    assertNull(p.mdsDiag);
    String t = "x" + "\u65e5".repeat(4000);  // 8,001 bytes, blanks behind
    p.replaceString(p.ntvDsc, longest, t);
    assertEquals(t + " ".repeat(999), p.returnString(p.ntvDsc, longest));
  }

  @Test
  public void refusalsLeaveTheElementsAsTheyWere() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    p.replaceString(p.ntvDsc, V10, "keep");
    byte[] before = elementBytes(V10);
    Throwable t = thrown(() -> p.replaceString(p.ntvDsc, V10, "12345678901"));
    assertEquals("JMR - Value too long for the column", t.getMessage());
    assertArrayEquals(before, elementBytes(V10));
    for (short bad : new short[] {-1, (short) ELEM.length, Short.MAX_VALUE}) {
      t = thrown(() -> p.returnByteArray(p.ntvDsc, bad));
      assertEquals(IllegalArgumentException.class, t.getClass());
      assertEquals("JMR - Element index outside the parameter row", t.getMessage());
    }
    // A short array: the JVM's exception, the element as it was.
    before = elementBytes(TS);
    t = thrown(() -> p.replaceSqlTimestamp(p.ntvDsc, TS, new int[2]));
    assertTrue(String.valueOf(t), t instanceof ArrayIndexOutOfBoundsException);
    assertArrayEquals(before, elementBytes(TS));
    // A dead or foreign token; a block without its definition.
    for (int bad : new int[] {0, rt.ntvDsc}) {
      assertInvalidToken(thrown(() -> p.returnString(bad, C5)), "");
    }
    rprmDropDefinition(p.ntvDsc);
    t = thrown(() -> p.returnString(p.ntvDsc, C5));
    assertEquals(IllegalArgumentException.class, t.getClass());
    assertEquals("PELE NtvDsc is NULL", t.getMessage());
  }

  /** Mend: once its row table is released, every native of the parameter row refuses it. */
  @Test
  public void everyNativeOfAReleasedParameterRowRefusesItsToken() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    rt.remove(rt.ntvDsc);
    assertNull(p.pBuf);
    int called = 0;
    for (Method m : MDSRParm.class.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers())) {
        continue;
      }
      Class<?>[] types = m.getParameterTypes();
      Object[] args = new Object[types.length];
      args[0] = p.ntvDsc;
      for (int i = 1; i < types.length; i++) {
        args[i] = types[i] == short.class ? (Object) (short) 0
            : types[i] == int.class ? (Object) 0
            : types[i] == int[].class ? new int[6]
            : types[i] == byte[].class ? new byte[1]
            : types[i] == String.class ? "1"
            : new MDSRParm.MDSPEle(p, (short) 0);
      }
      try {
        m.invoke(p, args);
      } catch (InvocationTargetException e) {
        assertInvalidToken(e.getCause(), "");
        called++;
      }
    }
    assertEquals(20, called);
  }

  /** A parameter row is used by one thread with its row table: a second is refused. */
  @Test
  public void anElementAccessorHoldsTheRowTableToo() throws Exception {
    elements("UTF-8", PARM_EVERY_COLUMN);
    // The row table's own natives refuse while a native holds the table; the
    // element accessors enter it, so a held table refuses them too.
    assertTrue(rtblHold(rt.ntvDsc, true));
    try {
      Throwable t = thrown(() -> p.returnString(p.ntvDsc, C5));
      assertEquals(IllegalStateException.class, t.getClass());
      assertEquals("JMR - Illogic Block in use by another thread", t.getMessage());
    } finally {
      rtblHold(rt.ntvDsc, false);
    }
    assertEquals(5, p.returnString(p.ntvDsc, C5).length());
  }
}
