package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ITEMS_PACKED;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.assertSameIndex;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.assertSameKey;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.assertSameTable;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.column;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.index;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.items;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import java.nio.file.Path;
import java.time.Instant;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The administration natives in one scenario on a real store: containers,
 * tables with keys and indexes, table sets, a key and an index created on
 * their own, each described and compared with what was created, the four
 * lists, and everything dropped again until every list is empty.
 */
public class AdminNativesTest {
  private static final DateTimeFormatter TIME_TEXT =
      DateTimeFormatter.ofPattern("yyyy/MM/dd HH:mm:ss").withZone(ZoneOffset.UTC);

  private final StoreTestSupport stores = new StoreTestSupport();
  private Path loc;
  private MDSInstance ins;
  private int token;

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
    if (token != 0) {
      ins.terminate(token);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  /**
   * A creation time: the text of a second between `before` and now. The store reads the system's
   * coarse clock, which runs up to a tick behind the one Java reads, so a creation just after a
   * second begins can name the second before.
   */
  private static void assertCreatedSince(long before, String text) {
    assertNotNull(text);
    long at = Instant.from(TIME_TEXT.parse(text)).getEpochSecond();
    assertTrue(text, at >= before - 1 && at <= Instant.now().getEpochSecond());
  }

  private List<?> containers() throws Exception {
    ins.mdsDiag = new MDSDiagnostic(ins);
    List<?> l = MDSContainerList.getList(token);
    assertNull(ins.mdsDiag);
    return l;
  }

  private List<?> tables() throws Exception {
    ins.mdsDiag = new MDSDiagnostic(ins);
    List<?> l = MDSTableList.getList(token);
    assertNull(ins.mdsDiag);
    return l;
  }

  @Test
  public void administerAStoreCompletely() throws Exception {
    long before = Instant.now().getEpochSecond();
    assertEquals(0, containers().size());
    assertEquals(0, tables().size());

    // Containers, without and with a directory of their own.
    MDSContainer c1 = new MDSContainer(ins);
    c1.mdsDiag = new MDSDiagnostic(ins);
    c1.cntTbl = 9;
    short n1 = c1.create(token, "C1");
    assertTrue(n1 > 0);
    assertNull(c1.mdsDiag);
    assertEquals(0, c1.cntTbl);
    Path dir = stores.location();
    MDSContainer c2 = new MDSContainer(ins);
    c2.ctnDir = dir.toString();
    short n2 = c2.create(token, "C2");
    assertNotEquals(n1, n2);

    MDSContainer d1 = MDSContainer.describe(token, "C1");
    assertEquals("C1", d1.name);
    assertSame(ins, d1.owner);
    assertEquals(n1, d1.iId);
    assertEquals(0, d1.cntTbl);
    assertEquals(c1.options, d1.options);
    assertEquals(loc + "/", d1.ctnDir);
    assertCreatedSince(before, d1.createTime);
    assertNull(d1.mdsDiag);
    MDSContainer d2 = MDSContainer.describe(token, "C2");
    assertEquals(n2, d2.iId);
    assertEquals(dir + "/", d2.ctnDir);

    // The example table, with its key and two indexes; the layout comes back.
    MDSTableRef itemsRef = ref(ins, "SALES", "ITEMS", 1);
    MDSTable it = items(ins);
    it.mdsDiag = new MDSDiagnostic(ins);
    short itemsId = it.create(token, itemsRef, ITEMS_PACKED);
    assertTrue(itemsId > 0);
    assertNull(it.mdsDiag);
    assertTrue(it.extRowLen > 0);
    assertEquals(1, it.cntNullCol);
    assertEquals(1, it.cntVaryCol);
    assertEquals("INTEGER", it.colSet[0].dataType);
    assertEquals(4, it.colSet[0].lenRow);
    assertEquals(10, it.colSet[2].decP);
    assertEquals(12, it.colSet[2].lenValue);  // the zoned rule: precision + 2
    assertEquals(itemsId, it.tblKey.tId);
    assertTrue(it.tblKey.rowLen > 0);
    assertEquals(1, it.tblIdx[0].aId);
    assertEquals(2, it.tblIdx[1].aId);
    it.cntIdx = 2;

    MDSTable itd = MDSTable.describe(token, itemsRef);
    assertSameTable(it, itemsId, itd, itemsRef);
    assertCreatedSince(before, itd.createTime);
    assertTrue(itd.argAroCnt >= 1);
    assertEquals(0, itd.ctsCnt);

    // A table set of the example table in C1: row, key and two index parts.
    MDSTableSet ts = new MDSTableSet(ins, (short) 0);
    ts.mdsDiag = new MDSDiagnostic(ins);
    assertEquals(n1, ts.create(token, "C1", (short) 3, itemsRef, "UTF-8", 0));
    assertEquals(itemsId, ts.tId);
    assertNull(ts.mdsDiag);
    MDSTableSet tsd = MDSTableSet.describe(token, "C1", (short) 3, itemsRef);
    assertEquals("C1", tsd.ctnName);
    assertEquals("UTF-8", tsd.charSet);
    assertSame(itemsRef, tsd.tblRef);
    assertEquals(n1, tsd.iId);
    assertEquals(itemsId, tsd.tId);
    assertEquals(3, tsd.dsVer);
    assertEquals(ts.options, tsd.options);
    assertEquals(4, tsd.ctsPart.length);
    int[] types = {1, 3, 4, 4};
    for (int i = 0; i < 4; i++) {
      MDSTableSet.CTSPart p = tsd.ctsPart[i];
      assertEquals(i + 1, p.ordNo);
      assertEquals("part " + i, types[i], p.type);
      assertEquals(loc + "/", p.partDir);
      assertNotNull(p.ssmFile);
      assertCreatedSince(before, p.createTime);
    }
    assertEquals(1, MDSTable.describe(token, itemsRef).ctsCnt);
    assertEquals(1, MDSContainer.describe(token, "C1").cntTbl);

    // A table without a key or index gets both on its own.
    MDSTableRef notesRef = ref(ins, "SALES", "NOTES", 2);
    MDSTable notes = new MDSTable(ins, (short) 2);
    notes.colSet[0] = column(notes, 1, "ID", "BIGINT", 0, 0, 0, 0, null);
    notes.colSet[1] = column(notes, 2, "TEXT", "CHAR", 20, 0x1, 0, 0, "UTF-8");
    short notesId = notes.create(token, notesRef, packed(2, 2, false, 0));
    assertNotEquals(itemsId, notesId);
    MDSTableKey k = key(ins, "PK_NOTES", 1);
    k.mdsDiag = new MDSDiagnostic(ins);
    assertEquals(0, k.create(token, notesRef));
    assertNull(k.mdsDiag);
    assertEquals(notesId, k.tId);
    assertEquals(8, k.rowLen);
    MDSTableIndex x = index(ins, "IX_TEXT", 0, 2, 1);
    x.mdsDiag = new MDSDiagnostic(ins);
    assertEquals(1, x.create(token, notesRef));
    assertNull(x.mdsDiag);
    assertEquals(1, x.aId);
    assertEquals(notesId, x.tId);
    assertSameKey(k, MDSTableKey.describe(token, notesRef, "PK_NOTES"), notesRef);
    assertSameIndex(x, MDSTableIndex.describe(token, notesRef, "IX_TEXT"), notesRef);
    MDSTable notesd = MDSTable.describe(token, notesRef);
    assertEquals(1, notesd.cntPkdCol);
    assertEquals(1, notesd.cntIdx);
    assertSameKey(k, notesd.tblKey, notesRef);
    assertSameIndex(x, notesd.tblIdx[0], notesRef);

    MDSTableSet ts2 = new MDSTableSet(ins, (short) 0);
    assertEquals(n2, ts2.create(token, "C2", (short) 0, notesRef, "ISO-8859-1", 0));
    MDSTableSet ts3 = new MDSTableSet(ins, (short) 0);
    assertEquals(n2, ts3.create(token, "C2", (short) 1, itemsRef, "UTF-8", 0));

    // The lists, in the store's order.
    List<?> cl = containers();
    assertEquals(2, cl.size());
    assertEquals("C1", ((MDSContainerList) cl.get(0)).name);
    assertEquals(1, ((MDSContainerList) cl.get(0)).cntTbl);
    assertEquals("C2", ((MDSContainerList) cl.get(1)).name);
    assertEquals(2, ((MDSContainerList) cl.get(1)).cntTbl);
    assertSame(ins, ((MDSContainerList) cl.get(0)).owner);
    List<?> tl = tables();
    assertEquals(2, tl.size());
    List<String> names = new ArrayList<>();
    for (Object o : tl) {
      MDSTableRef r = ((MDSTableList) o).tblRef;
      names.add(r.cidName + "." + r.tblName + ";" + r.tblVer + ";" + r.tblDsCat + "/" + r.tblDsType);
    }
    assertTrue(names.toString(), names.contains("SALES.ITEMS;1;0/1"));
    assertTrue(names.toString(), names.contains("SALES.NOTES;2;0/1"));
    ins.mdsDiag = new MDSDiagnostic(ins);
    List<?> byTable = MDSTableSetList.getListTbl(token, itemsRef);
    assertNull(ins.mdsDiag);
    assertEquals(2, byTable.size());
    List<String> sets = new ArrayList<>();
    for (Object o : byTable) {
      MDSTableSetList e = (MDSTableSetList) o;
      assertNotSame(itemsRef, e.tblRef);
      assertEquals("ITEMS", e.tblRef.tblName);
      sets.add(e.ctnName + ":" + e.dsVer);
    }
    assertTrue(sets.toString(), sets.contains("C1:3") && sets.contains("C2:1"));
    List<?> byContainer = MDSTableSetList.getListCtn(token, "C2");
    assertEquals(2, byContainer.size());
    for (Object o : byContainer) {
      assertEquals("C2", ((MDSTableSetList) o).ctnName);
    }
    // A list raises what the store answers; its diagnostic is the instance's.
    Throwable t = StoreTestSupport.thrown(
        () -> MDSTableSetList.getListTbl(token, ref(ins, "NO", "SUCH", 1)));
    assertSame(MDSException.class, t.getClass());
    assertEquals(235, ins.mdsDiag.mdsRCode);
    assertEquals(-13, ins.mdsDiag.jmrId);
    assertEquals(4, ins.mdsDiag.mdsOper);
    assertSame(ins, ins.mdsDiag.related);

    // Everything dropped again.
    MDSTableSet dropper = new MDSTableSet(ins, (short) 0);
    dropper.mdsDiag = new MDSDiagnostic(ins);
    dropper.drop(token, "C1", (short) 3, itemsRef);
    assertNull(dropper.mdsDiag);
    dropper.drop(token, "C2", (short) 0, notesRef);
    dropper.drop(token, "C2", (short) 1, itemsRef);
    assertEquals(0, MDSTableSetList.getListCtn(token, "C2").size());
    k.mdsDiag = new MDSDiagnostic(ins);
    k.drop(token, notesRef, "PK_NOTES");
    assertNull(k.mdsDiag);
    x.mdsDiag = new MDSDiagnostic(ins);
    x.drop(token, notesRef, "IX_TEXT");
    assertNull(x.mdsDiag);
    assertNull(MDSTableKey.describe(token, notesRef, "PK_NOTES"));
    assertNull(MDSTableIndex.describe(token, notesRef, "IX_TEXT"));
    it.mdsDiag = new MDSDiagnostic(ins);
    it.drop(token, itemsRef);
    assertNull(it.mdsDiag);
    notes.drop(token, notesRef);
    c1.mdsDiag = new MDSDiagnostic(ins);
    c1.drop(token, "C1");
    assertNull(c1.mdsDiag);
    c2.drop(token, "C2");
    assertEquals(0, containers().size());
    assertEquals(0, tables().size());
    assertNull(MDSTable.describe(token, itemsRef));
  }

  private static void assertNotSame(Object a, Object b) {
    assertTrue(a != b);
  }

  @Test
  public void listsOfAThousandContainersAndFiveHundredTables() throws Exception {
    MDSContainer c = new MDSContainer(ins);
    for (int i = 0; i < 1000; i++) {
      c.create(token, String.format("CTN%04d", i));
    }
    MDSTable t = new MDSTable(ins, (short) 1);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    for (int i = 0; i < 500; i++) {
      t.create(token, ref(ins, "S", String.format("T%03d", i), 1), packed(1, 0, false, 0));
    }
    List<?> cl = containers();
    assertEquals(1000, cl.size());
    for (int i = 0; i < 1000; i++) {
      assertEquals(String.format("CTN%04d", i), ((MDSContainerList) cl.get(i)).name);
      assertEquals(-1, ((MDSContainerList) cl.get(i)).cntTbl);
    }
    List<?> tl = tables();
    assertEquals(500, tl.size());
    List<String> seen = new ArrayList<>();
    for (Object o : tl) {
      seen.add(((MDSTableList) o).tblRef.tblName);
    }
    for (int i = 0; i < 500; i++) {
      assertTrue(seen.contains(String.format("T%03d", i)));
    }
  }

  /** The native types of one data source as the catalogue publishes them. */
  private static KYOAdt[] typesOf(int cat, int type) {
    for (KYOCategory c : KYOCategory.catSet) {
      if (c.udi != cat) {
        continue;
      }
      for (KYOTypeInCategory t : c.ticSet) {
        if (t.udi == type) {
          return t.ntvTypeSet;
        }
      }
    }
    throw new AssertionError("no data source " + cat + "/" + type);
  }

  /**
   * For each catalogue family (the managed store's own and the six
   * relational ones), a table with a column of every column class (the
   * first type of each category of the catalogue), created, described and
   * compared, and dropped.
   */
  @Test
  public void aColumnOfEveryClassForEachCatalogueFamily() throws Exception {
    int[][] families = {{0, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}};
    for (int[] fam : families) {
      List<KYOAdt> picked = new ArrayList<>();
      java.util.Set<Short> classes = new java.util.HashSet<>();
      for (KYOAdt a : typesOf(fam[0], fam[1])) {
        if (a != null && a.name != null && !a.name.isBlank() && classes.add(a.adtCat)) {
          picked.add(a);
        }
      }
      assertTrue(picked.size() > 3);
      MDSTable t = new MDSTable(ins, (short) picked.size());
      for (int i = 0; i < picked.size(); i++) {
        KYOAdt a = picked.get(i);
        int length = (int) Math.max(a.ntvMinSize, Math.min(10, a.ntvMaxSize));
        t.colSet[i] = column(t, i + 1, "C" + (i + 1), a.name.trim(), length, 0x1, 5, 0,
            null);
      }
      MDSTableRef r = ref(ins, "F", "T" + fam[0] + fam[1], 1, fam[0], fam[1]);
      String at = "family " + fam[0] + "/" + fam[1];
      short id;
      try {
        id = t.create(token, r, picked.size());
      } catch (Exception e) {
        throw new AssertionError(at + " " + picked.stream().map(a -> a.name.trim()).toList(), e);
      }
      for (int i = 0; i < picked.size(); i++) {
        assertEquals(at, picked.get(i).adtCat, t.colSet[i].adtCat);
      }
      assertSameTable(t, id, MDSTable.describe(token, r), r);
      t.drop(token, r);
    }
  }
}
