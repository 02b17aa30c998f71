package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.UPDATABLE;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.id;
import static com.quenby.vum.kyoref.jmr.DataTestSupport.row;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.INVALID_TOKEN;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.thrown;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The LOB channels of MDSBlob and MDSClob on a real store: LOBs written
 * piece by piece through a statement's row, read back through queries,
 * rewritten at an updatable query's cursor, the column's slot, and the
 * refusals and state failures of the channels.
 */
public class LobChannelTest {
  private static final int SEGMENT = 32704;
  private static final int READ = 1;
  private static final int UPDATE = 2;
  private static final int[] SIZES = {0, 1, SEGMENT, SEGMENT + 1, 1 << 20};
  private static final String[][] LOBS = {
      {"ID", "INTEGER", "0"}, {"PIC", "BLOB", "1", "2000000"}, {"DOC", "CLOB", "1", "2000000"},
  };

  private final DataTestSupport d = new DataTestSupport();

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("LOBS", LOBS);
  }

  @After
  public void nothingHeld() throws Exception {
    d.close();
  }

  private static MDSBlob blob(MDSRTbl rt) {
    return (MDSBlob) rt.loblSet[0];
  }

  private static MDSClob clob(MDSRTbl rt) {
    return (MDSClob) rt.loblSet[1];
  }

  private static byte[] bytes(int size, int seed) {
    byte[] b = new byte[size];
    for (int i = 0; i < size; i++) {
      b[i] = (byte) (i * 31 + seed);
    }
    return b;
  }

  /** `size` bytes of UTF-8 with one-, two- and three-byte characters. */
  private static String text(int size) {
    StringBuilder s = new StringBuilder();
    int bytes = 0;
    String[] cycle = {"a", "\u00e9", "\u20ac", "z"};
    for (int i = 0; bytes < size; i++) {
      String c = cycle[i % cycle.length];
      int n = c.getBytes(StandardCharsets.UTF_8).length;
      if (bytes + n > size) {
        c = "a";
        n = 1;
      }
      s.append(c);
      bytes += n;
    }
    return s.toString();
  }

  /** A new LOB through `ch`: reset, the pieces, then setLob. */
  private static void write(MDSBlob lob, MDSBlobWriteChnl ch, byte[] data) throws IOException {
    ch.resetLob(lob, lob.ntvDsc, ch.selChl);
    for (int off = 0; off < data.length; off += SEGMENT) {
      int n = Math.min(SEGMENT, data.length - off);
      ch.wBuf.put(0, data, off, n);
      assertEquals(n, ch.writeLob(lob, lob.ntvDsc, n, ch.selChl));
    }
    ch.setLob(lob, lob.ntvDsc, ch.selChl);
    assertNull(lob.mdsDiag);
  }

  private static void write(MDSClob lob, MDSClobWriteChnl ch, String value) throws IOException {
    ch.resetLob(lob, lob.ntvDsc, ch.selChl);
    byte[] data = value.getBytes(StandardCharsets.UTF_8);
    for (int off = 0; off < data.length; off += SEGMENT) {
      int n = Math.min(SEGMENT, data.length - off);
      ch.wBuf.put(0, data, off, n);
      assertEquals(n, ch.writeLob(lob, lob.ntvDsc, n, ch.selChl));
    }
    int chars = value.codePointCount(0, value.length());
    if (ch.selChl == READ) {
      lob.charLength = chars;
    } else {
      lob.updCharLength = chars;
    }
    ch.setLob(lob, lob.ntvDsc, ch.selChl);
  }

  private static byte[] read(MDSBlob lob) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    int n;
    while ((n = lob.rChnl.readLob(lob, lob.ntvDsc, READ)) != -1) {
      assertTrue("piece " + n, n > 0 && n <= SEGMENT);
      byte[] piece = new byte[n];
      lob.tBuf.get(0, piece);
      out.write(piece, 0, n);
    }
    assertNull(lob.mdsDiag);
    return out.toByteArray();
  }

  private static String read(MDSClob lob) throws IOException, CharacterCodingException {
    StringBuilder out = new StringBuilder();
    int n;
    while ((n = lob.rChnl.readLob(lob, lob.ntvDsc, READ)) != -1) {
      assertTrue("piece " + n, n > 0 && n <= SEGMENT);
      byte[] piece = new byte[n];
      lob.tBuf.get(0, piece);
      // Each piece ends on a whole character.
      out.append(StandardCharsets.UTF_8.newDecoder()
          .onMalformedInput(CodingErrorAction.REPORT)
          .decode(ByteBuffer.wrap(piece)));
    }
    return out.toString();
  }

  private void insertRows(int seed) throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSRTbl rt = s.stmRTbl;
    for (int i = 0; i < SIZES.length; i++) {
      row(rt).putInt(rt.vcolSet[0].valOff, i);
      write(blob(rt), blob(rt).wChnl, bytes(SIZES[i], seed));
      assertEquals(SIZES[i], blob(rt).length);
      write(clob(rt), clob(rt).wChnl, text(SIZES[i]));
      assertEquals(SIZES[i], clob(rt).length);
      int[] slot = BridgeTestNatives.rtblLobSlot(rt.ntvDsc, 0);
      assertEquals(READ, slot[0]);
      assertEquals(0, slot[2]);
      assertEquals(0, slot[3]);
      assertEquals(0, BridgeTestNatives.rtblLobSlot(rt.ntvDsc, 1)[3]);
      s.execStm(s.stmDsc);
      assertEquals(-1, blob(rt).length);
    }
    s.relStm(s.stmDsc, 0);
  }

  private void assertRows(int seed, String[] texts) throws Exception {
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    MDSRTbl rt;
    int rows = 0;
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      int i = id(rt);
      assertNull("type-1 rows have no update buffer", blob(rt).uBuf);
      assertEquals(SIZES[i], blob(rt).length);
      assertArrayEquals("blob " + i, bytes(SIZES[i], seed), read(blob(rt)));
      assertEquals(-1, blob(rt).rChnl.readLob(blob(rt), blob(rt).ntvDsc, READ));
      String expected = texts != null ? texts[i] : text(SIZES[i]);
      assertEquals(expected.codePointCount(0, expected.length()), clob(rt).charLength);
      assertEquals("clob " + i, expected, read(clob(rt)));
      rows++;
    }
    assertEquals(SIZES.length, rows);
    q.relQry(q.qryDsc, 0);
  }

  @Test
  public void lobsOfEverySizeWrittenInsertedFetchedAndRewrittenAtTheCursor() throws Exception {
    insertRows(1);
    assertRows(1, null);

    // The empty LOB's first read is the end, with nothing raised.
    MDSQuery u = d.query(UPDATABLE);
    u.openQry(u.qryDsc);
    String[] texts = new String[SIZES.length];
    MDSRTbl rt;
    while ((rt = u.fetchQry(u.qryDsc)) != null) {
      int i = id(rt);
      MDSBlob b = blob(rt);
      write(b, b.uChnl, bytes(SIZES[(i + 1) % SIZES.length], 2));
      assertEquals(SIZES[(i + 1) % SIZES.length], b.updLength);
      int[] slot = BridgeTestNatives.rtblLobSlot(rt.ntvDsc, 0);
      assertEquals(UPDATE, slot[0]);
      assertEquals(1, slot[2]);
      texts[i] = text(SIZES[(i + 1) % SIZES.length]) ;
      write(clob(rt), clob(rt).uChnl, texts[i]);
      u.updateQry(u.qryDsc);
    }
    u.relQry(u.qryDsc, 0);

    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    while ((rt = q.fetchQry(q.qryDsc)) != null) {
      int i = id(rt);
      assertArrayEquals("blob " + i, bytes(SIZES[(i + 1) % SIZES.length], 2), read(blob(rt)));
      // The character count the rewrite gave in updCharLength, not the
      // fetched row's charLength.
      assertEquals("clob " + i, texts[i].codePointCount(0, texts[i].length()), clob(rt).charLength);
      assertEquals("clob " + i, texts[i], read(clob(rt)));
    }
    q.relQry(q.qryDsc, 0);
  }

  @Test
  public void theChannelsRefusalsLeaveTheListUntouched() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSBlob b = blob(s.stmRTbl);
    MDSBlobWriteChnl w = b.wChnl;
    w.wBuf.put(0, bytes(10, 3));
    assertEquals(10, w.writeLob(b, b.ntvDsc, 10, READ));
    for (int bad : new int[] {-1, SEGMENT + 1, Integer.MAX_VALUE}) {
      Throwable t = thrown(() -> w.writeLob(b, b.ntvDsc, bad, READ));
      assertSame(IllegalArgumentException.class, t.getClass());
      assertEquals("JMR - BLWR length invalid", t.getMessage());
    }
    MDSClob c = clob(s.stmRTbl);
    Throwable t = thrown(() -> c.wChnl.writeLob(c, c.ntvDsc, -1, READ));
    assertEquals("JMR - CLWR length invalid", t.getMessage());

    // A piece written and not ended: a new LOB is refused by the list.
    t = thrown(() -> w.resetLob(b, b.ntvDsc, READ));
    assertSame(IllegalStateException.class, t.getClass());
    assertEquals(309, ((MDSException) t.getCause()).mdsRCode);
    assertEquals(309, b.mdsDiag.mdsRCode);
    assertEquals(60, b.mdsDiag.mdsOper);
    assertEquals(11, b.mdsDiag.jmrId);

    w.setLob(b, b.ntvDsc, READ);
    assertEquals(10, b.length);
    assertNull(b.mdsDiag);

    // Selector 2 on a statement row: the update list, its length and flag;
    // a read reset clears the flag.
    w.resetLob(b, b.ntvDsc, UPDATE);
    b.uChnl.wBuf.put(0, bytes(7, 4));
    assertEquals(7, b.uChnl.writeLob(b, b.ntvDsc, 7, UPDATE));
    b.uChnl.setLob(b, b.ntvDsc, UPDATE);
    assertEquals(7, b.updLength);
    assertEquals(10, b.length);
    int[] slot = BridgeTestNatives.rtblLobSlot(s.stmRTbl.ntvDsc, 0);
    assertEquals(UPDATE, slot[0]);
    assertEquals(1, slot[2]);
    b.rChnl.resetLob(b, b.ntvDsc, READ);
    assertEquals(0, BridgeTestNatives.rtblLobSlot(s.stmRTbl.ntvDsc, 0)[2]);

    // The store's own slot token is no LOB object's token.
    t = thrown(() -> b.rChnl.readLob(b, slot[1], READ));
    assertSame(IllegalArgumentException.class, t.getClass());
    assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
    t = thrown(() -> b.rChnl.readLob(b, d.sesToken, READ));
    assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
  }

  @Test
  public void aLockConflictOfAPieceIsAnIoExceptionWithTheWarningKept() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSBlob b = blob(s.stmRTbl);
    b.wChnl.resetLob(b, b.ntvDsc, READ);
    BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_RECORD_NOT_GRANTED, 1, 0);
    Throwable t = null;
    for (int i = 0; i < 4 && t == null; i++) {
      try {
        b.wChnl.writeLob(b, b.ntvDsc, SEGMENT, READ);
      } catch (IOException e) {
        t = e;
      }
    }
    BridgeTestNatives.clearFaults();
    assertNotNull("no piece failed", t);
    assertSame(MDSException.class, t.getCause().getClass());
    assertEquals(480, ((MDSException) t.getCause()).mdsWCode);
    assertEquals(480, b.mdsDiag.mdsWCode);
    assertEquals(62, b.mdsDiag.mdsOper);
  }

  @Test
  public void aReadOnlyQuerysLobRefusesTheUpdateSelector() throws Exception {
    insertRows(5);
    MDSQuery q = d.query(0);
    q.openQry(q.qryDsc);
    MDSRTbl rt = q.fetchQry(q.qryDsc);
    MDSBlob b = blob(rt);
    for (StoreTestSupport.ThrowingRunnable body : new StoreTestSupport.ThrowingRunnable[] {
        () -> b.rChnl.readLob(b, b.ntvDsc, UPDATE),
        () -> b.wChnl.setLob(b, b.ntvDsc, UPDATE),
        () -> b.wChnl.writeLob(b, b.ntvDsc, 1, UPDATE),
    }) {
      Throwable t = thrown(body);
      assertSame(IllegalArgumentException.class, t.getClass());
      assertTrue(t.getMessage(), t.getMessage().endsWith("selChl invalid"));
    }
    assertEquals(0, BridgeTestNatives.rtblLobSlot(rt.ntvDsc, 0)[2]);
    assertArrayEquals(bytes(SIZES[id(rt)], 5), read(b));
  }

  /** Every buffer a LOB object and its channels hold over the column's memory. */
  private static ByteBuffer[] buffers(Object lob) {
    if (lob instanceof MDSBlob) {
      MDSBlob b = (MDSBlob) lob;
      return new ByteBuffer[] {
          b.tBuf, b.uBuf, b.rChnl.rBuf, b.wChnl.wBuf, b.uChnl == null ? null : b.uChnl.wBuf};
    }
    MDSClob c = (MDSClob) lob;
    return new ByteBuffer[] {
        c.tBuf, c.uBuf, c.rChnl.rBuf, c.wChnl.wBuf, c.uChnl == null ? null : c.uChnl.wBuf};
  }

  private static void assertRevoked(String where, Object... lobs) {
    for (Object lob : lobs) {
      ByteBuffer[] held = buffers(lob);
      for (int i = 0; i < held.length; i++) {
        assertNull(where + ": buffer " + i + " of " + lob.getClass().getSimpleName(), held[i]);
      }
    }
  }

  @Test
  public void theReleaseOfARowTableTakesTheChannelsBuffersAway() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSQuery q = d.query(UPDATABLE);
    Object[] statementLobs = {blob(s.stmRTbl), clob(s.stmRTbl)};
    Object[] queryLobs = {blob(q.qryRTbl), clob(q.qryRTbl)};
    for (Object lob : statementLobs) {
      for (ByteBuffer b : buffers(lob)) {
        assertNotNull(b);
      }
    }
    s.relStm(s.stmDsc, 0);
    assertRevoked("relStm", statementLobs);
    q.relQry(q.qryDsc, 0);
    assertRevoked("relQry", queryLobs);

    // A kept write channel no longer reaches the freed memory: a piece put
    // through it finds no buffer, and the natives refuse it before the token.
    MDSBlob kept = (MDSBlob) statementLobs[0];
    MDSBlobWriteChnl w = kept.wChnl;
    Throwable t = thrown(() -> w.wBuf.put(0, (byte) 1));
    assertSame(NullPointerException.class, t.getClass());
    t = thrown(() -> w.writeLob(kept, kept.ntvDsc, 1, READ));
    assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
  }

  @Test
  public void anInstancesEndTakesTheChannelsBuffersAway() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSRTbl generated = d.ins.generate(d.insToken, d.ref, "UTF-8");
    Object[] lobs = {blob(s.stmRTbl), clob(s.stmRTbl), blob(generated), clob(generated)};
    d.ins.terminate(d.insToken);
    d.ins = null;
    assertRevoked("instance end", lobs);
  }

  /** A token handed in with another LOB object is refused before anything changes. */
  @Test
  public void aLobObjectAndItsTokenMustMatch() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSStatement other = d.statement(OPER_INSERT);
    MDSBlob b1 = blob(s.stmRTbl);
    MDSBlob b2 = blob(other.stmRTbl);
    MDSClob c = clob(s.stmRTbl);
    b1.wChnl.resetLob(b1, b1.ntvDsc, READ);
    b1.wChnl.wBuf.put(0, bytes(5, 1));
    assertEquals(5, b1.wChnl.writeLob(b1, b1.ntvDsc, 5, READ));
    b2.length = 77;
    Object[][] cases = {
        {"another BLOB's token", (StoreTestSupport.ThrowingRunnable) () -> b1.wChnl.setLob(b2, b1.ntvDsc, READ)},
        {"a BLOB's token on a CLOB", (StoreTestSupport.ThrowingRunnable) () -> c.rChnl.readLob(c, b1.ntvDsc, READ)},
        {"a BLOB's token on a CLOB write", (StoreTestSupport.ThrowingRunnable) () -> c.wChnl.purgeLob(c, b1.ntvDsc, READ)},
        {"a CLOB's token with a BLOB", (StoreTestSupport.ThrowingRunnable) () -> b1.rChnl.readLob(b1, c.ntvDsc, READ)},
    };
    for (Object[] each : cases) {
      Throwable t = thrown((StoreTestSupport.ThrowingRunnable) each[1]);
      assertSame((String) each[0], IllegalArgumentException.class, t.getClass());
      assertEquals((String) each[0], INVALID_TOKEN, t.getMessage());
    }
    assertEquals(77, b2.length);
    // b1's list is where its own write left it: its own setLob ends the LOB.
    b1.wChnl.setLob(b1, b1.ntvDsc, READ);
    assertEquals(5, b1.length);
    assertNull(b1.mdsDiag);
  }

  @Test
  public void aChannelWithoutItsBufferIsRefusedBeforeTheList() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSBlob b = blob(s.stmRTbl);
    MDSClob c = clob(s.stmRTbl);
    MDSBlobWriteChnl bw = new MDSBlobWriteChnl(b, READ, null);
    MDSBlobReadChnl br = new MDSBlobReadChnl(b, READ, null);
    MDSClobWriteChnl cw = new MDSClobWriteChnl(c, READ, null);
    MDSClobReadChnl cr = new MDSClobReadChnl(c, READ, null);
    Object[][] cases = {
        {"BLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> bw.writeLob(b, b.ntvDsc, 1, READ)},
        {"BLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> bw.setLob(b, b.ntvDsc, READ)},
        {"BLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> bw.resetLob(b, b.ntvDsc, READ)},
        {"BLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> bw.purgeLob(b, b.ntvDsc, READ)},
        {"BLRD NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> br.readLob(b, b.ntvDsc, READ)},
        {"BLRD NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> br.resetLob(b, b.ntvDsc, READ)},
        {"CLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> cw.writeLob(c, c.ntvDsc, 1, READ)},
        {"CLWR NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> cw.setLob(c, c.ntvDsc, READ)},
        {"CLRD NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> cr.readLob(c, c.ntvDsc, READ)},
        {"CLRD NtvDsc is NULL", (StoreTestSupport.ThrowingRunnable) () -> cr.resetLob(c, c.ntvDsc, READ)},
    };
    for (Object[] each : cases) {
      Throwable t = thrown((StoreTestSupport.ThrowingRunnable) each[1]);
      assertSame(IllegalArgumentException.class, t.getClass());
      assertEquals(each[0], t.getMessage());
    }
    // Nothing reached the lists: the LOB is still ended by its own channel.
    b.wChnl.wBuf.put(0, bytes(3, 1));
    assertEquals(3, b.wChnl.writeLob(b, b.ntvDsc, 3, READ));
    b.wChnl.setLob(b, b.ntvDsc, READ);
    assertEquals(3, b.length);
  }

  @Test
  public void aSessionsEndKillsItsLobObjects() throws Exception {
    MDSStatement s = d.statement(OPER_INSERT);
    MDSQuery q = d.query(UPDATABLE);
    MDSBlob sb = blob(s.stmRTbl);
    MDSClob qc = clob(q.qryRTbl);
    d.session.terminate(d.sesToken);
    assertRevoked("session end", sb, clob(s.stmRTbl), blob(q.qryRTbl), qc);
    for (StoreTestSupport.ThrowingRunnable body : new StoreTestSupport.ThrowingRunnable[] {
        () -> sb.rChnl.readLob(sb, sb.ntvDsc, READ),
        () -> sb.wChnl.writeLob(sb, sb.ntvDsc, 1, READ),
        () -> sb.wChnl.setLob(sb, sb.ntvDsc, READ),
        () -> qc.uChnl.purgeLob(qc, qc.ntvDsc, UPDATE),
        () -> qc.rChnl.resetLob(qc, qc.ntvDsc, READ),
    }) {
      Throwable t = thrown(body);
      assertSame(IllegalArgumentException.class, t.getClass());
      assertTrue(t.getMessage(), t.getMessage().startsWith(INVALID_TOKEN));
    }
    assertEquals(0, BridgeTestNatives.tokensInUse(6));
  }
}
