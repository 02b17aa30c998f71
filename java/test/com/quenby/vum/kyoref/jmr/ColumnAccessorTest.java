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
  }
}
