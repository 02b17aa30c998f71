package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.*;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.ByteBuffer;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Parameter rows over synthetic parameter definitions (the store fills
 * none): the MDSRParm and its elements against the definition, pBuf over its
 * buffer, reset and remove, the release of the row table and of its query
 * with parameter rows open, ownership by type, refused definitions and the
 * acquire's failures, each leaving no block, token or global reference.
 */
public class ParameterRowTest {
  /** S.PARMS: every class of element but LOBs; key ID. */
  static final String[][] PARMS = {
      {"ID", "INTEGER", "0"}, {"NAME", "VARCHAR", "1"}, {"NNAME", "NVARCHAR", "1"},
      {"FIX", "CHAR", "0"}, {"NFIX", "NCHAR", "1"}, {"D", "DATE", "1"},
      {"TS", "TIMESTAMP", "0"}, {"IYM", "INTERVAL YEAR TO MONTH", "1"},
      {"IDF", "INTERVAL DAY TO FRACTION", "0"}, {"AMT", "PACKED DECIMAL", "1"},
  };
  private static final int P_TYPE = 0, P_BUFLEN = 1, P_NULLVEC = 2, P_COUNT = 3, P_HELD = 4,
      P_SIDE = 5, P_ADDRESS = 6, P_HEAD = 7;
  private static final int PARM_CLASS = 7;

  private final DataTestSupport d = new DataTestSupport();
  private MDSRTbl rt;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("PARMS", PARMS);
    rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
    assertNotNull(rt);
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.failJniOnce(0);
    d.close();
  }

  private MDSRParm attach(int type, int shape) {
    rprmAttach(rt.ntvDsc, type, shape);
    MDSRParm p = type == 2 ? rt.iTParms : rt.iSParms;
    assertNotNull(p);
    return p;
  }

  private MDSRTbl.MDSVCol column(String name) {
    for (MDSRTbl.MDSVCol v : rt.vcolSet) {
      if (v.name.equals(name)) {
        return v;
      }
    }
    throw new AssertionError("no column " + name);
  }

  @Test
  public void eachElementDescribesItsDefinitionRecordAndPBufIsItsBuffer() throws Exception {
    for (int type = 1; type <= 2; type++) {
      MDSRParm p = attach(type, PARM_EVERY_COLUMN);
      long[] s = rprmProbe(p.ntvDsc);
      assertSame(rt, p.baseRTbl);
      assertEquals(type, p.type);
      assertEquals(type, s[P_TYPE]);
      assertEquals(type, s[P_SIDE]);
      assertEquals(s[P_BUFLEN], p.bufLen);
      assertEquals(s[P_NULLVEC], p.nullVecLen);
      assertEquals(PARMS.length, s[P_COUNT]);
      assertEquals(PARMS.length, p.peleSet.length);
      assertEquals(6, p.cntNullEle);  // the columns of PARMS with option 1
      assertEquals(2, p.cntVaryEle);
      int special = 0;
      for (int i = 0; i < PARMS.length; i++) {
        special += (s[P_HEAD + i * 5 + 3] & 0x400) != 0 ? 1 : 0;
      }
      assertTrue(special > 0);
      assertEquals(special, p.cntSpecEle);
      assertNotEquals(0, p.ntvDsc);
      assertNull(p.mdsDiag);
      for (int i = 0; i < PARMS.length; i++) {
        MDSRParm.MDSPEle e = p.peleSet[i];
        MDSRTbl.MDSVCol v = column(PARMS[i][0]);
        String at = "element " + e.name;
        int b = P_HEAD + i * 5;
        assertEquals(at, PARMS[i][0], e.name);
        assertEquals(at, i, e.idxNo);
        assertEquals(at, s[b], e.valOff);
        assertEquals(at, (int) s[b + 3], e.options);
        assertEquals(at, (short) s[b + 4], e.valLen);
        assertEquals(at, s[b + 1] >= 0 ? s[b + 1] : 0, e.mapByte);
        assertEquals(at, (byte) s[b + 2], e.mapBit);
        assertEquals(at, v.options, e.options);
        assertEquals(at, v.decP, e.decP);
        assertEquals(at, v.decS, e.decS);
        assertEquals(at, v.valLen, e.valLen);
        assertEquals(at, v.adtCat, e.adtCat);
        assertEquals(at, v.mdsAdt, e.mdsAdt);
        assertEquals(at, v.ntvAdt, e.ntvAdt);
        KYOAdt t = RowTableTestSupport.type(PARMS[i][1]);
        assertEquals(at, t.javaAdt, e.javaAdt);
        assertEquals(at, t.suppJavaAdt, e.suppJavaAdt);
        assertEquals(at, t.properties, e.propJavaAdt);
        assertEquals(at, t.jdbcType, e.typeJDBC);
        // Dates, times and intervals as the column's; nothing for the others.
        assertArrayEquals(at, e.adtCat == 5 || e.adtCat == 6 ? v.encDtg : null, e.encDtg);
      }
      // The null bits lie in the null vector at the buffer's start.
      assertTrue(p.peleSet[1].mapByte < p.nullVecLen && p.peleSet[1].mapBit != 0);

      // pBuf is the definition's buffer, both ways; reset zeroes all of it.
      ByteBuffer buf = p.params();
      assertTrue(buf.isDirect());
      assertEquals(p.bufLen, buf.capacity());
      buf.put(p.peleSet[0].valOff, (byte) 0x5A);
      assertEquals(0x5A, rprmBufferByte(p.ntvDsc, p.peleSet[0].valOff));
      for (int i = 0; i < buf.capacity(); i++) {
        buf.put(i, (byte) 0xFF);
      }
      p.reset(p.ntvDsc);
      for (int i = 0; i < buf.capacity(); i++) {
        assertEquals("byte " + i, 0, rprmBufferByte(p.ntvDsc, i));
      }
      assertArrayEquals(s, rprmProbe(p.ntvDsc));
    }
    assertEquals(2, tokensInUse(PARM_CLASS));
  }

  @Test
  public void aDefinitionWithoutElementsHasAnEmptyPeleSetAndTheWholeBuffer() throws Exception {
    MDSRParm p = attach(1, PARM_NO_ELEMENT);
    assertEquals(0, p.peleSet.length);
    assertEquals(64, p.bufLen);
    assertEquals(64, p.pBuf.capacity());
  }

  @Test
  public void aDateElementOfAdt56HasOneEncDtgElement() throws Exception {
    MDSRParm p = attach(1, PARM_ADT56);
    for (MDSRParm.MDSPEle e : p.peleSet) {
      if (e.adtCat == 5) {
        assertEquals(e.name, 56, e.mdsAdt);
        assertArrayEquals(e.name, new int[] {0}, e.encDtg);
      }
    }
    // The timestamp column itself has four.
    assertEquals(4, column("TS").encDtg.length);
  }

  @Test
  public void resetAndRemoveRefuseWhatIsNoParameterRow() throws Exception {
    MDSRParm p = attach(1, PARM_EVERY_COLUMN);
    for (int bad : new int[] {0, 0x7FFFFFFF, rt.ntvDsc}) {
      assertInvalidToken(thrown(() -> p.reset(bad)), "");
      assertInvalidToken(thrown(() -> p.remove(bad)), "");
    }
    // A block without its definition: reset is refused, nothing changes.
    long[] before = rprmProbe(p.ntvDsc);
    rprmDropDefinition(p.ntvDsc);
    Throwable e = thrown(() -> p.reset(p.ntvDsc));
    assertEquals(IllegalStateException.class, e.getClass());
    assertEquals("pMdsRPrm is NULL", e.getMessage());
    assertEquals(0, rprmProbe(p.ntvDsc)[P_HELD]);
    assertEquals(before[P_SIDE], rprmProbe(p.ntvDsc)[P_SIDE]);
  }

  /** A type 3 row frees its definition; types 1 and 2 leave it to the store, which frees it once. */
  @Test
  public void onlyAnOwnedDefinitionGoesWithItsParameterRow() throws Exception {
    MDSRParm source = attach(1, PARM_EVERY_COLUMN);
    long sourceDef = rprmProbe(source.ntvDsc)[P_ADDRESS];
    assumeTrue("needs AddressSanitizer", freed(sourceDef) != -1);
    source.remove(source.ntvDsc);
    assertEquals(0, freed(sourceDef));
    assertArrayEquals(new int[] {0, 0}, java.util.Arrays.copyOf(rtblParameterSides(rt.ntvDsc), 2));
    rt.remove(rt.ntvDsc);
    assertEquals(1, freed(sourceDef));

    rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
    MDSRParm owned = attach(3, PARM_EVERY_COLUMN);
    assertEquals(3, owned.type);
    long ownedDef = rprmProbe(owned.ntvDsc)[P_ADDRESS];
    owned.remove(owned.ntvDsc);
    assertEquals(1, freed(ownedDef));
    assertEquals(0, rtblParameterSides(rt.ntvDsc)[0]);
    rt.remove(rt.ntvDsc);
  }

  /** Mend: remove takes the parameter row off its row table, which does not release it again. */
  @Test
  public void removeThenTheRowTablesRemoveReleasesEachBlockOnce() throws Exception {
    MDSRParm source = attach(1, PARM_EVERY_COLUMN);
    MDSRParm target = attach(2, PARM_EVERY_COLUMN);
    MDSRParm owned = attach(3, PARM_NO_ELEMENT);  // replaces the source side's block
    assertArrayEquals(new int[] {1, 1}, java.util.Arrays.copyOf(rtblParameterSides(rt.ntvDsc), 2));
    target.remove(target.ntvDsc);
    owned.remove(owned.ntvDsc);
    assertArrayEquals(new int[] {0, 0}, java.util.Arrays.copyOf(rtblParameterSides(rt.ntvDsc), 2));
    assertNull(target.pBuf);
    assertInvalidToken(thrown(() -> target.remove(target.ntvDsc)), "");
    // The source row's block, displaced by the owned one, is still live.
    assertEquals(1, tokensInUse(PARM_CLASS));
    source.remove(source.ntvDsc);
    assertEquals(0, tokensInUse(PARM_CLASS));
    rt.remove(rt.ntvDsc);
  }

  /** Mend: the release of the row table ends its parameter rows; pBuf goes first. */
  @Test
  public void relQryEndsTheParameterRowsOfItsRowTable() throws Exception {
    MDSQuery q = d.query(0);
    rprmAttach(q.qryRTbl.ntvDsc, 1, PARM_EVERY_COLUMN);
    rprmAttach(q.qryRTbl.ntvDsc, 2, PARM_NO_ELEMENT);
    MDSRParm source = q.qryRTbl.iSParms;
    MDSRParm target = q.qryRTbl.iTParms;
    assertEquals(2, tokensInUse(PARM_CLASS));
    q.relQry(q.qryDsc, 0);
    assertEquals(0, tokensInUse(PARM_CLASS));
    for (MDSRParm p : new MDSRParm[] {source, target}) {
      assertNull(p.pBuf);
      assertInvalidToken(thrown(() -> p.reset(p.ntvDsc)), "");
      assertInvalidToken(thrown(() -> p.remove(p.ntvDsc)), "");
    }
    // And the generated row table's remove, and the instance's end.
    MDSRParm generated = attach(1, PARM_EVERY_COLUMN);
    rt.remove(rt.ntvDsc);
    assertNull(generated.pBuf);
    assertInvalidToken(thrown(() -> generated.reset(generated.ntvDsc)), "");
    rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
    MDSRParm open = attach(2, PARM_EVERY_COLUMN);
    d.ins.terminate(d.insToken);
    d.ins = null;
    assertNull(open.pBuf);
    StoreTestSupport.assertNothingHeld();
  }

  /** A side whose definition is replaced keeps one parameter row: the old one ends. */
  @Test
  public void aReplacedDefinitionEndsTheSidesOldParameterRow() throws Exception {
    MDSRParm first = attach(1, PARM_EVERY_COLUMN);
    MDSRParm second = attach(1, PARM_NO_ELEMENT);
    assertNotEquals(first.ntvDsc, second.ntvDsc);
    assertNull(first.pBuf);
    assertInvalidToken(thrown(() -> first.reset(first.ntvDsc)), "");
    assertEquals(1, tokensInUse(PARM_CLASS));
    assertEquals(1, rprmProbe(second.ntvDsc)[P_SIDE]);
  }

  /** A pinned parameter row is ended by nobody: remove, the row table's remove. */
  @Test
  public void aPinnedParameterRowRefusesItsReleases() throws Exception {
    MDSRParm p = attach(1, PARM_EVERY_COLUMN);
    rprmPin(p.ntvDsc, 1);
    Throwable e = thrown(() -> p.remove(p.ntvDsc));
    assertEquals(IllegalStateException.class, e.getClass());
    assertEquals("JMR - Illogic Block held by a driver descriptor", e.getMessage());
    e = thrown(() -> rt.remove(rt.ntvDsc));
    assertEquals(IllegalStateException.class, e.getClass());
    assertNotNull(p.pBuf);
    rprmPin(p.ntvDsc, 0);
    p.remove(p.ntvDsc);
  }

  /** Mend: the row table's work areas hold an element longer than its own columns. */
  @Test
  public void theWorkAreasGrowToTheLongestElement() throws Exception {
    int[] before = rtblParameterSides(rt.ntvDsc);
    assertTrue(before[3] < 9000);
    attach(1, PARM_LONG_ELEMENT);
    int[] s = rtblParameterSides(rt.ntvDsc);
    assertTrue("text bytes " + s[2], s[2] >= 9000 + 4);
    assertTrue("UTF-16 units " + s[3], s[3] >= 9000 + 2);
    assertEquals(9000, rt.iSParms.peleSet[PARMS.length].valLen);
  }

  /** A new row that cannot be stored into iSParms or iTParms ends with that step's text. */
  @Test
  public void aRefusedStoreOfTheNewRowThrowsItsStepText() throws Exception {
    Object[][] sides = {{1, 2, "JMR - MDSRTbl iSParms Put"}, {2, 3, "JMR - MDSRTbl iTParms Put"}};
    for (Object[] side : sides) {
      BridgeTestNatives.failFieldWrites(16, (Integer) side[1], 10);
      Throwable e;
      try {
        e = thrown(() -> rprmAttach(rt.ntvDsc, (Integer) side[0], PARM_EVERY_COLUMN));
      } finally {
        BridgeTestNatives.failFieldWrites(-1, 0, 0);
      }
      assertEquals(IllegalArgumentException.class, e.getClass());
      assertEquals(side[2], e.getMessage());
      assertEquals(0, tokensInUse(PARM_CLASS));
    }
  }

  /** Refused before any element is built; the store still frees a type 1 or 2 definition. */
  @Test
  public void definitionsThatCannotBeBuiltAreRefused() throws Exception {
    long blocks = liveBlocks();
    long refs = globalRefs();
    int[] shapes = {PARM_FOREIGN_ID, PARM_TOO_MANY, PARM_NO_ARRAY, PARM_NO_BUFFER};
    for (int type = 1; type <= 3; type++) {
      for (int shape : shapes) {
        String at = "type " + type + " shape " + shape;
        int t = type;
        Throwable e = thrown(() -> rprmAttach(rt.ntvDsc, t, shape));
        assertEquals(at, IllegalArgumentException.class, e.getClass());
        assertTrue(at + ": " + e.getMessage(), e.getMessage().startsWith("JMR - RPRM "));
        assertNull(at, rt.iSParms);
        assertNull(at, rt.iTParms);
        assertEquals(at, blocks, liveBlocks());
        assertEquals(at, refs, globalRefs());
        assertEquals(at, 0, tokensInUse(PARM_CLASS));
        if (type < 3) {
          // Each side takes one definition: a new row table for the next.
          rt.remove(rt.ntvDsc);
          rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
        }
      }
    }
  }

  /** Each step of the acquire failing leaves the row table without that side's row. */
  @Test
  public void anAcquireFailingAtEachStepLeavesNothingBehind() throws Exception {
    long refs = globalRefs();
    Object[][] steps = {
        // {fault, step, exception class, text}
        {"block", 1, OutOfMemoryError.class, "JMR - Fatal Error cannot acquire NtvHdl"},
        {"work area", 2, OutOfMemoryError.class, "JMR - Fatal Error cannot acquire NtvHdl"},
        {"jni", 1, IllegalArgumentException.class, "JMR - RPRM acquire RPRM GlobalRef"},
        {"jni", 2, IllegalArgumentException.class, "JMR - JavaSec Invalid"},
        {"jni", 3, IllegalArgumentException.class, "JMR - JavaSec Invalid"},
    };
    for (Object[] step : steps) {
      String at = step[0] + " " + step[1];
      rt.remove(rt.ntvDsc);
      long blocks = liveBlocks();
      rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
      if (step[0].equals("jni")) {
        failJniOnce((Integer) step[1]);
      } else {
        armBlockFaults((Integer) step[1], 1);
      }
      Throwable e = thrown(() -> rprmAttach(rt.ntvDsc, 1, PARM_LONG_ELEMENT));
      BridgeTestNatives.clearFaults();
      failJniOnce(0);
      assertEquals(at, step[2], e.getClass());
      assertEquals(at, step[3], e.getMessage());
      assertNull(at, rt.iSParms);
      assertEquals(at, 0, rtblParameterSides(rt.ntvDsc)[0]);
      assertEquals(at, 0, tokensInUse(PARM_CLASS));
      assertEquals(at, refs, globalRefs());
      rt.remove(rt.ntvDsc);
      assertEquals(at, blocks, liveBlocks());
      rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
    }
  }
}
