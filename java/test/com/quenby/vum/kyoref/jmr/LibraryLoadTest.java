package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.testing.BridgeTestNatives;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The bridge after a load: the constants it wrote, its natives, and the test
 * store library it runs against.
 */
public class LibraryLoadTest {
  private static JvmTestSupport.ClassTable table;

  @BeforeClass
  public static void load() throws Exception {
    table = JvmTestSupport.ClassTable.read();
    MDSLibrary.load();
  }

  @After
  public void nothingHeldAndNoFaultLeftArmed() {
    BridgeTestNatives.clearFaults();
    assertEquals(0, BridgeTestNatives.liveBlocks());
    assertEquals(0, BridgeTestNatives.globalRefs());
    for (int tokClass = 1; tokClass <= 7; tokClass++) {
      assertEquals("tokens of class " + tokClass, 0, BridgeTestNatives.tokensInUse(tokClass));
    }
  }

  @Test
  public void versionConstantsAreTheStoresVersionWord() {
    assertEquals(2, MDSInstance.mdsVerId);
    assertEquals(2, MDSInstance.mdsRelId);
  }

  @Test
  public void everyStaticConstantHoldsTheTablesValue() throws Exception {
    int written = 0;
    for (JvmTestSupport.Member m : table.of("static")) {
      Class<?> c = Class.forName(table.classes.get(m.cls).replace('/', '.'));
      Object value = c.getDeclaredField(m.name).get(null);
      if (m.extra.equals("-311")) {
        // Left as Java set it: catSet, which the catalogue fills.
        assertNotNull(m.name, value);
        continue;
      }
      assertEquals(m.name, Short.valueOf(Short.parseShort(m.extra)), value);
      written++;
    }
    assertEquals(50, written);
    assertEquals(-84, MDSInstance.mdsMinDsOraS);
    assertEquals(32704, MDSInstance.mdsMaxTblRowLen);
  }

  private static Object zeroOf(Class<?> type) {
    if (!type.isPrimitive()) {
      return null;
    }
    switch (type.getName()) {
      case "boolean": return false;
      case "short": return (short) 0;
      case "long": return 0L;
      default: return 0;
    }
  }

  /**
   * The natives that are built: with zero arguments each refuses its token
   * (or, for initialize, its ordLocSet of 0) with IllegalArgumentException.
   */
  private static final java.util.Set<String> BUILT = java.util.Set.of(
      "MDSInstance.initialize", "MDSInstance.terminate", "MDSInstance.discard",
      "MDSSession.open", "MDSSession.terminate", "MDSSession.beginTxn", "MDSSession.commitTxn",
      "MDSSession.abortTxn", "MDSContainer.create", "MDSContainer.drop", "MDSContainer.describe",
      "MDSTableSet.create", "MDSTableSet.drop", "MDSTableSet.describe", "MDSTable.create",
      "MDSTable.drop", "MDSTable.describe", "MDSTableKey.create", "MDSTableKey.drop",
      "MDSTableKey.describe", "MDSTableIndex.create", "MDSTableIndex.drop",
      "MDSTableIndex.describe", "MDSContainerList.getList", "MDSTableList.getList",
      "MDSTableSetList.getListTbl", "MDSTableSetList.getListCtn", "MDSInstance.generate",
      "MDSRTbl.adapt", "MDSRTbl.remove", "MDSRTbl.reset", "MDSRTblUsage.acqText",
      "MDSQuery.acqQry", "MDSQuery.relQry", "MDSQuery.openQry", "MDSQuery.closeQry",
      "MDSQuery.fetchQry", "MDSQuery.updateQry", "MDSQuery.deleteQry", "MDSStatement.acqStm",
      "MDSStatement.relStm", "MDSStatement.execStm", "MDSBlobReadChnl.readLob",
      "MDSBlobReadChnl.resetLob", "MDSBlobWriteChnl.writeLob", "MDSBlobWriteChnl.setLob",
      "MDSBlobWriteChnl.resetLob", "MDSBlobWriteChnl.purgeLob", "MDSClobReadChnl.readLob",
      "MDSClobReadChnl.resetLob", "MDSClobWriteChnl.writeLob", "MDSClobWriteChnl.setLob",
      "MDSClobWriteChnl.resetLob", "MDSClobWriteChnl.purgeLob", "MDSRTbl.updateVColInt",
      "MDSRTbl.updateVColStr", "MDSRTbl.returnByteArray", "MDSRTbl.replaceByteArray",
      "MDSRTbl.returnString", "MDSRTbl.replaceString", "MDSRTbl.returnBigDec",
      "MDSRTbl.replaceBigDec", "MDSRTbl.returnBigInt", "MDSRTbl.replaceBigInt",
      "MDSRTbl.returnSqlDate", "MDSRTbl.replaceSqlDate", "MDSRTbl.returnSqlTime",
      "MDSRTbl.replaceSqlTime", "MDSRTbl.returnSqlTimestamp", "MDSRTbl.replaceSqlTimestamp",
      "MDSRTbl.returnIntvlYY", "MDSRTbl.replaceIntvlYY", "MDSRTbl.returnIntvlDD",
      "MDSRTbl.replaceIntvlDD");

  /**
   * Each native is registered and, until it is built, throws
   * IllegalStateException naming itself: never UnsatisfiedLinkError, never a
   * crash, whatever its arguments. A built one refuses zero arguments.
   */
  @Test
  public void everyNativeIsRegisteredAndThrowsUntilBuilt() throws Exception {
    int called = 0;
    for (JvmTestSupport.Member m : table.of("native")) {
      Class<?> c = Class.forName(table.classes.get(m.cls).replace('/', '.'));
      String simple = c.getSimpleName();
      for (Method k : c.getDeclaredMethods()) {
        if (!k.getName().equals(m.name) || !ClassTableTest.descriptor(k).equals(m.signature)) {
          continue;
        }
        Object[] args = new Object[k.getParameterCount()];
        for (int i = 0; i < args.length; i++) {
          args[i] = zeroOf(k.getParameterTypes()[i]);
        }
        Object self = null;
        if (!Modifier.isStatic(k.getModifiers())) {
          self = allocate(c);
        }
        try {
          k.invoke(self, args);
          fail(simple + "." + m.name + " returned");
        } catch (InvocationTargetException e) {
          Throwable t = e.getCause();
          String name = simple + "." + m.name;
          if (BUILT.contains(name)) {
            assertEquals(name, IllegalArgumentException.class, t.getClass());
            assertTrue(name + ": " + t.getMessage(), t.getMessage().startsWith("JMR - "));
          } else {
            assertEquals(name, IllegalStateException.class, t.getClass());
            assertEquals("JMR - native not built: " + name, t.getMessage());
          }
        }
        called++;
      }
    }
    assertEquals(94, called);
  }

  /** An object of `c` for an instance native, made without running its own code. */
  private static Object allocate(Class<?> c) throws Exception {
    if (c == MDSInstance.class) {
      return new MDSInstance();
    }
    if (c == MDSRTbl.class) {
      return new MDSRTbl(null, (short) 4, (short) 0, (short) 0);
    }
    if (c == MDSRParm.class) {
      return new MDSRParm(null, (short) 1, (short) 0);
    }
    if (c == MDSRTblUsage.class) {
      return new MDSRTblUsage(null);
    }
    if (c == MDSSession.class) {
      return new MDSSession(null, (short) 1);
    }
    if (c == MDSStatement.class) {
      return new MDSStatement(null, (short) 1);
    }
    if (c == MDSQuery.class) {
      return new MDSQuery(null, (short) 1);
    }
    if (c == MDSContainer.class) {
      return new MDSContainer(null);
    }
    if (c == MDSTableSet.class) {
      return new MDSTableSet(null, (short) 0);
    }
    if (c == MDSTable.class) {
      return new MDSTable(null, (short) 0);
    }
    if (c == MDSTableKey.class) {
      return new MDSTableKey(null, (short) 0);
    }
    if (c == MDSTableIndex.class) {
      return new MDSTableIndex(null, (short) 0);
    }
    if (c == MDSBlobReadChnl.class) {
      return new MDSBlobReadChnl(null, 1, null);
    }
    if (c == MDSBlobWriteChnl.class) {
      return new MDSBlobWriteChnl(null, 1, null);
    }
    if (c == MDSClobReadChnl.class) {
      return new MDSClobReadChnl(null, 1, null);
    }
    if (c == MDSClobWriteChnl.class) {
      return new MDSClobWriteChnl(null, 1, null);
    }
    throw new AssertionError("no instance natives expected on " + c);
  }

  /**
   * The bridge runs against the test store library: arming its allocation
   * seam makes MDS_Initialize answer 800 (no memory), and the next start
   * succeeds.
   */
  @Test
  public void theStoreAllocationSeamGivesEightHundred() throws Exception {
    Path dir = JvmTestSupport.tempDir("jmr-load");
    String uri = "mdscre=prv;loc=" + dir + ";";
    assertEquals(0, BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_ALLOC, 1, 1));
    assertEquals(800, BridgeTestNatives.storeInitialize(uri));
    assertTrue(BridgeTestNatives.storeFaultsFired(BridgeTestNatives.FAULT_ALLOC) >= 1);
    BridgeTestNatives.clearFaults();
    int rc = BridgeTestNatives.storeInitialize(uri);
    assertTrue("a start without faults: " + rc, rc < 2);
  }

  @Test
  public void hookRefusesWhatItCannotArm() {
    assertEquals(-1, BridgeTestNatives.armStoreFaults(7, 1, 1));
    assertEquals(-1, BridgeTestNatives.armStoreFaults(BridgeTestNatives.FAULT_WRITE, 0, 1));
    assertEquals(-1, BridgeTestNatives.storeFaultCalls(-1));
    assertEquals(-1, BridgeTestNatives.tokensInUse(14));
  }
}
