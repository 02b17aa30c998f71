package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.StoreTestSupport.assertInvalidToken;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.open;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives.*;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Generated row tables on a real store: the MDSRTbl with its column and LOB
 * objects against the store row table, the buffers over the store's memory,
 * reset, the row callbacks as a driver bridge calls them, remove, the
 * instance's end with row tables open, and generate's failures.
 */
public class RowTableNativesTest {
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
    BridgeTestNatives.clearFaults();
    if (token != 0) {
      ins.terminate(token);
    }
    StoreTestSupport.assertNothingHeld();
    stores.removeLocations();
  }

  private MDSRTbl generate(MDSTableRef r) throws MDSException {
    MDSRTbl rt = ins.generate(token, r, "UTF-8");
    assertNotNull(rt);
    assertNull(ins.mdsDiag);
    return rt;
  }

  private static final int COL_SEQ = 0, COL_OFF = 1, COL_CAT = 2, COL_ADT = 3, COL_NTV = 4,
      COL_P = 5, COL_S = 6, COL_OPT = 7, COL_BIT = 8, COL_RNUM = 9, COL_LEN = 10, COL_NULL = 11;

  /** Each MDSVCol field against its store column, and encDtg by category. */
  private static void assertColumns(MDSRTbl rt, String[][] columns) {
    long[] c = rtblColumns(rt.ntvDsc);
    assertEquals(columns.length * 12, c.length);
    assertEquals(columns.length, rt.vcolSet.length);
    int lob = 0;
    for (int i = 0; i < columns.length; i++) {
      MDSRTbl.MDSVCol v = rt.vcolSet[i];
      String at = "column " + columns[i][0];
      int b = i * 12;
      assertEquals(at, columns[i][0], v.name);
      assertEquals(at, i, v.idxNo);
      assertEquals(at, c[b + COL_SEQ], v.seqNo);
      assertEquals(at, (int) c[b + COL_OPT], v.options);
      assertEquals(at, c[b + COL_P], v.decP);
      assertEquals(at, c[b + COL_S], v.decS);
      assertEquals(at, (short) c[b + COL_LEN], v.valLen);
      assertEquals(at, c[b + COL_OFF], v.valOff);
      assertEquals(at, c[b + COL_CAT], v.adtCat);
      assertEquals(at, c[b + COL_ADT], v.mdsAdt);
      assertEquals(at, c[b + COL_NTV], v.ntvAdt);
      assertEquals(at, c[b + COL_RNUM], v.ntvRNum);
      assertEquals(at, (byte) c[b + COL_BIT], v.mapBit);
      boolean nullable = (v.options & 0x1) != 0;
      assertEquals(at, nullable ? c[b + COL_NULL] : 0, v.mapByte);
      if (nullable) {
        assertTrue(at, v.mapByte >= 0 && v.mapBit != 0);
      }
      KYOAdt type = RowTableTestSupport.type(columns[i][1]);
      assertEquals(at, type.refNum, v.ntvRNum);
      assertEquals(at, type.javaAdt, v.javaAdt);
      assertEquals(at, type.properties, v.propJavaAdt);
      assertEquals(at, type.jdbcType, v.typeJDBC);
      int p = v.decP << 16 | (v.decS & 0xFFFF);
      int[] expected;
      switch (v.adtCat) {
        case 5:
          expected = v.mdsAdt == 64 || v.mdsAdt == 66 || v.mdsAdt == 67 || v.mdsAdt == 69
              || v.mdsAdt == 70 ? new int[] {0} : new int[4];
          break;
        case 6:
          expected = v.mdsAdt % 2 == 0 ? new int[] {0, 0, p} : new int[] {0, 0, 0, 0, 0, p};
          break;
        case 15:
          expected = new int[] {++lob};
          break;
        default:
          expected = null;
      }
      assertArrayEquals(at, expected, v.encDtg);
    }
  }

  @Test
  public void aGeneratedRowTableDescribesEveryColumnClassOverTheStoresBuffers() throws Exception {
    MDSTableRef r = RowTableTestSupport.every(ins, token);
    MDSRTbl rt = generate(r);
    long[] s = rtblState(rt.ntvDsc);
    assertSame(ins, rt.owner);
    assertSame(r, rt.tblRef);
    assertEquals(4, rt.type);
    assertEquals(4, s[RT_TYPE]);
    assertEquals("UTF-8", rt.charSet);
    assertFalse(rt.hasRow);
    assertEquals(s[RT_ROW_LEN], rt.rowLen & 0xFFFF);
    assertEquals(3, rt.cntLobCol);
    assertEquals(3, s[RT_LOB_COUNT]);
    assertEquals(1, s[RT_LOB_BLOCKS]);
    assertEquals(1, s[RT_PRESENT_CB] & s[RT_ABSENT_CB] & s[RT_LOB_RESET_CB] & s[RT_LOB_REFRESH_CB]);
    assertEquals(1, rt.cntPkdCol);
    assertTrue(rt.cntNullCol > 0 && rt.cntVaryCol > 0);
    assertColumns(rt, RowTableTestSupport.EVERY);

    // vBuf is the store's row buffer: both ways.
    ByteBuffer row = rt.row();
    assertTrue(row.isDirect());
    assertEquals(rt.rowLen & 0xFFFF, row.capacity());
    int off = rt.vcolSet[0].valOff;
    row.put(off, (byte) 0x5A);
    assertEquals(0x5A, rtblRowByte(rt.ntvDsc, off));
    rtblSetRowByte(rt.ntvDsc, off + 1, 0x33);
    assertEquals(0x33, row.get(off + 1));

    // One LOB object per LOB column, in column order, its buffers over the
    // read and update lists' exchange buffers.
    assertEquals(3, rt.loblSet.length);
    assertTrue(rt.loblSet[0] instanceof MDSClob);
    assertTrue(rt.loblSet[1] instanceof MDSBlob);
    assertTrue(rt.loblSet[2] instanceof MDSClob);
    MDSClob doc = (MDSClob) rt.loblSet[0];
    MDSBlob pic = (MDSBlob) rt.loblSet[1];
    assertSame(rt, doc.owner);
    assertEquals(1, doc.lobOrd);
    assertEquals(12, doc.colOrd);
    assertEquals(2, pic.lobOrd);
    assertEquals(13, pic.colOrd);
    assertEquals(rt.vcolSet[11].options, doc.options);
    assertTrue(doc.ntvDsc != 0 && pic.ntvDsc != 0 && doc.ntvDsc != pic.ntvDsc);
    for (int i = 0; i < 3; i++) {
      ByteBuffer t = i == 1 ? pic.tBuf : ((MDSClob) rt.loblSet[i]).tBuf;
      ByteBuffer u = i == 1 ? pic.uBuf : ((MDSClob) rt.loblSet[i]).uBuf;
      assertEquals(32704, t.capacity());
      assertEquals(32704, u.capacity());
      t.put(100, (byte) (i + 1));
      u.put(32703, (byte) (i + 7));
      assertEquals(i + 1, rtblLobByte(rt.ntvDsc, i, 1, 100));
      assertEquals(i + 7, rtblLobByte(rt.ntvDsc, i, 2, 32703));
    }

    // reset: every byte zero, hasRow false, the columns as they were.
    rt.hasRow = true;
    for (int i = 0; i < row.capacity(); i++) {
      row.put(i, (byte) 0xFF);
    }
    long[] before = rtblColumns(rt.ntvDsc);
    rt.reset(rt.ntvDsc);
    assertFalse(rt.hasRow);
    for (int i = 0; i < row.capacity(); i++) {
      assertEquals("byte " + i, 0, rtblRowByte(rt.ntvDsc, i));
    }
    assertArrayEquals(before, rtblColumns(rt.ntvDsc));
    rt.remove(rt.ntvDsc);
  }

  @Test
  public void aTableWithoutLobsHasNoLobBlocksCallbacksOrObjects() throws Exception {
    MDSRTbl rt = generate(RowTableTestSupport.plain(ins, token));
    long[] s = rtblState(rt.ntvDsc);
    assertEquals(0, rt.loblSet.length);
    assertEquals(0, s[RT_LOB_COUNT]);
    assertEquals(0, s[RT_LOB_BLOCKS]);
    assertEquals(0, s[RT_LOB_RESET_CB]);
    assertEquals(0, s[RT_LOB_REFRESH_CB]);
    assertEquals(1, s[RT_PRESENT_CB] & s[RT_ABSENT_CB]);
    assertEquals(-1, rtblCallback(rt.ntvDsc, 3));
    assertEquals(0, tokensInUse(6));
    rt.remove(rt.ntvDsc);
  }

  /** 1,024 columns with two LOBs: every object built within the asked room, the checker silent. */
  @Test
  public void aTableOf1024ColumnsBuildsEveryObject() throws Exception {
    MDSTableRef r = RowTableTestSupport.wide(ins, token, 1024);
    for (int round = 0; round < 3; round++) {
      MDSRTbl rt = generate(r);
      assertEquals(1024, rt.vcolSet.length);
      assertEquals(1023, rt.vcolSet[1023].idxNo);
      assertEquals("DOC", rt.vcolSet[1022].name);
      assertArrayEquals(new int[] {2}, rt.vcolSet[1023].encDtg);
      assertTrue(rt.loblSet[1] instanceof MDSBlob);
      rt.remove(rt.ntvDsc);
    }
  }

  @Test
  public void theRowCallbacksKeepHasRowAndTheTimeRowsSpendInJava() throws Exception {
    MDSRTbl rt = generate(RowTableTestSupport.plain(ins, token));
    int t = rt.ntvDsc;
    assertEquals(0, rtblCallback(t, 1));
    assertTrue(rt.hasRow);
    assertTrue(rtblState(t)[RT_PRESENCE_TIME] != 0);
    rtblAgePresence(t, 250);
    assertEquals(0, rtblCallback(t, 2));
    assertFalse(rt.hasRow);
    long[] s = rtblState(t);
    assertEquals(0, s[RT_PRESENCE_TIME]);
    assertTrue(String.valueOf(s[RT_JAVA_TIME]), s[RT_JAVA_TIME] >= 250 && s[RT_JAVA_TIME] < 60000);
    // Absent again without a row: nothing more is counted.
    assertEquals(0, rtblCallback(t, 2));
    assertEquals(s[RT_JAVA_TIME], rtblState(t)[RT_JAVA_TIME]);
    rt.remove(t);
  }

  @Test
  public void theLobCallbacksSetTheLobObjectsLengths() throws Exception {
    MDSRTbl rt = generate(RowTableTestSupport.every(ins, token));
    int t = rt.ntvDsc;
    MDSClob doc = (MDSClob) rt.loblSet[0];
    MDSBlob pic = (MDSBlob) rt.loblSet[1];
    MDSClob ndoc = (MDSClob) rt.loblSet[2];
    // A fetch with a null CLOB, a BLOB of 70,000 bytes, an NCLOB of 9 bytes (3 characters).
    rtblSetLob(t, 0, true, 500, 400);
    rtblSetLob(t, 1, false, 70000, 0);
    rtblSetLob(t, 2, false, 9, 3);
    assertEquals(0, rtblCallback(t, 3));
    assertEquals(-1, doc.length);
    assertEquals(-1, doc.charLength);
    assertEquals(-1, doc.updLength);
    assertEquals(-1, doc.updCharLength);
    assertEquals(70000, pic.length);
    assertEquals(-1, pic.updLength);
    assertEquals(9, ndoc.length);
    assertEquals(3, ndoc.charLength);
    assertEquals(-1, ndoc.updLength);
    assertEquals(-1, ndoc.updCharLength);
    long[] c = rtblColumns(t);
    for (int col : new int[] {11, 12, 13}) {
      assertEquals("second list option of column " + col, 0, c[col * 12 + COL_OPT] & 0x200000);
    }
    // The same CLOB not null now.
    rtblSetLob(t, 0, false, 500, 400);
    assertEquals(0, rtblCallback(t, 3));
    assertEquals(500, doc.length);
    assertEquals(400, doc.charLength);
    // An execute's reset: every length -1, the option cleared.
    rtblSetLob(t, 1, false, 5, 0);
    assertEquals(0, rtblCallback(t, 4));
    assertEquals(-1, doc.length);
    assertEquals(-1, doc.charLength);
    assertEquals(-1, pic.length);
    assertEquals(-1, ndoc.length);
    assertEquals(0, rtblColumns(t)[12 * 12 + COL_OPT] & 0x200000);
    rt.remove(t);
  }

  @Test
  public void aRemovedRowTableHasNoBuffersAndItsNativesRefuse() throws Exception {
    MDSRTbl rt = generate(RowTableTestSupport.every(ins, token));
    int t = rt.ntvDsc;
    MDSClob doc = (MDSClob) rt.loblSet[0];
    MDSBlob pic = (MDSBlob) rt.loblSet[1];
    rt.remove(t);
    assertNull(rt.vBuf);
    assertNull(doc.tBuf);
    assertNull(doc.uBuf);
    assertNull(pic.tBuf);
    assertNull(pic.uBuf);
    Throwable e = thrown(rt::row);
    assertEquals(IllegalStateException.class, e.getClass());
    assertEquals(MDSRTbl.RELEASED, e.getMessage());
    assertInvalidToken(thrown(() -> rt.reset(t)), "");
    assertInvalidToken(thrown(() -> rt.remove(t)), "");
    assertInvalidToken(thrown(() -> rt.adapt(0, t, new MDSRTblUsage(rt), 0x01000000)), "");
    assertEquals(0, tokensInUse(5));
    assertEquals(0, tokensInUse(6));
  }

  @Test
  public void anInstanceEndsItsGeneratedRowTablesAndGivesThemBackToTheStore() throws Exception {
    MDSTableRef r = RowTableTestSupport.every(ins, token);
    int tracking = trackStoreBlocks(true);
    MDSRTbl a = generate(r);
    MDSRTbl b = generate(RowTableTestSupport.plain(ins, token));
    assertEquals(2, BridgeTestNatives.instanceBlock(token)[5]);
    ins.terminate(token);
    token = 0;
    for (MDSRTbl rt : new MDSRTbl[] {a, b}) {
      assertInvalidToken(thrown(() -> rt.reset(rt.ntvDsc)), "");
      assertInvalidToken(thrown(() -> rt.remove(rt.ntvDsc)), "");
      assertNull(rt.vBuf);
    }
    if (tracking == 0) {
      assertEquals(0, trackedStoreBlocksLive());
    }
    trackStoreBlocks(false);
  }

  @Test
  public void removeRefusesAQuerysRowTable() throws Exception {
    assertEquals(0, craftChain(ins, 1));
    try {
      MDSRTbl rt = new MDSRTbl(ins, (short) 1, (short) 0, (short) 0);
      Throwable e = thrown(() -> rt.remove(chainToken(5)));
      assertEquals(IllegalArgumentException.class, e.getClass());
      assertEquals("RTBL not Type=NDSMust use owner relDescriptor", e.getMessage());
      assertTrue(chainToken(5) != 0);
    } finally {
      assertEquals(0, endChain());
    }
  }

  @Test
  public void generateFailuresLeaveNothingBehind() throws Exception {
    MDSTableRef r = RowTableTestSupport.every(ins, token);
    long blocks = liveBlocks();
    long refs = globalRefs();
    int tracking = trackStoreBlocks(true);
    // 233: the table's lock stays taken past the retry.
    BridgeTestNatives.armStoreFaults(FAULT_RECORD_DEADLOCK, 1, 0);
    Throwable e = thrown(() -> ins.generate(token, r, "UTF-8"));
    BridgeTestNatives.clearFaults();
    assertEquals(IllegalStateException.class, e.getClass());
    assertEquals(233, ins.mdsDiag.mdsRCode);
    // 800: the store's allocation fails.
    BridgeTestNatives.armStoreFaults(FAULT_ALLOC, 1, 0);
    e = thrown(() -> ins.generate(token, r, "UTF-8"));
    BridgeTestNatives.clearFaults();
    assertEquals(OutOfMemoryError.class, e.getClass());
    // A character-set name over 64 bytes.
    e = thrown(() -> ins.generate(token, r, "X".repeat(65)));
    assertEquals(IllegalArgumentException.class, e.getClass());
    assertEquals("JMR - ChrSet invalid", e.getMessage());
    // The bridge's own allocation of the block fails: the store table goes back.
    BridgeTestNatives.armBlockFaults(1, 1);
    e = thrown(() -> ins.generate(token, r, "UTF-8"));
    BridgeTestNatives.clearFaults();
    assertEquals(OutOfMemoryError.class, e.getClass());
    assertEquals("JMR - Fatal Error cannot acquire NtvHdl", e.getMessage());
    // No such table.
    e = thrown(() -> ins.generate(token, AdminTestSupport.ref(ins, "S", "NONE", 1), "UTF-8"));
    assertEquals(MDSException.class, e.getClass());
    assertEquals(blocks, liveBlocks());
    assertEquals(refs, globalRefs());
    assertEquals(0, tokensInUse(5));
    assertEquals(0, tokensInUse(6));
    assertEquals(0, BridgeTestNatives.instanceBlock(token)[5]);
    if (tracking == 0) {
      assertEquals("store blocks", 0, trackedStoreBlocksLive());
    }
    trackStoreBlocks(false);
    // And the table can be generated afterwards.
    MDSRTbl ok = generate(r);
    ok.remove(ok.ntvDsc);
  }
}
