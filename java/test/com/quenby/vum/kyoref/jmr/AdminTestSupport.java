package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertSame;

/**
 * Tables, keys and indexes as the administration tests build them, and the
 * comparison of a described object with the one that was created.
 */
final class AdminTestSupport {
  /** The managed store's own data source: category 0, type 1. */
  static final short MDS_CAT = 0;
  static final short MDS_TYPE = 1;

  private AdminTestSupport() {}

  static MDSTableRef ref(MDSInstance ins, String schema, String table, int version) {
    return ref(ins, schema, table, version, MDS_CAT, MDS_TYPE);
  }

  static MDSTableRef ref(MDSInstance ins, String schema, String table, int version, int cat,
      int type) {
    MDSTableRef r = new MDSTableRef(ins, (short) cat, (short) type);
    r.cidName = schema;
    r.tblName = table;
    r.tblVer = (short) version;
    return r;
  }

  /** A column: name, native type, length, options (0x1 nullable), precision, scale, charset. */
  static MDSTable.MDSTCol column(MDSTable t, int ordinal, String name, String type, int length,
      int options, int precision, int scale, String charSet) {
    MDSTable.MDSTCol c = new MDSTable.MDSTCol(t, (short) ordinal);
    c.name = name;
    c.seqNo = (short) ordinal;
    c.dataType = type;
    c.lenValue = length;
    c.options = options;
    c.decP = (short) precision;
    c.decS = (short) scale;
    c.charSet = charSet;
    return c;
  }

  static MDSTableKey key(MDSInstance ins, String name, int... columns) {
    MDSTableKey k = new MDSTableKey(ins, (short) columns.length);
    k.name = name;
    for (int i = 0; i < columns.length; i++) {
      k.keySeq[i] = (short) columns[i];
    }
    return k;
  }

  static MDSTableIndex index(MDSInstance ins, String name, int options, int... columns) {
    MDSTableIndex x = new MDSTableIndex(ins, (short) columns.length);
    x.name = name;
    x.options = options;
    for (int i = 0; i < columns.length; i++) {
      x.keySeq[i] = (short) columns[i];
    }
    return x;
  }

  /** The packed int of MDSTable.create. */
  static int packed(int columns, int pageUnits, boolean key, int indexes) {
    return columns | pageUnits << 11 | (key ? 1 << 15 : 0) | indexes << 16;
  }

  /**
   * The store's example table SALES.ITEMS: ID INTEGER, NAME VARCHAR(40)
   * UTF-8, PRICE ZONED DECIMAL(10,2) nullable; key PK_ITEMS (ID); indexes
   * IX_NAME (NAME) and unique IX_PRICE (PRICE, ID).
   */
  static MDSTable items(MDSInstance ins) {
    MDSTable t = new MDSTable(ins, (short) 3);
    t.colSet[0] = column(t, 1, "ID", "INTEGER", 0, 0, 0, 0, null);
    t.colSet[1] = column(t, 2, "NAME", "VARCHAR", 40, 0, 0, 0, "UTF-8");
    t.colSet[2] = column(t, 3, "PRICE", "ZONED DECIMAL", 0, 0x1, 10, 2, null);
    t.tblKey = key(ins, "PK_ITEMS", 1);
    t.tblIdx[0] = index(ins, "IX_NAME", 0, 2);
    t.tblIdx[1] = index(ins, "IX_PRICE", 0x1, 3, 1);
    return t;
  }

  static final int ITEMS_PACKED = packed(3, 0, true, 2);

  /** A described table against the object that created it, field by field. */
  static void assertSameTable(MDSTable created, short tId, MDSTable d, MDSTableRef ref) {
    assertNotNull("described", d);
    assertSame(ref, d.tblRef);
    assertEquals(created.cntCol, d.cntUsedCol);
    assertEquals(created.cntCol, d.cntCol);
    assertEquals(tId, d.tId);
    // The stored flags hold the create's options and the store's own.
    assertEquals(created.options, d.options & created.options);
    assertEquals(created.extRowLen, d.extRowLen);
    assertEquals(created.intRowLen, d.intRowLen);
    assertEquals(created.nullVecLen, d.nullVecLen);
    assertEquals(created.cntNullCol, d.cntNullCol);
    assertEquals(created.cntVaryCol, d.cntVaryCol);
    assertEquals(created.cntLobCol, d.cntLobCol);
    assertEquals(created.cntLobEds, d.cntLobEds);
    assertEquals(created.cntVirtCol, d.cntVirtCol);
    assertEquals(created.cntSpecCol, d.cntSpecCol);
    assertEquals(created.cntEvdCol, d.cntEvdCol);
    assertEquals(created.cntMueCol, d.cntMueCol);
    assertNotNull(d.createTime);
    for (int i = 0; i < created.cntCol; i++) {
      MDSTable.MDSTCol c = created.colSet[i];
      MDSTable.MDSTCol g = d.colSet[i];
      String at = "column " + c.name;
      assertEquals(at, i + 1, g.ordNo);
      assertEquals(at, c.name, g.name);
      assertEquals(at, c.seqNo, g.seqNo);
      assertEquals(at, c.options, g.options);
      // The store keeps a two-byte column's length in bytes (option 0x80).
      assertEquals(at, (c.options & 0x80) != 0 ? 2 * c.lenValue : c.lenValue, g.lenValue);
      assertEquals(at, c.lenRow, g.lenRow);
      assertEquals(at, c.offRel, g.offRel);
      assertEquals(at, c.offArp, g.offArp);
      assertEquals(at, c.adtCat, g.adtCat);
      assertEquals(at, c.mdsAdt, g.mdsAdt);
      assertEquals(at, c.ntvAdt, g.ntvAdt);
      assertEquals(at, c.decP, g.decP);
      assertEquals(at, c.decS, g.decS);
      assertEquals(at, c.nullRelId, g.nullRelId);
      assertEquals(at, c.mapByte, g.mapByte);
      assertEquals(at, c.mapBit, g.mapBit);
      assertEquals(at, c.charSetId, g.charSetId);
      assertEquals(at, c.collSetId, g.collSetId);
      assertEquals(at, c.dataType, g.dataType);
      assertEquals(at, c.ntvRNum, g.ntvRNum);
    }
    if (created.tblKey != null) {
      assertEquals(created.tblKey.cntKey, d.cntPkdCol);
      assertSameKey(created.tblKey, d.tblKey, ref);
    } else {
      assertEquals(0, d.cntPkdCol);
    }
    for (int i = 0; i < created.cntIdx; i++) {
      assertSameIndex(created.tblIdx[i], d.tblIdx[i], ref);
    }
  }

  static void assertSameKey(MDSTableKey created, MDSTableKey d, MDSTableRef ref) {
    assertNotNull("key described", d);
    assertSame(ref, d.tblRef);
    assertEquals(created.name, d.name);
    assertEquals(created.cntKey, d.cntKey);
    assertArrayEquals(created.keySeq, d.keySeq);
    assertEquals(created.tId, d.tId);
    assertEquals(created.rowLen, d.rowLen);
    assertEquals(0, d.pId);
    assertEquals(created.options, d.options & created.options);
    assertNotNull(d.createTime);
  }

  static void assertSameIndex(MDSTableIndex created, MDSTableIndex d, MDSTableRef ref) {
    assertNotNull("index described", d);
    assertSame(ref, d.tblRef);
    assertEquals(created.name, d.name);
    assertEquals(created.cntKey, d.cntKey);
    assertArrayEquals(created.keySeq, d.keySeq);
    assertEquals(created.tId, d.tId);
    assertEquals(created.rowLen, d.rowLen);
    assertEquals(created.aId, d.aId);
    assertEquals(created.options & 0x1, d.options & 0x1);
    assertNotNull(d.createTime);
  }
}
