package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.*;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.charset.StandardCharsets;
import java.util.function.Consumer;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * MDSRTbl.adapt and MDSRTblUsage.acqText on generated row tables of a real
 * store: the usage read into the prepare definition, the prepare, its
 * refusals with nothing prepared, and the bounds of the definition's
 * buffers.
 */
public class RowTableAdaptTest {
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final long SOURCE_DONE = 0x10000000L;
  private static final long TARGET_DONE = 0x20000000L;
  private static final int OPER_READ = 10;
  private static final int OPER_INSERT = 1;
  private static final String SELECTION = "ID > 5";

  private final StoreTestSupport stores = new StoreTestSupport();
  private MDSInstance ins;
  private int token;
  private MDSRTbl rt;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void generate() throws Exception {
    ins = instance(1);
    token = open(ins, createUri("prv", stores.location(), "opt=dsk;"));
    rt = ins.generate(token, RowTableTestSupport.every(ins, token), "UTF-8");
  }

  @After
  public void nothingHeld() throws Exception {
    BridgeTestNatives.clearFaults();
    ins.terminate(token);
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  private static int utf8(String s) {
    return s.getBytes(StandardCharsets.UTF_8).length;
  }

  /** An external source read with a selection text, its sum exact. */
  private MDSRTblUsage source() {
    MDSRTblUsage u = new MDSRTblUsage(rt);
    u.grpVal = 0x4 | 0x40;
    u.edsSrcOpr = OPER_READ;
    u.edsSrcSel = SELECTION;
    u.cumSrcTextLen = utf8(SELECTION) + 1;
    return u;
  }

  /** An external target insert with external names and two column aliases, the sums exact. */
  private MDSRTblUsage target() {
    MDSRTblUsage u = new MDSRTblUsage(rt);
    u.grpVal = 0x8 | 0x10000;
    u.edsTarOpr = OPER_INSERT;
    MDSRTblAlias a = new MDSRTblAlias(rt);
    a.cidName = "XSCHEMA";
    a.tblName = "XTABLE";
    a.nameSet = new String[rt.vcolSet.length];
    a.nameSet[1] = "XNAME";
    a.nameSet[5] = "XDATE";
    a.cumTextLen = utf8("XNAME") + 2 + utf8("XDATE") + 2;
    u.alias = a;
    return u;
  }

  private long[] state() {
    return rtblState(rt.ntvDsc);
  }

  private void assertRefused(Class<?> cls, String text, int flags, MDSRTblUsage u) {
    long[] before = state();
    Throwable e = thrown(() -> rt.adapt(0, rt.ntvDsc, u, flags));
    assertEquals(text, cls, e.getClass());
    assertEquals(text, e.getMessage());
    long[] after = state();
    assertEquals(text, before[RT_PREP_STATE], after[RT_PREP_STATE]);
    assertEquals(text, before[RT_FLAGS], after[RT_FLAGS]);
    assertEquals(text, before[RT_SOURCE_KIND], after[RT_SOURCE_KIND]);
    assertEquals(text, before[RT_TARGET_KIND], after[RT_TARGET_KIND]);
    assertEquals(text, 0, after[RT_USAGE_KEPT]);
  }

  @Test
  public void sourceThenTargetPrepareOnceEachWithTheStoresKindsAndTexts() throws Exception {
    long flags = state()[RT_FLAGS];
    assertEquals("EdsTar Verb null", new MDSRTblUsage(rt).acqText(rt.ntvDsc, 6));
    for (int kind : new int[] {0, 10, -1}) {
      assertEquals("Unknown Verb", new MDSRTblUsage(rt).acqText(rt.ntvDsc, kind));
    }

    MDSRTblUsage s = source();
    rt.adapt(0, rt.ntvDsc, s, SOURCE);
    long[] st = state();
    assertEquals(SOURCE_DONE, st[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    assertEquals(st[RT_SRC_OPER] & 0xFF, st[RT_SOURCE_KIND]);
    assertEquals(OPER_READ, st[RT_SOURCE_KIND]);
    assertEquals(0, st[RT_TARGET_KIND]);
    assertEquals(0x4 | 0x40 | SOURCE, s.grpVal);
    assertEquals(s.grpVal, st[RT_USAGE_FLAGS]);
    assertEquals(0, st[RT_USAGE_KEPT]);
    assertNull(rt.mdsDiag);
    String[] p = rtblPdef(rt.ntvDsc);
    assertEquals(SELECTION, p[0]);
    String select = s.acqText(rt.ntvDsc, 3);
    assertTrue(select, select.startsWith("select ") && select.contains("\"S\".\"EVERY\""));
    assertEquals("EdsTar Verb null", s.acqText(rt.ntvDsc, 6));

    // The source once more: refused, nothing changed.
    assertRefused(IllegalStateException.class, "JMR - RTBL is already prepared", SOURCE, source());
    assertRefused(IllegalStateException.class, "JMR - RTBL is already prepared", SOURCE | TARGET,
        target());

    MDSRTblUsage t = target();
    rt.adapt(0, rt.ntvDsc, t, TARGET);
    st = state();
    assertEquals(SOURCE_DONE | TARGET_DONE, st[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    assertEquals(st[RT_TAR_OPER] & 0xFF, st[RT_TARGET_KIND]);
    assertEquals(OPER_INSERT, st[RT_TARGET_KIND]);
    assertEquals(OPER_READ, st[RT_SOURCE_KIND]);
    // The usage bits this call read, with its flags.
    assertEquals(0x8 | 0x10000 | TARGET, t.grpVal);
    assertEquals(flags, st[RT_FLAGS]);

    // External names and column aliases, byte for byte, in the definition
    // and the row table; the generator's insert names them.
    p = rtblPdef(rt.ntvDsc);
    assertEquals("XSCHEMA", p[2]);
    assertEquals("XTABLE", p[3]);
    assertEquals("XSCHEMA", p[4]);
    assertEquals("XTABLE", p[5]);
    assertEquals(0x40 | 0x80 | 0x100, Integer.parseInt(p[10]) & (0x40 | 0x80 | 0x100));
    String[] aliases = rtblColumnAliases(rt.ntvDsc);
    assertEquals("XNAME", aliases[1]);
    assertEquals("XDATE", aliases[5]);
    assertEquals("=ID", aliases[0]);
    String insert = t.acqText(rt.ntvDsc, 6);
    assertTrue(insert, insert.toLowerCase().startsWith("insert into ")
        && insert.contains("XTABLE") && insert.contains("XNAME") && insert.contains("XDATE"));
    rt.remove(rt.ntvDsc);
  }

  @Test
  public void identityNamesAndBothSidesInOneCall() throws Exception {
    rtblSetIdentity(rt.ntvDsc, 0, 1, "NEXT VALUE FOR SEQ1");
    rtblSetIdentity(rt.ntvDsc, 1, 4, "ABC");
    MDSRTblUsage u = source();
    MDSRTblUsage t = target();
    u.grpVal |= t.grpVal;
    u.edsTarOpr = t.edsTarOpr;
    u.alias = t.alias;
    rt.adapt(0, rt.ntvDsc, u, SOURCE | TARGET);
    String[] p = rtblPdef(rt.ntvDsc);
    assertEquals("NEXT VALUE FOR SEQ1", p[6]);
    assertEquals("ABC", p[7]);
    assertNull(p[8]);
    assertEquals(0x200, Integer.parseInt(p[10]) & 0x200);
    // The identity names' room is the bridge's own: the sum plus length + 2 each.
    int need = utf8(SELECTION) + 1 + utf8("NEXT VALUE FOR SEQ1") + 2 + 3 + 2;
    assertEquals((need + 7) & ~7, Integer.parseInt(p[11]));
    assertEquals(SOURCE_DONE | TARGET_DONE, state()[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    rt.remove(rt.ntvDsc);
  }

  @Test
  public void theRowLimitsAreReadOnceAndKeptInTheDriversWord() throws Exception {
    long flags = state()[RT_FLAGS];
    rt.qryRowLimit = 5_000_000_000L;
    rt.stmRowLimit = 0;
    rt.adapt(0, rt.ntvDsc, source(), SOURCE);
    long[] s = state();
    assertEquals(0x200000, s[RT_DRV_FLAGS] & 0x600000);
    assertEquals(5_000_000_000L, s[RT_QRY_LIMIT]);
    assertEquals(0, s[RT_STM_LIMIT]);
    rt.qryRowLimit = 7;
    rt.stmRowLimit = 9;
    rt.adapt(0, rt.ntvDsc, target(), TARGET);
    s = state();
    assertEquals(0x600000, s[RT_DRV_FLAGS] & 0x600000);
    assertEquals(5_000_000_000L, s[RT_QRY_LIMIT]);
    assertEquals(9, s[RT_STM_LIMIT]);
    assertEquals(flags, s[RT_FLAGS]);
    rt.remove(rt.ntvDsc);
  }

  @Test
  public void refusalsBeforeAnythingIsPrepared() throws Exception {
    rt.qryRowLimit = 12;
    assertRefused(IllegalArgumentException.class, "JMR - RTBL-adapt Invalid Prepare options", 0,
        source());
    assertRefused(IllegalArgumentException.class, "JMR - RTBL-adapt Invalid Prepare options",
        0x04000000 | 0x1, source());
    // A generated row table is owned by none: owner 0 only.
    Throwable e = thrown(() -> rt.adapt(token, rt.ntvDsc, source(), SOURCE));
    assertEquals("JMR - RTBL not owned by Resource", e.getMessage());
    assertEquals(IllegalArgumentException.class, e.getClass());
    assertRefused(IllegalArgumentException.class, "JMR - JavaSec Invalid", SOURCE, null);
    MDSRTblUsage noAlias = target();
    noAlias.alias = null;
    assertRefused(IllegalArgumentException.class, "JMR - JavaSec Invalid", TARGET, noAlias);
    MDSRTblUsage noText = source();
    noText.edsSrcSel = null;
    assertRefused(IllegalArgumentException.class, "JMR - RUSE edsSrcSel is NULL", SOURCE, noText);
    MDSRTblUsage empty = source();
    empty.grpVal = 0x1 | 0x10;
    empty.mdsSrcSel = "";
    assertRefused(IllegalArgumentException.class, "JMR - RUSE mdsSrcSel length is invalid",
        SOURCE, empty);
    assertEquals(0, state()[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    assertEquals(0, state()[RT_DRV_FLAGS] & 0x600000);
    assertEquals(0, state()[RT_QRY_LIMIT]);
    // And then it prepares.
    rt.adapt(0, rt.ntvDsc, source(), SOURCE);
    assertEquals(12, state()[RT_QRY_LIMIT]);
    rt.remove(rt.ntvDsc);
  }

  @Test
  public void aQuerysRowTableIsAdaptedOnlyWithItsQuerysToken() throws Exception {
    assertEquals(0, craftChain(ins, 1));
    try {
      MDSRTbl q = new MDSRTbl(ins, (short) 1, (short) 0, (short) 0);
      rtblSetPrepState(chainToken(5), 0);
      for (int owner : new int[] {0, chainToken(2), chainToken(1)}) {
        Throwable e = thrown(() -> q.adapt(owner, chainToken(5), new MDSRTblUsage(q), SOURCE));
        assertEquals(e.getMessage(), IllegalArgumentException.class, e.getClass());
        assertEquals("JMR - RTBL not owned by Resource", e.getMessage());
      }
    } finally {
      assertEquals(0, endChain());
    }
  }

  /**
   * A prepare the store refuses leaves its diagnostic in mdsDiag and no half
   * prepared; the column aliases it was given point into the target buffer
   * until the store frees that buffer (the next target definition), and
   * then back at the names.
   */
  @Test
  public void aRefusedPrepareReportsAndTheStorePointsTheAliasesBack() throws Exception {
    MDSRTblUsage bad = target();
    bad.edsTarOpr = 99;
    Throwable e = thrown(() -> rt.adapt(0, rt.ntvDsc, bad, TARGET));
    assertTrue(e.getClass().getName(), e instanceof MDSException || e instanceof RuntimeException);
    assertTrue(rt.mdsDiag != null && rt.mdsDiag.mdsRCode >= 500 && rt.mdsDiag.mdsRCode <= 515);
    assertEquals(0, state()[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    assertEquals(0, state()[RT_TARGET_KIND]);
    assertEquals("XNAME", rtblColumnAliases(rt.ntvDsc)[1]);
    MDSRTblUsage plain = new MDSRTblUsage(rt);
    plain.grpVal = 0x8;
    plain.edsTarOpr = OPER_INSERT;
    plain.cumTarTextLen = 8;  // a new target buffer in place of the old
    rt.adapt(0, rt.ntvDsc, plain, TARGET);
    assertNull(rt.mdsDiag);
    assertEquals("=NAME", rtblColumnAliases(rt.ntvDsc)[1]);
    assertEquals("=D", rtblColumnAliases(rt.ntvDsc)[5]);
    assertEquals(OPER_INSERT, state()[RT_TARGET_KIND]);
    rt.remove(rt.ntvDsc);
  }

  /**
   * A prepare definition the store cannot allocate ends the adapt with the
   * step's OutOfMemoryError and the store's answer in mdsDiag; nothing is
   * half prepared, and the next adapt prepares.
   */
  @Test
  public void aPrepareDefinitionTheStoreCannotMakeLeavesItsAnswerInMdsDiag() throws Exception {
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 1);
    Throwable e = thrown(() -> rt.adapt(0, rt.ntvDsc, source(), SOURCE));
    long fired = BridgeTestNatives.storeFaultsFired(BridgeTestNatives.FAULT_ALLOC);
    BridgeTestNatives.clearFaults();
    assertEquals(1, fired);
    assertEquals(OutOfMemoryError.class, e.getClass());
    assertEquals("JMR - Fatal Error cannot acquire MDS_RRS_PDEF ", e.getMessage());
    assertNotNull("the store's answer", rt.mdsDiag);
    assertEquals(800, rt.mdsDiag.mdsRCode);
    assertEquals(0, state()[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    rt.adapt(0, rt.ntvDsc, source(), SOURCE);
    assertNull(rt.mdsDiag);
  }

  /** One text kind: what makes its usage, and the text its refusal throws. */
  private static final class Short {
    final String text;
    final int flags;
    final Consumer<MDSRTblUsage> shorten;

    Short(String text, int flags, Consumer<MDSRTblUsage> shorten) {
      this.text = text;
      this.flags = flags;
      this.shorten = shorten;
    }
  }

  /**
   * Each copy into the definition's buffers is bounded by what Java's sums
   * leave: one byte short, each kind is refused with its text, the
   * definition and the row table as they were, nothing prepared; negative
   * sums are refused before any buffer is asked for.
   */
  @Test
  public void textSumsTooSmallOrNegativeAreRefusedWithNothingWrittenPastTheBuffers()
      throws Exception {
    Short[] cases = {
        new Short("JMR - RUSE edsSrcSel length is invalid", SOURCE, u -> u.cumSrcTextLen -= 1),
        new Short("JMR - RUSE mdsSrcSel length is invalid", SOURCE, u -> {
          u.grpVal = 0x1 | 0x10;
          u.mdsSrcOpr = OPER_READ;
          u.mdsSrcSel = "ID = 123456789";
          u.cumSrcTextLen = utf8(u.mdsSrcSel);
        }),
        new Short("JMR - RUSE edsTarSel length is invalid", TARGET, u -> {
          u.grpVal = 0x8 | 0x80;
          u.alias = null;
          u.edsTarSel = "ID < 100";
          u.cumTarTextLen = utf8(u.edsTarSel);
        }),
        new Short("JMR - RUSE mdsTarSel length is invalid", TARGET, u -> {
          u.grpVal = 0x2 | 0x20;
          u.mdsTarOpr = OPER_INSERT;
          u.mdsTarSel = "ID < 7";
          u.cumTarTextLen = utf8(u.mdsTarSel);
        }),
        new Short("JMR - RALS nameSet invalid", TARGET, u -> u.alias.cumTextLen -= 1),
        new Short("JMR - RALS nameSet invalid", TARGET, u -> {
          u.alias.nameSet[7] = "X".repeat(129);
          u.alias.cumTextLen += 131;
        }),
        new Short("JMR - RALS tblName invalid", TARGET, u -> u.alias.tblName = "T".repeat(129)),
        new Short("JMR - RUSE cumSrcTextLen invalid", SOURCE, u -> u.cumSrcTextLen = -1),
        new Short("JMR - RUSE cumSrcTextLen invalid", TARGET, u -> u.cumTarTextLen = -8),
        new Short("JMR - RALS cumTextLen invalid", TARGET, u -> u.alias.cumTextLen = -100),
    };
    String[] namesBefore = rtblColumnAliases(rt.ntvDsc);
    for (Short c : cases) {
      MDSRTblUsage u = c.flags == SOURCE ? source() : target();
      c.shorten.accept(u);
      String[] pdefBefore = rtblPdef(rt.ntvDsc);
      assertRefused(IllegalArgumentException.class, c.text, c.flags, u);
      String[] pdefAfter = rtblPdef(rt.ntvDsc);
      if (pdefBefore != null && pdefAfter != null) {
        // Selections, names and flags as they were; a half's buffer may be new and empty.
        for (int i = 0; i <= 10; i++) {
          assertEquals(c.text + " field " + i, pdefBefore[i], pdefAfter[i]);
        }
      } else if (pdefAfter != null) {
        assertNull(c.text, pdefAfter[0]);
        assertNull(c.text, pdefAfter[1]);
        assertEquals(c.text, "0", pdefAfter[10]);
      }
      assertArrayEquals(c.text, namesBefore, rtblColumnAliases(rt.ntvDsc));
      assertEquals(c.text, 0, state()[RT_PREP_STATE] & (SOURCE_DONE | TARGET_DONE));
    }
    // The exact sums prepare.
    rt.adapt(0, rt.ntvDsc, source(), SOURCE);
    rt.adapt(0, rt.ntvDsc, target(), TARGET);
    assertNotEquals("=XNAME", rtblColumnAliases(rt.ntvDsc)[1]);
    rt.remove(rt.ntvDsc);
  }
}
