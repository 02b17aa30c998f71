package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ITEMS_PACKED;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.column;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.index;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.items;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.PROBE_SESSION;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.openUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.util.List;
import java.util.function.Supplier;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The administration natives at their edges: the packed int, the table
 * reference's bytes and the numbers it refuses, describes that find
 * nothing, arrays and counts out of line, null arguments, and store answers
 * reached for real (lock conflicts past the retry, allocation failures, an
 * open session), each with its exception class and diagnostic.
 */
public class AdminEdgeCasesTest {
  private static final String JAVASEC = "JMR - JavaSec Invalid";

  private final StoreTestSupport stores = new StoreTestSupport();
  private MDSInstance ins;
  private int token;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    ins = instance(1);
    token = open(ins, createUri("prv", stores.location(), "opt=dsk;"));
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

  /** A failure raised before the store was called: class, text, mdsDiag untouched. */
  private static void assertRefused(Throwable t, String text, MDSDiagnostic sentinel,
      Supplier<MDSDiagnostic> diag) {
    assertSame(t.toString(), IllegalArgumentException.class, t.getClass());
    assertEquals(text, t.getMessage());
    assertSame("the store was not called", sentinel, diag.get());
  }

  /** A store answer: the exception class, its MDSException and the diagnostic. */
  private static MDSException assertAnswer(Throwable t, Class<?> expected, MDSDiagnostic diag,
      int rc, int jmrId, int operation) {
    assertSame(t.toString(), expected, t.getClass());
    Throwable mds = expected == MDSException.class ? t : t.getCause();
    assertSame(MDSException.class, mds.getClass());
    assertNotNull("mdsDiag", diag);
    assertEquals(rc, diag.mdsRCode);
    assertEquals(jmrId, diag.jmrId);
    assertEquals(operation, diag.mdsOper);
    return (MDSException) mds;
  }

  private short container(String name) throws Exception {
    return new MDSContainer(ins).create(token, name);
  }

  private MDSTable fiveColumns() {
    MDSTable t = new MDSTable(ins, (short) 5);
    for (int i = 0; i < 5; i++) {
      t.colSet[i] = column(t, i + 1, "C" + (i + 1), "INTEGER", 0, 0, 0, 0, null);
    }
    t.tblKey = key(ins, "PK", 1);
    t.tblIdx[0] = index(ins, "IX", 0, 2);
    return t;
  }

  private MDSTableSet.CTSPart[] partsOf(MDSTableRef r) throws Exception {
    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    ts.create(token, "C", (short) 1, r, "UTF-8", 0);
    return MDSTableSet.describe(token, "C", (short) 1, r).ctsPart;
  }

  @Test
  public void packedIntsGivePageSizeKeyAndIndexes() throws Exception {
    container("C");
    // Page units 5 ask for 20,480 bytes; the store's files take powers of
    // two only and refuse that size, naming it.
    MDSTableRef odd = ref(ins, "S", "ODD", 1);
    MDSTable o = fiveColumns();
    MDSException m = assertAnswer(thrown(() -> o.create(token, odd, packed(5, 5, true, 1))),
        IllegalArgumentException.class, o.mdsDiag, 10, 4, 1);
    assertTrue(m.getMessage(), m.getMessage().contains("pageSize=20480"));

    MDSTableRef full = ref(ins, "S", "FULL", 1);
    fiveColumns().create(token, full, packed(5, 2, true, 1));
    MDSTableSet.CTSPart[] parts = partsOf(full);
    assertEquals(3, parts.length);
    assertEquals(1, parts[0].type);
    assertEquals(8192, parts[0].pageSize);
    assertEquals(3, parts[1].type);
    assertEquals(4, parts[2].type);

    MDSTableRef plain = ref(ins, "S", "PLAIN", 1);
    fiveColumns().create(token, plain, 5);
    parts = partsOf(plain);
    assertEquals(1, parts.length);
    assertEquals(16384, parts[0].pageSize);
    MDSTable d = MDSTable.describe(token, plain);
    assertEquals(0, d.cntPkdCol);
    assertNull(d.tblKey);
    assertEquals(0, d.cntIdx);

    // Bit 24: the layout is computed and written back; no table is made.
    MDSTableRef layout = ref(ins, "S", "LAYOUT", 1);
    MDSTable t = fiveColumns();
    assertEquals(32613, t.create(token, layout, 5 | 1 << 24));
    assertTrue(t.extRowLen > 0);
    assertEquals(4, t.colSet[4].lenRow);
    ins.mdsDiag = null;
    assertNull(MDSTable.describe(token, layout));
    assertEquals(235, ins.mdsDiag.mdsRCode);
  }

  @Test
  public void aTableSetOfRowLobKeyAndTwoIndexPartsDescribesAsOneTwoThreeFourFour()
      throws Exception {
    container("C");
    MDSTable t = new MDSTable(ins, (short) 3);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    t.colSet[1] = column(t, 2, "DOC", "BLOB", 1000, 0x1, 0, 0, null);
    t.colSet[2] = column(t, 3, "NAME", "VARCHAR", 20, 0, 0, 0, "UTF-8");
    t.tblKey = key(ins, "PK", 1);
    t.tblIdx[0] = index(ins, "IX1", 0, 3);
    t.tblIdx[1] = index(ins, "IX2", 0, 3, 1);
    MDSTableRef r = ref(ins, "S", "DOCS", 1);
    t.create(token, r, packed(3, 0, true, 2));
    MDSTableSet.CTSPart[] parts = partsOf(r);
    int[] types = {1, 2, 3, 4, 4};
    assertEquals(types.length, parts.length);
    for (int i = 0; i < parts.length; i++) {
      assertEquals(i + 1, parts[i].ordNo);
      assertEquals("part " + i, types[i], parts[i].type);
    }
  }

  @Test
  public void theDataSourceBytesOfAReferenceAndATableSetList() throws Exception {
    container("C");
    MDSTableRef r = ref(ins, "S", "ZQF", 2, 1, 6);
    MDSTable t = new MDSTable(ins, (short) 1);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    t.create(token, r, 1);
    MDSTableRef listed = ((MDSTableList) MDSTableList.getList(token).get(0)).tblRef;
    assertEquals(1, listed.tblDsCat);
    assertEquals(6, listed.tblDsType);
    assertEquals(2, listed.tblVer);
    assertEquals("S", listed.cidName);
    assertEquals("ZQF", listed.tblName);
    new MDSTableSet(ins, (short) 0).create(token, "C", (short) 3, r, "UTF-8", 0);
    // The list's code word 0x1603: category 1, type 6, data-source version 3.
    MDSTableSetList e = (MDSTableSetList) MDSTableSetList.getListTbl(token, r).get(0);
    assertEquals(1, e.tblRef.tblDsCat);
    assertEquals(6, e.tblRef.tblDsType);
    assertEquals(3, e.dsVer);
    assertEquals(2, e.tblRef.tblVer);
    assertEquals("C", e.ctnName);
  }

  @Test
  public void namesTooLongForTheirFieldsAndEmptyNames() throws Exception {
    MDSTable t = items(ins);
    MDSDiagnostic sentinel = new MDSDiagnostic(ins);
    t.mdsDiag = sentinel;
    MDSTableRef r = ref(ins, "S".repeat(129), "T", 1);
    assertRefused(thrown(() -> t.create(token, r, ITEMS_PACKED)),
        "JMR - TREF Schema Name invalid", sentinel, () -> t.mdsDiag);
    MDSTableRef r2 = ref(ins, "S", "T".repeat(129), 1);
    assertRefused(thrown(() -> t.drop(token, r2)), "JMR - TREF Table Name invalid", sentinel,
        () -> t.mdsDiag);
    // 128 bytes are a name.
    assertEquals(1, t.create(token, ref(ins, "S".repeat(128), "T".repeat(128), 1),
        ITEMS_PACKED) > 0 ? 1 : 0);

    // A null table name reaches the store, which judges the empty name.
    MDSTableRef nameless = ref(ins, "S", null, 1);
    MDSTable u = items(ins);
    assertAnswer(thrown(() -> u.create(token, nameless, ITEMS_PACKED)), MDSException.class,
        u.mdsDiag, 223, 4, 1);

    MDSContainer c = new MDSContainer(ins);
    c.mdsDiag = sentinel;
    assertEquals(1, c.create(token, "N".repeat(384)) > 0 ? 1 : 0);
    c.mdsDiag = sentinel;
    assertRefused(thrown(() -> c.create(token, "N".repeat(385))), "JMR - MCTN Name Length",
        sentinel, () -> c.mdsDiag);
    ins.mdsDiag = sentinel;
    assertRefused(thrown(() -> MDSTableSetList.getListCtn(token, "N".repeat(385))),
        "JMR - LCTS Invalid RefHdl", sentinel, () -> ins.mdsDiag);
    assertEquals(0, MDSTableSetList.getListCtn(token, "N".repeat(384)).size());
    assertAnswer(thrown(() -> c.create(token, "")), MDSException.class, c.mdsDiag, 211, 2, 1);
  }

  @Test
  public void describesOfWhatIsMissingAreNullWithTheDiagnosticInTheInstance() throws Exception {
    container("NONE");
    MDSTable t = new MDSTable(ins, (short) 1);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    MDSTableRef bare = ref(ins, "S", "BARE", 1);
    t.create(token, bare, 1);
    MDSTableRef r = ref(ins, "S", "NONE", 1);
    // The container and the table exist: the table set, key and index do not.
    Object[][] cases = {
        {(Supplier<Object>) () -> call(() -> MDSContainer.describe(token, "OTHER")), 214, -2},
        {(Supplier<Object>) () -> call(() -> MDSTableSet.describe(token, "NONE", (short) 1,
            bare)), 292, -3},
        {(Supplier<Object>) () -> call(() -> MDSTable.describe(token, r)), 235, -4},
    };
    Object[][] later = {
        {(Supplier<Object>) () -> call(() -> MDSTableKey.describe(token, bare, "PK")), 254, -5},
        {(Supplier<Object>) () -> call(() -> MDSTableIndex.describe(token, bare, "IX")), 274,
            -6},
    };
    for (Object[][] group : new Object[][][] {cases, later}) {
      for (Object[] c : group) {
        ins.mdsDiag = null;
        @SuppressWarnings("unchecked")
        Object got = ((Supplier<Object>) c[0]).get();
        assertNull(got);
        assertNotNull("diagnostic of " + c[1], ins.mdsDiag);
        assertEquals((int) c[1], ins.mdsDiag.mdsRCode);
        assertEquals((int) c[2], ins.mdsDiag.jmrId);
        assertEquals(3, ins.mdsDiag.mdsOper);
        assertSame(ins, ins.mdsDiag.related);
      }
    }
  }

  interface Call {
    Object run() throws Exception;
  }

  private static Object call(Call c) {
    try {
      return c.run();
    } catch (Exception e) {
      throw new AssertionError(e);
    }
  }

  @Test
  public void arraysAndCountsOutOfLine() throws Exception {
    MDSTableRef r = ref(ins, "S", "T", 1);
    MDSDiagnostic sentinel = new MDSDiagnostic(ins);
    MDSTable t = items(ins);
    t.mdsDiag = sentinel;
    assertRefused(thrown(() -> t.create(token, r, packed(4, 0, true, 2))),
        "JMR - TCOL Array size not equal ColCnt", sentinel, () -> t.mdsDiag);
    MDSTable shortIdx = items(ins);
    shortIdx.tblIdx = new MDSTableIndex[] {shortIdx.tblIdx[0]};
    shortIdx.mdsDiag = sentinel;
    assertRefused(thrown(() -> shortIdx.create(token, r, ITEMS_PACKED)),
        "JMR - CntIdx greater than MTBL MIDX Array size", sentinel, () -> shortIdx.mdsDiag);
    MDSTable k65 = items(ins);
    k65.tblKey = new MDSTableKey(ins, (short) 65);
    k65.tblKey.name = "PK";
    k65.mdsDiag = sentinel;
    assertRefused(thrown(() -> k65.create(token, r, ITEMS_PACKED)), "JMR - MKEY KeyCol invalid",
        sentinel, () -> k65.mdsDiag);
    MDSTable x17 = items(ins);
    x17.tblIdx[0] = new MDSTableIndex(ins, (short) 17);
    x17.tblIdx[0].name = "IX";
    x17.mdsDiag = sentinel;
    assertRefused(thrown(() -> x17.create(token, r, ITEMS_PACKED)), "JMR - MIDX KeyCol invalid",
        sentinel, () -> x17.mdsDiag);

    // Only the first index-count elements of tblIdx are read.
    MDSTable one = items(ins);
    one.tblIdx[1] = null;
    one.tblIdx[2] = new MDSTableIndex(ins, (short) 99);
    assertTrue(one.create(token, r, packed(3, 0, true, 1)) > 0);

    MDSTableKey alone = key(ins, "PK2", 1);
    MDSTableKey wide = new MDSTableKey(ins, (short) 65);
    wide.mdsDiag = sentinel;
    assertRefused(thrown(() -> wide.create(token, r)), "JMR - MKEY KeyCol invalid", sentinel,
        () -> wide.mdsDiag);
    MDSTableIndex wideIdx = new MDSTableIndex(ins, (short) 17);
    wideIdx.mdsDiag = sentinel;
    assertRefused(thrown(() -> wideIdx.create(token, r)), "JMR - MIDX KeyCol invalid", sentinel,
        () -> wideIdx.mdsDiag);
    MDSTableIndex none = new MDSTableIndex(ins, (short) 0);
    none.mdsDiag = sentinel;
    assertRefused(thrown(() -> none.create(token, r)), "JMR - MIDX KeyCol invalid", sentinel,
        () -> none.mdsDiag);
    // A key that the table has already: the store's 253.
    assertAnswer(thrown(() -> alone.create(token, r)), MDSException.class, alone.mdsDiag, 253, 5,
        1);

    // A character set without a collation.
    MDSTable cs = new MDSTable(ins, (short) 1);
    cs.colSet[0] = column(cs, 1, "NAME", "VARCHAR", 10, 0, 0, 0, "UTF-8");
    MDSTableRef csRef = ref(ins, "S", "CS", 1);
    cs.create(token, csRef, 1);
    MDSTable.MDSTCol d = MDSTable.describe(token, csRef).colSet[0];
    assertEquals(cs.colSet[0].charSetId, d.charSetId);
    assertEquals(0, d.collSetId);
    assertNull("describe leaves charSet unset", d.charSet);
  }

  @Test
  public void nullArgumentsAreRefusedBeforeTheStore() throws Exception {
    container("C");
    MDSTableRef r = ref(ins, "S", "T", 1);
    long blocks = BridgeTestNatives.liveBlocks();
    MDSDiagnostic sentinel = new MDSDiagnostic(ins);
    MDSContainer c = new MDSContainer(ins);
    c.mdsDiag = sentinel;
    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    ts.mdsDiag = sentinel;
    MDSTable t = items(ins);
    t.mdsDiag = sentinel;
    MDSTableKey k = key(ins, "PK", 1);
    k.mdsDiag = sentinel;
    MDSTableIndex x = index(ins, "IX", 0, 1);
    x.mdsDiag = sentinel;
    ins.mdsDiag = sentinel;
    StoreTestSupport.ThrowingRunnable[] calls = {
        () -> c.create(token, null), () -> c.drop(token, null),
        () -> MDSContainer.describe(token, null),
        () -> ts.create(token, null, (short) 1, r, "UTF-8", 0),
        () -> ts.create(token, "C", (short) 1, null, "UTF-8", 0),
        () -> ts.create(token, "C", (short) 1, r, null, 0),
        () -> ts.drop(token, "C", (short) 1, null),
        () -> MDSTableSet.describe(token, "C", (short) 1, null),
        () -> t.create(token, null, ITEMS_PACKED), () -> t.drop(token, null),
        () -> MDSTable.describe(token, null),
        () -> k.create(token, null), () -> k.drop(token, null, "PK"),
        () -> k.drop(token, r, null), () -> MDSTableKey.describe(token, null, "PK"),
        () -> MDSTableKey.describe(token, r, null),
        () -> x.create(token, null), () -> x.drop(token, r, null),
        () -> MDSTableIndex.describe(token, r, null),
        () -> MDSTableSetList.getListTbl(token, null),
        () -> MDSTableSetList.getListCtn(token, null),
    };
    for (int i = 0; i < calls.length; i++) {
      Throwable e = thrown(calls[i]);
      assertSame("call " + i + ": " + e, IllegalArgumentException.class, e.getClass());
      assertEquals("call " + i, JAVASEC, e.getMessage());
    }
    // Null elements and objects inside the table.
    MDSTable[] tables = new MDSTable[5];
    for (int i = 0; i < tables.length; i++) {
      tables[i] = items(ins);
      tables[i].mdsDiag = sentinel;
    }
    tables[0].colSet[1] = null;
    tables[1].tblKey = null;
    tables[2].tblIdx[1] = null;
    tables[3].tblKey.keySeq = null;
    tables[4].colSet = null;
    for (int i = 0; i < tables.length; i++) {
      MDSTable u = tables[i];
      Throwable e = thrown(() -> u.create(token, r, ITEMS_PACKED));
      assertRefused(e, JAVASEC, sentinel, () -> u.mdsDiag);
    }
    k.keySeq = null;
    assertRefused(thrown(() -> k.create(token, r)), JAVASEC, sentinel, () -> k.mdsDiag);
    assertSame(sentinel, c.mdsDiag);
    assertSame(sentinel, ts.mdsDiag);
    assertSame(sentinel, ins.mdsDiag);
    assertEquals(blocks, BridgeTestNatives.liveBlocks());
    assertEquals(0, MDSTableList.getList(token).size());
  }

  @Test
  public void numbersTheirBytesCannotHoldAreRefusedAndNameNoOtherTable() throws Exception {
    container("C");
    MDSTable t = new MDSTable(ins, (short) 1);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    // Version 44 is what 300 would wrap to; category 1 type 1 what 0/17 would.
    MDSTableRef v44 = ref(ins, "S", "T", 44);
    t.create(token, v44, 1);
    MDSTableRef hvm = ref(ins, "S", "T", 1, 1, 1);
    t.create(token, hvm, 1);
    new MDSTableSet(ins, (short) 0).create(token, "C", (short) 44, v44, "UTF-8", 0);

    MDSDiagnostic sentinel = new MDSDiagnostic(ins);
    t.mdsDiag = sentinel;
    for (int version : new int[] {300, 256, -1}) {
      MDSTableRef r = ref(ins, "S", "T", version);
      assertRefused(thrown(() -> t.drop(token, r)), "JMR - TREF TblVer invalid", sentinel,
          () -> t.mdsDiag);
    }
    MDSTableRef type16 = ref(ins, "S", "T", 1, 0, 16);
    assertRefused(thrown(() -> t.drop(token, type16)), "JMR - TREF TblDsType invalid", sentinel,
        () -> t.mdsDiag);
    MDSTableRef type17 = ref(ins, "S", "T", 1, 0, 17);
    assertRefused(thrown(() -> t.drop(token, type17)), "JMR - TREF TblDsType invalid", sentinel,
        () -> t.mdsDiag);
    MDSTableRef cat16 = ref(ins, "S", "T", 1, 16, 1);
    assertRefused(thrown(() -> t.drop(token, cat16)), "JMR - TREF TblDsCat invalid", sentinel,
        () -> t.mdsDiag);
    ins.mdsDiag = sentinel;
    assertRefused(thrown(() -> MDSTable.describe(token, ref(ins, "S", "T", 300))),
        "JMR - TREF TblVer invalid", sentinel, () -> ins.mdsDiag);

    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    ts.mdsDiag = sentinel;
    assertRefused(thrown(() -> ts.drop(token, "C", (short) 300, v44)), "JMR - MCTS dsVer invalid",
        sentinel, () -> ts.mdsDiag);
    assertRefused(thrown(() -> ts.create(token, "C", (short) 300, v44, "UTF-8", 0)),
        "JMR - MCTS dsVer invalid", sentinel, () -> ts.mdsDiag);
    assertRefused(thrown(() -> MDSTableSet.describe(token, "C", (short) -1, v44)),
        "JMR - MCTS dsVer invalid", sentinel, () -> ins.mdsDiag);

    // Untouched: the table of version 44 with its table set, the one of category 1.
    assertNotNull(MDSTable.describe(token, v44));
    assertNotNull(MDSTable.describe(token, hvm));
    assertNotNull(MDSTableSet.describe(token, "C", (short) 44, v44));
    // Version 0 still reaches the store, which refuses it.
    MDSTable z = new MDSTable(ins, (short) 1);
    z.colSet[0] = column(z, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    Throwable e = thrown(() -> z.create(token, ref(ins, "S", "Z", 0), 1));
    assertAnswer(e, MDSException.class, z.mdsDiag, 224, 4, 1);
  }

  @Test
  public void lockConflictsPastTheRetryAnswerTheRequestsCode() throws Exception {
    container("C");
    MDSTableRef r = ref(ins, "S", "T", 1);
    MDSTable base = items(ins);
    base.create(token, r, ITEMS_PACKED);
    MDSTableRef r2 = ref(ins, "S", "U", 1);
    MDSContainer c = new MDSContainer(ins);
    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    MDSTable t = items(ins);
    MDSTableKey k = key(ins, "PK", 1);
    MDSTableIndex x = index(ins, "IX9", 0, 2);
    MDSTable bare = new MDSTable(ins, (short) 1);
    bare.colSet[0] = column(bare, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    bare.create(token, r2, 1);
    Object[][] cases = {
        {(StoreTestSupport.ThrowingRunnable) () -> c.create(token, "D"), 212, 2,
            (Supplier<MDSDiagnostic>) () -> c.mdsDiag},
        {(StoreTestSupport.ThrowingRunnable) () -> ts.create(token, "C", (short) 1, r, "UTF-8", 0),
            290, 3, (Supplier<MDSDiagnostic>) () -> ts.mdsDiag},
        {(StoreTestSupport.ThrowingRunnable) () -> t.create(token, ref(ins, "S", "V", 1),
            ITEMS_PACKED), 233, 4, (Supplier<MDSDiagnostic>) () -> t.mdsDiag},
        {(StoreTestSupport.ThrowingRunnable) () -> k.create(token, r2), 252, 5,
            (Supplier<MDSDiagnostic>) () -> k.mdsDiag},
        {(StoreTestSupport.ThrowingRunnable) () -> x.create(token, r), 272, 6,
            (Supplier<MDSDiagnostic>) () -> x.mdsDiag},
    };
    for (Object[] cs : cases) {
      BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_RECORD_DEADLOCK, 1, 0);
      Throwable e = thrown((StoreTestSupport.ThrowingRunnable) cs[0]);
      BridgeTestNatives.clearFaults();
      @SuppressWarnings("unchecked")
      MDSDiagnostic diag = ((Supplier<MDSDiagnostic>) cs[3]).get();
      assertAnswer(e, IllegalStateException.class, diag, (int) cs[1], (int) cs[2], 1);
    }
    // Nothing was made.
    assertEquals(1, MDSContainerList.getList(token).size());
    assertEquals(0, MDSTableSetList.getListTbl(token, r).size());
    assertNull(MDSTableKey.describe(token, r2, "PK"));
    assertNull(MDSTableIndex.describe(token, r, "IX9"));
  }

  @Test
  public void storeAnswersOfExistingAndMissingObjects() throws Exception {
    container("C");
    MDSContainer c = new MDSContainer(ins);
    assertAnswer(thrown(() -> c.create(token, "C")), MDSException.class, c.mdsDiag, 213, 2, 1);
    assertAnswer(thrown(() -> c.drop(token, "NONE")), MDSException.class, c.mdsDiag, 214, 2, 2);
    MDSTableRef r = ref(ins, "S", "T", 1);
    MDSTable t = items(ins);
    t.create(token, r, ITEMS_PACKED);
    MDSTable again = items(ins);
    assertAnswer(thrown(() -> again.create(token, r, ITEMS_PACKED)), MDSException.class,
        again.mdsDiag, 234, 4, 1);
    MDSTableIndex x = index(ins, "IX_NAME", 0, 1);
    assertAnswer(thrown(() -> x.create(token, r)), MDSException.class, x.mdsDiag, 273, 6, 1);
    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    assertAnswer(thrown(() -> ts.drop(token, "C", (short) 1, r)), MDSException.class, ts.mdsDiag,
        292, 3, 2);
    assertAnswer(thrown(() -> t.drop(token, ref(ins, "S", "NONE", 1))), MDSException.class,
        t.mdsDiag, 235, 4, 2);
  }

  @Test
  public void allocationFailuresOfTheStoreAnswer800() throws Exception {
    container("C");
    MDSTableRef r = ref(ins, "S", "T", 1);
    items(ins).create(token, r, ITEMS_PACKED);
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 0);
    ins.mdsDiag = null;
    Throwable e = thrown(() -> MDSTable.describe(token, r));
    BridgeTestNatives.clearFaults();
    assertAnswer(e, OutOfMemoryError.class, ins.mdsDiag, 800, -4, 3);
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 0);
    e = thrown(() -> MDSContainerList.getList(token));
    BridgeTestNatives.clearFaults();
    assertAnswer(e, OutOfMemoryError.class, ins.mdsDiag, 800, -12, 4);
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 0);
    MDSTable t = items(ins);
    e = thrown(() -> t.create(token, ref(ins, "S", "U", 1), ITEMS_PACKED));
    BridgeTestNatives.clearFaults();
    assertAnswer(e, OutOfMemoryError.class, t.mdsDiag, 800, 4, 1);
  }

  @Test
  public void anOpenSessionRefusesCreateAndDropWith200() throws Exception {
    ins.terminate(token);
    token = open(ins, openUri("prv", stores.probeStore(""), ""));
    MDSSession ses = new MDSSession(ins, (short) 1);
    int sesToken = ses.open(token, PROBE_SESSION);
    try {
      MDSContainer c = new MDSContainer(ins);
      assertAnswer(thrown(() -> c.create(token, "D")), IllegalStateException.class, c.mdsDiag,
          200, 2, 1);
      MDSTable t = items(ins);
      assertAnswer(thrown(() -> t.create(token, ref(ins, "S", "X", 1), ITEMS_PACKED)),
          IllegalStateException.class, t.mdsDiag, 200, 4, 1);
      // Describe and list go on beside the session.
      assertNotNull(MDSContainer.describe(token, "PROBE"));
      List<?> l = MDSTableList.getList(token);
      assertEquals(1, l.size());
    } finally {
      ses.terminate(sesToken);
    }
  }

  /**
   * Every description, list and table input the store hands out is freed,
   * on success and on every failure after the store gave one.
   */
  @Test
  public void everyBlockTheStoreHandsOutIsFreed() throws Exception {
    container("C");
    MDSTableRef r = ref(ins, "S", "T", 1);
    items(ins).create(token, r, ITEMS_PACKED);
    new MDSTableSet(ins, (short) 0).create(token, "C", (short) 1, r, "UTF-8", 0);
    StoreTestSupport.ThrowingRunnable round = () -> {
      assertNotNull(MDSContainer.describe(token, "C"));
      assertNotNull(MDSTableSet.describe(token, "C", (short) 1, r));
      assertNotNull(MDSTable.describe(token, r));
      assertNotNull(MDSTableKey.describe(token, r, "PK_ITEMS"));
      assertNotNull(MDSTableIndex.describe(token, r, "IX_NAME"));
      assertNull(MDSTableIndex.describe(token, r, "NONE"));
      assertEquals(1, MDSContainerList.getList(token).size());
      assertEquals(1, MDSTableList.getList(token).size());
      assertEquals(1, MDSTableSetList.getListTbl(token, r).size());
      assertEquals(1, MDSTableSetList.getListCtn(token, "C").size());
      // Table inputs: refused after AdmNewTatt, and of a layout only.
      MDSTable bad = items(ins);
      bad.colSet[2] = null;
      thrown(() -> bad.create(token, ref(ins, "S", "U", 1), ITEMS_PACKED));
      assertEquals(32613, items(ins).create(token, ref(ins, "S", "U", 1),
          ITEMS_PACKED | 1 << 24));
    };
    round.run();  // the store's caches are warm now
    org.junit.Assume.assumeTrue("AddressSanitizer build",
        BridgeTestNatives.trackStoreBlocks(true) == 0);
    try {
      for (int i = 0; i < 3; i++) {
        round.run();
      }
    } finally {
      BridgeTestNatives.trackStoreBlocks(false);
    }
    assertEquals(0, BridgeTestNatives.trackedStoreBlocksLive());
  }

  /**
   * Four threads administer one instance at once: each request either runs
   * or is answered 200 by the store while another runs (and is then tried
   * again), each with its own record and diagnostic.
   */
  @Test
  public void requestsOfSeveralThreadsOnOneInstance() throws Exception {
    final int perThread = 40;
    Thread[] threads = new Thread[4];
    Throwable[] failed = new Throwable[threads.length];
    int[] refused = new int[threads.length];
    for (int n = 0; n < threads.length; n++) {
      final int me = n;
      threads[n] = new Thread(() -> {
        try {
          MDSContainer c = new MDSContainer(ins);
          for (int i = 0; i < perThread; i++) {
            String name = "T" + me + "_" + i;
            while (true) {
              try {
                c.create(token, name);
                assertNull(c.mdsDiag);
                break;
              } catch (IllegalStateException e) {
                assertEquals(200, c.mdsDiag.mdsRCode);
                assertSame(c, c.mdsDiag.related);
                refused[me]++;
              }
            }
            // A describe's diagnostic is the shared instance's: its
            // exception tells the answer.
            while (true) {
              try {
                assertEquals(name, MDSContainer.describe(token, name).name);
                break;
              } catch (IllegalStateException e) {
                assertEquals(200, ((MDSException) e.getCause()).mdsRCode);
                refused[me]++;
              }
            }
          }
        } catch (Throwable t) {
          failed[me] = t;
        }
      });
      threads[n].start();
    }
    for (Thread t : threads) {
      t.join();
    }
    for (Throwable t : failed) {
      if (t != null) {
        throw new AssertionError(t);
      }
    }
    assertEquals(threads.length * perThread, MDSContainerList.getList(token).size());
  }
}
