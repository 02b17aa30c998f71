package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.DataTestSupport.OPER_INSERT;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.createUri;
import static com.quenby.vum.kyoref.jmr.StoreTestSupport.instance;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Every native with each kind of token it must refuse: zero and made-up
 * values, a dead token of its own class, live tokens of every other class
 * and the store's own token from a row's LOB slot. Each call is refused
 * with the invalid-token exception before anything changes, and the
 * bridge's counts of live blocks, global references and tokens stay as
 * they were.
 */
public class BadInputTest {
  private static final int INSTANCE = 1, SESSION = 2, QUERY = 3, STATEMENT = 4, ROW_TABLE = 5,
      LOB = 6, PARM_ROW = 7;
  private static final int READ = 1;
  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"NAME", "VARCHAR", "1"}, {"D", "DATE", "1"},
      {"TS", "TIMESTAMP", "1"}, {"AMT", "PACKED DECIMAL", "1"},
      {"PIC", "BLOB", "1", "2000000"}, {"DOC", "CLOB", "1", "2000000"},
  };

  private final DataTestSupport d = new DataTestSupport();
  private MDSStatement stm;
  private MDSQuery qry;
  private MDSRTbl rt;
  private MDSRParm parm;
  private MDSBlob blob;
  private MDSClob clob;
  /** A live token of each class, by class. */
  private final Map<Integer, Integer> live = new LinkedHashMap<>();
  /** A dead token of each class, by class. */
  private final Map<Integer, Integer> dead = new LinkedHashMap<>();
  private int lobSlotToken;
  private MDSInstance otherIns;
  private int otherInsToken;

  @BeforeClass
  public static void load() {
    MDSLibrary.load();
  }

  @Before
  public void openStore() throws Exception {
    d.openTable("BAD", COLUMNS);
    stm = d.statement(OPER_INSERT);
    qry = d.query(0);
    rt = d.ins.generate(d.insToken, d.ref, "UTF-8");
    BridgeTestNatives.rprmAttach(rt.ntvDsc, 1, BridgeTestNatives.PARM_EVERY_COLUMN);
    parm = rt.iSParms;
    blob = (MDSBlob) stm.stmRTbl.loblSet[0];
    clob = (MDSClob) stm.stmRTbl.loblSet[1];
    // A LOB written and finished: the row's slot holds the store's own token.
    blob.wChnl.resetLob(blob, blob.ntvDsc, READ);
    blob.wChnl.wBuf.put(0, (byte) 7);
    blob.wChnl.writeLob(blob, blob.ntvDsc, 1, READ);
    blob.wChnl.setLob(blob, blob.ntvDsc, READ);
    lobSlotToken = BridgeTestNatives.rtblLobSlot(stm.stmRTbl.ntvDsc, 0)[1];
    assertNotEquals(0, lobSlotToken);

    live.put(INSTANCE, d.insToken);
    live.put(SESSION, d.sesToken);
    live.put(QUERY, qry.qryDsc);
    live.put(STATEMENT, stm.stmDsc);
    live.put(ROW_TABLE, rt.ntvDsc);
    live.put(LOB, blob.ntvDsc);
    live.put(PARM_ROW, parm.ntvDsc);

    // Tokens of each class whose objects are gone; made last, so that no
    // later object takes their place.
    MDSRTbl gone = d.ins.generate(d.insToken, d.ref, "UTF-8");
    BridgeTestNatives.rprmAttach(gone.ntvDsc, 1, BridgeTestNatives.PARM_EVERY_COLUMN);
    dead.put(PARM_ROW, gone.iSParms.ntvDsc);
    dead.put(LOB, ((MDSBlob) gone.loblSet[0]).ntvDsc);
    dead.put(ROW_TABLE, gone.ntvDsc);
    gone.remove(gone.ntvDsc);
    MDSQuery q2 = new MDSQuery(d.session, (short) 2);
    dead.put(QUERY, q2.acqQry(d.sesToken, (short) 1, d.ref, 0));
    q2.relQry(dead.get(QUERY), 0);
    MDSStatement s2 = new MDSStatement(d.session, (short) 2);
    dead.put(STATEMENT, s2.acqStm(d.sesToken, (short) 1, d.ref, 0));
    s2.relStm(dead.get(STATEMENT), 0);
    MDSSession ses2 = new MDSSession(d.ins, (short) 2);
    dead.put(SESSION, ses2.open(d.insToken, "wqlmds:C;"));
    ses2.terminate(dead.get(SESSION));
    otherIns = instance(2);
    otherInsToken = StoreTestSupport.open(otherIns,
        createUri("prv", d.stores.location(), "opt=dsk;"));
    otherIns.terminate(otherInsToken);
    dead.put(INSTANCE, otherInsToken);
  }

  @After
  public void nothingHeld() throws Exception {
    d.close();
  }

  interface Call {
    void with(int token) throws Exception;
  }

  /** A native and the class of the token it takes. */
  private static final class Native {
    final String name;
    final int tokClass;
    final Call call;

    Native(String name, int tokClass, Call call) {
      this.name = name;
      this.tokClass = tokClass;
      this.call = call;
    }
  }

  private List<Native> natives() {
    MDSInstance ins = d.ins;
    MDSTableRef ref = d.ref;
    MDSRTbl.MDSVCol amt = rt.vcolSet[4];
    MDSRTbl.MDSVCol id = rt.vcolSet[0];
    MDSRParm.MDSPEle ele = parm.peleSet[0];
    MDSRTblUsage usage = new MDSRTblUsage(rt);
    List<Native> n = new ArrayList<>();
    // Instance, administration and lists.
    n.add(new Native("MDSInstance.terminate", INSTANCE, t -> ins.terminate(t)));
    n.add(new Native("MDSInstance.discard", INSTANCE, t -> ins.discard(t)));
    n.add(new Native("MDSInstance.generate", INSTANCE, t -> ins.generate(t, ref, "UTF-8")));
    n.add(new Native("MDSContainer.create", INSTANCE, t -> new MDSContainer(ins).create(t, "X")));
    n.add(new Native("MDSContainer.drop", INSTANCE, t -> new MDSContainer(ins).drop(t, "C")));
    n.add(new Native("MDSContainer.describe", INSTANCE, t -> MDSContainer.describe(t, "C")));
    n.add(new Native("MDSTable.create", INSTANCE,
        t -> new MDSTable(ins, (short) 1).create(t, AdminTestSupport.ref(ins, "S", "X", 1), 1)));
    n.add(new Native("MDSTable.drop", INSTANCE, t -> new MDSTable(ins, (short) 1).drop(t, ref)));
    n.add(new Native("MDSTable.describe", INSTANCE, t -> MDSTable.describe(t, ref)));
    n.add(new Native("MDSTableKey.create", INSTANCE,
        t -> AdminTestSupport.key(ins, "K", 1).create(t, ref)));
    n.add(new Native("MDSTableKey.drop", INSTANCE,
        t -> new MDSTableKey(ins, (short) 1).drop(t, ref, "PK_BAD")));
    n.add(new Native("MDSTableKey.describe", INSTANCE,
        t -> MDSTableKey.describe(t, ref, "PK_BAD")));
    n.add(new Native("MDSTableIndex.create", INSTANCE,
        t -> AdminTestSupport.index(ins, "IX", 0, 2).create(t, ref)));
    n.add(new Native("MDSTableIndex.drop", INSTANCE,
        t -> new MDSTableIndex(ins, (short) 1).drop(t, ref, "IX")));
    n.add(new Native("MDSTableIndex.describe", INSTANCE,
        t -> MDSTableIndex.describe(t, ref, "IX")));
    n.add(new Native("MDSTableSet.create", INSTANCE,
        t -> new MDSTableSet(ins, (short) 0).create(t, "C", (short) 2, ref, "UTF-8", 0)));
    n.add(new Native("MDSTableSet.drop", INSTANCE,
        t -> new MDSTableSet(ins, (short) 0).drop(t, "C", (short) 1, ref)));
    n.add(new Native("MDSTableSet.describe", INSTANCE,
        t -> MDSTableSet.describe(t, "C", (short) 1, ref)));
    n.add(new Native("MDSContainerList.getList", INSTANCE, t -> MDSContainerList.getList(t)));
    n.add(new Native("MDSTableList.getList", INSTANCE, t -> MDSTableList.getList(t)));
    n.add(new Native("MDSTableSetList.getListTbl", INSTANCE,
        t -> MDSTableSetList.getListTbl(t, ref)));
    n.add(new Native("MDSTableSetList.getListCtn", INSTANCE,
        t -> MDSTableSetList.getListCtn(t, "C")));
    // Sessions.
    n.add(new Native("MDSSession.open", INSTANCE,
        t -> new MDSSession(ins, (short) 3).open(t, "wqlmds:C;")));
    n.add(new Native("MDSSession.terminate", SESSION, t -> d.session.terminate(t)));
    n.add(new Native("MDSSession.beginTxn", SESSION, t -> d.session.beginTxn(t, 0)));
    n.add(new Native("MDSSession.commitTxn", SESSION, t -> d.session.commitTxn(t, 0)));
    n.add(new Native("MDSSession.abortTxn", SESSION, t -> d.session.abortTxn(t, 0)));
    // Queries and statements.
    n.add(new Native("MDSQuery.acqQry", SESSION,
        t -> new MDSQuery(d.session, (short) 3).acqQry(t, (short) 1, ref, 0)));
    n.add(new Native("MDSQuery.relQry", QUERY, t -> qry.relQry(t, 0)));
    n.add(new Native("MDSQuery.openQry", QUERY, t -> qry.openQry(t)));
    n.add(new Native("MDSQuery.closeQry", QUERY, t -> qry.closeQry(t)));
    n.add(new Native("MDSQuery.fetchQry", QUERY, t -> qry.fetchQry(t)));
    n.add(new Native("MDSQuery.updateQry", QUERY, t -> qry.updateQry(t)));
    n.add(new Native("MDSQuery.deleteQry", QUERY, t -> qry.deleteQry(t)));
    n.add(new Native("MDSStatement.acqStm", SESSION,
        t -> new MDSStatement(d.session, (short) 3).acqStm(t, (short) 1, ref, 0)));
    n.add(new Native("MDSStatement.relStm", STATEMENT, t -> stm.relStm(t, 0)));
    n.add(new Native("MDSStatement.execStm", STATEMENT, t -> stm.execStm(t)));
    // Row tables.
    n.add(new Native("MDSRTbl.adapt", ROW_TABLE,
        t -> stm.stmRTbl.adapt(stm.stmDsc, t, new MDSRTblUsage(stm.stmRTbl), 0)));
    n.add(new Native("MDSRTbl.remove", ROW_TABLE, t -> rt.remove(t)));
    n.add(new Native("MDSRTbl.reset", ROW_TABLE, t -> rt.reset(t)));
    n.add(new Native("MDSRTbl.updateVColInt", ROW_TABLE, t -> rt.updateVColInt(t, (short) 0, 1, 1)));
    n.add(new Native("MDSRTbl.updateVColStr", ROW_TABLE,
        t -> rt.updateVColStr(t, (short) 0, 1, "X")));
    n.add(new Native("MDSRTbl.returnByteArray", ROW_TABLE, t -> rt.returnByteArray(t, (short) 0)));
    n.add(new Native("MDSRTbl.replaceByteArray", ROW_TABLE,
        t -> rt.replaceByteArray(t, (short) 0, new byte[4])));
    n.add(new Native("MDSRTbl.returnString", ROW_TABLE, t -> rt.returnString(t, (short) 1)));
    n.add(new Native("MDSRTbl.replaceString", ROW_TABLE,
        t -> rt.replaceString(t, (short) 1, "x")));
    n.add(new Native("MDSRTbl.returnBigDec", ROW_TABLE, t -> rt.returnBigDec(t, amt, (short) 4)));
    n.add(new Native("MDSRTbl.replaceBigDec", ROW_TABLE,
        t -> rt.replaceBigDec(t, amt, (short) 4, 1, 0, "1")));
    n.add(new Native("MDSRTbl.returnIntvlYY", ROW_TABLE,
        t -> rt.returnIntvlYY(t, (short) 0, new int[3])));
    n.add(new Native("MDSRTbl.replaceIntvlYY", ROW_TABLE,
        t -> rt.replaceIntvlYY(t, (short) 0, new int[3])));
    n.add(new Native("MDSRTbl.returnIntvlDD", ROW_TABLE,
        t -> rt.returnIntvlDD(t, (short) 0, new int[6])));
    n.add(new Native("MDSRTbl.replaceIntvlDD", ROW_TABLE,
        t -> rt.replaceIntvlDD(t, (short) 0, new int[6])));
    n.add(new Native("MDSRTbl.returnSqlDate", ROW_TABLE,
        t -> rt.returnSqlDate(t, (short) 2, new int[1])));
    n.add(new Native("MDSRTbl.replaceSqlDate", ROW_TABLE,
        t -> rt.replaceSqlDate(t, (short) 2, new int[1])));
    n.add(new Native("MDSRTbl.returnSqlTime", ROW_TABLE,
        t -> rt.returnSqlTime(t, (short) 3, new int[1])));
    n.add(new Native("MDSRTbl.replaceSqlTime", ROW_TABLE,
        t -> rt.replaceSqlTime(t, (short) 3, new int[1])));
    n.add(new Native("MDSRTbl.returnSqlTimestamp", ROW_TABLE,
        t -> rt.returnSqlTimestamp(t, (short) 3, new int[4])));
    n.add(new Native("MDSRTbl.replaceSqlTimestamp", ROW_TABLE,
        t -> rt.replaceSqlTimestamp(t, (short) 3, new int[4])));
    n.add(new Native("MDSRTbl.returnBigInt", ROW_TABLE, t -> rt.returnBigInt(t, id, (short) 0)));
    n.add(new Native("MDSRTbl.replaceBigInt", ROW_TABLE,
        t -> rt.replaceBigInt(t, id, (short) 0, 1, "1")));
    n.add(new Native("MDSRTblUsage.acqText", ROW_TABLE, t -> usage.acqText(t, 1)));
    // Parameter rows.
    n.add(new Native("MDSRParm.remove", PARM_ROW, t -> parm.remove(t)));
    n.add(new Native("MDSRParm.reset", PARM_ROW, t -> parm.reset(t)));
    n.add(new Native("MDSRParm.returnByteArray", PARM_ROW,
        t -> parm.returnByteArray(t, (short) 0)));
    n.add(new Native("MDSRParm.replaceByteArray", PARM_ROW,
        t -> parm.replaceByteArray(t, (short) 0, new byte[4])));
    n.add(new Native("MDSRParm.returnString", PARM_ROW, t -> parm.returnString(t, (short) 0)));
    n.add(new Native("MDSRParm.replaceString", PARM_ROW,
        t -> parm.replaceString(t, (short) 0, "x")));
    n.add(new Native("MDSRParm.returnBigDec", PARM_ROW,
        t -> parm.returnBigDec(t, ele, (short) 0)));
    n.add(new Native("MDSRParm.replaceBigDec", PARM_ROW,
        t -> parm.replaceBigDec(t, ele, (short) 0, 1, 0, "1")));
    n.add(new Native("MDSRParm.returnIntvlYY", PARM_ROW,
        t -> parm.returnIntvlYY(t, (short) 0, new int[3])));
    n.add(new Native("MDSRParm.replaceIntvlYY", PARM_ROW,
        t -> parm.replaceIntvlYY(t, (short) 0, new int[3])));
    n.add(new Native("MDSRParm.returnIntvlDD", PARM_ROW,
        t -> parm.returnIntvlDD(t, (short) 0, new int[6])));
    n.add(new Native("MDSRParm.replaceIntvlDD", PARM_ROW,
        t -> parm.replaceIntvlDD(t, (short) 0, new int[6])));
    n.add(new Native("MDSRParm.returnSqlDate", PARM_ROW,
        t -> parm.returnSqlDate(t, (short) 0, new int[1])));
    n.add(new Native("MDSRParm.replaceSqlDate", PARM_ROW,
        t -> parm.replaceSqlDate(t, (short) 0, new int[1])));
    n.add(new Native("MDSRParm.returnSqlTime", PARM_ROW,
        t -> parm.returnSqlTime(t, (short) 0, new int[1])));
    n.add(new Native("MDSRParm.replaceSqlTime", PARM_ROW,
        t -> parm.replaceSqlTime(t, (short) 0, new int[1])));
    n.add(new Native("MDSRParm.returnSqlTimestamp", PARM_ROW,
        t -> parm.returnSqlTimestamp(t, (short) 0, new int[4])));
    n.add(new Native("MDSRParm.replaceSqlTimestamp", PARM_ROW,
        t -> parm.replaceSqlTimestamp(t, (short) 0, new int[4])));
    n.add(new Native("MDSRParm.returnBigInt", PARM_ROW,
        t -> parm.returnBigInt(t, ele, (short) 0)));
    n.add(new Native("MDSRParm.replaceBigInt", PARM_ROW,
        t -> parm.replaceBigInt(t, ele, (short) 0, 1, "1")));
    // LOB channels.
    n.add(new Native("MDSBlobReadChnl.readLob", LOB, t -> blob.rChnl.readLob(blob, t, READ)));
    n.add(new Native("MDSBlobReadChnl.resetLob", LOB, t -> blob.rChnl.resetLob(blob, t, READ)));
    n.add(new Native("MDSBlobWriteChnl.writeLob", LOB,
        t -> blob.wChnl.writeLob(blob, t, 1, READ)));
    n.add(new Native("MDSBlobWriteChnl.setLob", LOB, t -> blob.wChnl.setLob(blob, t, READ)));
    n.add(new Native("MDSBlobWriteChnl.resetLob", LOB, t -> blob.wChnl.resetLob(blob, t, READ)));
    n.add(new Native("MDSBlobWriteChnl.purgeLob", LOB, t -> blob.wChnl.purgeLob(blob, t, READ)));
    n.add(new Native("MDSClobReadChnl.readLob", LOB, t -> clob.rChnl.readLob(clob, t, READ)));
    n.add(new Native("MDSClobReadChnl.resetLob", LOB, t -> clob.rChnl.resetLob(clob, t, READ)));
    n.add(new Native("MDSClobWriteChnl.writeLob", LOB,
        t -> clob.wChnl.writeLob(clob, t, 1, READ)));
    n.add(new Native("MDSClobWriteChnl.setLob", LOB, t -> clob.wChnl.setLob(clob, t, READ)));
    n.add(new Native("MDSClobWriteChnl.resetLob", LOB, t -> clob.wChnl.resetLob(clob, t, READ)));
    n.add(new Native("MDSClobWriteChnl.purgeLob", LOB, t -> clob.wChnl.purgeLob(clob, t, READ)));
    return n;
  }

  // The invalid-token refusal, whatever the native's own prefix.
  private static final Pattern INVALID = Pattern.compile("^JMR - (\\w+ )?Illogic Invalid (\\w+ )?Token");

  /** The bridge's counts: live blocks, global references, tokens of each class. */
  private static long[] counts() {
    long[] c = new long[9];
    c[0] = BridgeTestNatives.liveBlocks();
    c[1] = BridgeTestNatives.globalRefs();
    for (int k = 1; k <= 7; k++) {
      c[k + 1] = BridgeTestNatives.tokensInUse(k);
    }
    return c;
  }

  @Test
  public void everyNativeRefusesEveryTokenThatIsNotALiveOneOfItsClass() throws Exception {
    long[] before = counts();
    List<String> wrong = new ArrayList<>();
    int calls = 0;
    for (Native n : natives()) {
      Map<String, Integer> bad = new LinkedHashMap<>();
      bad.put("zero", 0);
      bad.put("all ones", -1);
      bad.put("made up", 0x7FFFFFFF);
      bad.put("dead", dead.get(n.tokClass));
      bad.put("LOB slot", lobSlotToken);
      for (Map.Entry<Integer, Integer> e : live.entrySet()) {
        if (e.getKey() != n.tokClass) {
          bad.put("class " + e.getKey(), e.getValue());
        }
      }
      for (Map.Entry<String, Integer> b : bad.entrySet()) {
        String at = n.name + " with the " + b.getKey() + " token";
        Throwable t = null;
        try {
          n.call.with(b.getValue());
        } catch (Throwable thrown) {
          t = thrown;
        }
        if (t == null) {
          wrong.add(at + ": nothing thrown");
        } else if (t.getClass() != IllegalArgumentException.class
            || !INVALID.matcher(t.getMessage()).find()) {
          wrong.add(at + ": " + t);
        }
        long[] after = counts();
        if (!Arrays.equals(before, after)) {
          wrong.add(at + ": counts " + Arrays.toString(before) + " became "
              + Arrays.toString(after));
          before = after;
        }
        calls++;
      }
    }
    assertEquals(String.join("\n", wrong), 0, wrong.size());
    assertTrue(calls > 700);
  }

  private static final String JAVA_SEC = "JMR - JavaSec Invalid";
  private static final String COLUMN_OUTSIDE = "JMR - Column index outside the row table";
  private static final String ELEMENT_OUTSIDE = "JMR - Element index outside the parameter row";
  private static final String WRAPPED = "MDSException Generated refer to cause field";

  /** A bad argument: the call, the exception's class and its message's start (null: none). */
  private static Object[] bad(String name, Call call, Class<?> raised, String text) {
    return new Object[] {name, call, raised, text};
  }

  @Test
  public void nullObjectsAndArraysAndOutOfRangeValuesGetTheirDocumentedExceptions()
      throws Exception {
    MDSInstance ins = d.ins;
    MDSTableRef ref = d.ref;
    int tok = d.insToken;
    MDSRTbl srt = stm.stmRTbl;
    int st = srt.ntvDsc;
    int pt = parm.ntvDsc;
    MDSRTbl.MDSVCol amt = srt.vcolSet[4];
    short cols = srt.vcolCnt;
    short eles = parm.peleCnt;
    MDSTableRef noVersion = AdminTestSupport.ref(ins, "S", "BAD", MDSInstance.mdsMaxTblVer + 1);
    MDSTableRef zeroVersion = AdminTestSupport.ref(ins, "S", "BAD", 0);
    Object[][] cases = {
        // Null objects, strings and arrays.
        bad("container create, null name", t -> new MDSContainer(ins).create(tok, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("container describe, null name", t -> MDSContainer.describe(tok, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("table create, null reference",
            t -> new MDSTable(ins, (short) 1).create(tok, null, 1),
            IllegalStateException.class, WRAPPED),
        bad("table create, null column",
            t -> new MDSTable(ins, (short) 1).create(tok, AdminTestSupport.ref(ins, "S", "X", 1), 1),
            IllegalStateException.class, WRAPPED),
        bad("table describe, null reference", t -> MDSTable.describe(tok, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("key describe, null name", t -> MDSTableKey.describe(tok, ref, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("table set create, null container",
            t -> new MDSTableSet(ins, (short) 0).create(tok, null, (short) 2, ref, "UTF-8", 0),
            IllegalArgumentException.class, JAVA_SEC),
        bad("table set list, null container", t -> MDSTableSetList.getListCtn(tok, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("table set list, null reference", t -> MDSTableSetList.getListTbl(tok, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("generate, null reference", t -> ins.generate(tok, null, "UTF-8"),
            IllegalArgumentException.class, JAVA_SEC),
        bad("session open, null options",
            t -> new MDSSession(ins, (short) 3).open(tok, null),
            IllegalArgumentException.class, "JMR - Illogic initialize GetNStr"),
        bad("query acquire, null reference",
            t -> new MDSQuery(d.session, (short) 3).acqQry(d.sesToken, (short) 1, null, 0),
            IllegalArgumentException.class, JAVA_SEC),
        bad("statement acquire, null reference",
            t -> new MDSStatement(d.session, (short) 3).acqStm(d.sesToken, (short) 1, null, 0),
            IllegalArgumentException.class, JAVA_SEC),
        bad("replaceSqlDate, null array", t -> srt.replaceSqlDate(st, (short) 2, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("returnSqlDate, null array", t -> srt.returnSqlDate(st, (short) 2, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("replaceIntvlYY, null array", t -> srt.replaceIntvlYY(st, (short) 0, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("replaceSqlTimestamp, short array",
            t -> srt.replaceSqlTimestamp(st, (short) 3, new int[1]),
            ArrayIndexOutOfBoundsException.class, null),
        bad("replaceBigDec, null column object",
            t -> srt.replaceBigDec(st, null, (short) 4, 1, 0, "1"),
            IllegalArgumentException.class, "JMR - RTBL MDSVCol Options invalid"),
        bad("element replaceSqlDate, null array", t -> parm.replaceSqlDate(pt, (short) 0, null),
            IllegalArgumentException.class, JAVA_SEC),
        bad("element replaceBigDec, null element object",
            t -> parm.replaceBigDec(pt, null, (short) 0, 1, 0, "1"),
            IllegalArgumentException.class, "JMR - PELE MDSVCol Options invalid"),
        bad("readLob, null LOB object", t -> blob.rChnl.readLob(null, blob.ntvDsc, READ),
            IllegalArgumentException.class, JAVA_SEC),
        bad("writeLob, null LOB object", t -> blob.wChnl.writeLob(null, blob.ntvDsc, 1, READ),
            IllegalArgumentException.class, JAVA_SEC),
        // Indexes outside the row table and the parameter row.
        bad("replaceSqlDate, column -1", t -> srt.replaceSqlDate(st, (short) -1, new int[1]),
            IllegalArgumentException.class, COLUMN_OUTSIDE),
        bad("replaceString, column count", t -> srt.replaceString(st, cols, "x"),
            IllegalArgumentException.class, COLUMN_OUTSIDE),
        bad("returnSqlDate, column 32767",
            t -> srt.returnSqlDate(st, Short.MAX_VALUE, new int[1]),
            IllegalArgumentException.class, COLUMN_OUTSIDE),
        bad("returnByteArray, column -32768", t -> srt.returnByteArray(st, Short.MIN_VALUE),
            IllegalArgumentException.class, COLUMN_OUTSIDE),
        bad("updateVColInt, column -1", t -> srt.updateVColInt(st, (short) -1, 1, 1),
            IllegalArgumentException.class, COLUMN_OUTSIDE),
        bad("element returnString, element -1", t -> parm.returnString(pt, (short) -1),
            IllegalArgumentException.class, ELEMENT_OUTSIDE),
        bad("element returnByteArray, element count", t -> parm.returnByteArray(pt, eles),
            IllegalArgumentException.class, ELEMENT_OUTSIDE),
        // Lengths.
        bad("BLOB writeLob, length -1", t -> blob.wChnl.writeLob(blob, blob.ntvDsc, -1, READ),
            IllegalArgumentException.class, "JMR - BLWR length invalid"),
        bad("BLOB writeLob, a byte past the buffer",
            t -> blob.wChnl.writeLob(blob, blob.ntvDsc, blob.wChnl.wBuf.capacity() + 1, READ),
            IllegalArgumentException.class, "JMR - BLWR length invalid"),
        bad("CLOB writeLob, largest int",
            t -> clob.wChnl.writeLob(clob, clob.ntvDsc, Integer.MAX_VALUE, READ),
            IllegalArgumentException.class, "JMR - CLWR length invalid"),
        // Versions.
        bad("table describe, version past the limit", t -> MDSTable.describe(tok, noVersion),
            IllegalArgumentException.class, "JMR - TREF TblVer invalid"),
        bad("table describe, version 0", t -> MDSTable.describe(tok, zeroVersion),
            MDSException.class, "MDS_RET_ADMTBLIVER(224)"),
        bad("table set describe, version -1",
            t -> MDSTableSet.describe(tok, "C", (short) -1, ref),
            IllegalArgumentException.class, "JMR - MCTS dsVer invalid"),
        // Selectors.
        bad("updateVColInt, attribute 99", t -> srt.updateVColInt(st, (short) 0, 99, 1),
            IllegalArgumentException.class, "updateVColInt Unknown Attribute Type"),
        bad("updateVColStr, attribute 99", t -> srt.updateVColStr(st, (short) 0, 99, "x"),
            IllegalArgumentException.class, "updateVColStr Unknown Attribute Type"),
        bad("initialize, location slot 0", t -> new MDSInstance().initialize(null, 0),
            IllegalArgumentException.class, "JMR - MINS ordLocSet"),
    };
    long[] before = counts();
    List<String> wrong = new ArrayList<>();
    for (Object[] c : cases) {
      String at = (String) c[0];
      Throwable t = null;
      try {
        ((Call) c[1]).with(0);
      } catch (Throwable thrown) {
        t = thrown;
      }
      if (t == null) {
        wrong.add(at + ": nothing thrown");
      } else if (t.getClass() != c[2]
          || (c[3] != null && !String.valueOf(t.getMessage()).startsWith((String) c[3]))) {
        wrong.add(at + ": " + t);
      }
      long[] after = counts();
      if (!Arrays.equals(before, after)) {
        wrong.add(at + ": counts " + Arrays.toString(before) + " became "
            + Arrays.toString(after));
        before = after;
      }
    }
    assertEquals(String.join("\n", wrong), 0, wrong.size());
    // An unknown verb kind is answered, not refused.
    assertEquals("Unknown Verb", new MDSRTblUsage(srt).acqText(st, 99));
    assertEquals("Unknown Verb", new MDSRTblUsage(srt).acqText(st, -1));
    // Nothing reached the table.
    qry.openQry(qry.qryDsc);
    assertEquals(null, qry.fetchQry(qry.qryDsc));
    qry.closeQry(qry.qryDsc);
  }
}
