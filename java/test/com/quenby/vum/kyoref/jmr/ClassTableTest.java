package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.IOException;
import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The Java classes against the bridge's class table: every class, field,
 * constructor, method and native the table names exists with the table's
 * signature, so the bridge's bind finds them all; and the constructors make
 * what the bridge reads.
 */
public class ClassTableTest {
  private static final String OWN_PACKAGE = "com/quenby/vum/kyoref/jmr/";

  private static JvmTestSupport.ClassTable table;

  @BeforeClass
  public static void readTable() throws IOException {
    table = JvmTestSupport.ClassTable.read();
  }

  private static Class<?> classAt(int index) throws ClassNotFoundException {
    return Class.forName(table.classes.get(index).replace('/', '.'), false,
        ClassTableTest.class.getClassLoader());
  }

  /** The JVM type descriptor of a class, as the JNI signatures write it. */
  static String descriptor(Class<?> c) {
    if (c.isArray()) {
      return "[" + descriptor(c.getComponentType());
    }
    if (c.isPrimitive()) {
      switch (c.getName()) {
        case "boolean": return "Z";
        case "byte": return "B";
        case "char": return "C";
        case "short": return "S";
        case "int": return "I";
        case "long": return "J";
        case "float": return "F";
        case "double": return "D";
        case "void": return "V";
        default: throw new AssertionError(c);
      }
    }
    return "L" + c.getName().replace('.', '/') + ";";
  }

  static String descriptor(Executable e) {
    StringBuilder sb = new StringBuilder("(");
    for (Class<?> p : e.getParameterTypes()) {
      sb.append(descriptor(p));
    }
    sb.append(')');
    sb.append(e instanceof Method ? descriptor(((Method) e).getReturnType()) : "V");
    return sb.toString();
  }

  @Test
  public void theTableHasItsCounts() {
    assertEquals(38, table.classes.size());
    assertEquals(361, table.of("field").size());
    assertEquals(94, table.of("native").size());
    assertEquals(51, table.of("static").size());
    int ownClasses = 0;
    for (String name : table.classes) {
      if (name.startsWith(OWN_PACKAGE)) {
        ownClasses++;
      }
    }
    assertEquals("the Java layer's own classes", 32, ownClasses);
  }

  @Test
  public void everyClassOfTheTableIsOnTheClassPath() throws Exception {
    for (int i = 0; i < table.classes.size(); i++) {
      Class<?> c = classAt(i);
      if (table.classes.get(i).startsWith(OWN_PACKAGE)) {
        assertTrue(c.getName() + " is public", Modifier.isPublic(c.getModifiers()));
      }
    }
  }

  @Test
  public void everyInstanceFieldHasItsTypeAndIsNotStatic() throws Exception {
    List<String> faults = new ArrayList<>();
    for (JvmTestSupport.Member m : table.of("field")) {
      Class<?> c = classAt(m.cls);
      try {
        Field f = c.getDeclaredField(m.name);
        if (!descriptor(f.getType()).equals(m.signature)) {
          faults.add(c.getName() + "." + m.name + " is " + descriptor(f.getType()));
        }
        if (Modifier.isStatic(f.getModifiers())) {
          faults.add(c.getName() + "." + m.name + " is static");
        }
      } catch (NoSuchFieldException e) {
        faults.add(c.getName() + "." + m.name + " missing");
      }
    }
    assertEquals(new ArrayList<String>(), faults);
  }

  @Test
  public void staticsTheBindWritesAreWritableShorts() throws Exception {
    for (JvmTestSupport.Member m : table.of("static")) {
      Field f = classAt(m.cls).getDeclaredField(m.name);
      String where = f.getDeclaringClass().getName() + "." + m.name;
      assertTrue(where + " is static", Modifier.isStatic(f.getModifiers()));
      assertFalse(where + " is not final", Modifier.isFinal(f.getModifiers()));
      assertEquals(where, m.signature, descriptor(f.getType()));
    }
  }

  @Test
  public void everyCachedMethodAndConstructorExists() throws Exception {
    for (JvmTestSupport.Member m : table.of("method")) {
      Class<?> c = classAt(m.cls);
      boolean found = false;
      if (m.name.equals("<init>")) {
        for (Constructor<?> k : c.getConstructors()) {
          found |= descriptor(k).equals(m.signature);
        }
      } else {
        for (Method k : c.getMethods()) {
          found |= k.getName().equals(m.name) && descriptor(k).equals(m.signature);
        }
      }
      assertTrue(c.getName() + " " + m.name + m.signature, found);
    }
  }

  @Test
  public void everyNativeIsDeclaredWithItsSignatureAndBinding() throws Exception {
    List<String> faults = new ArrayList<>();
    int natives = 0;
    for (JvmTestSupport.Member m : table.of("native")) {
      Class<?> c = classAt(m.cls);
      Method found = null;
      for (Method k : c.getDeclaredMethods()) {
        if (k.getName().equals(m.name) && descriptor(k).equals(m.signature)) {
          found = k;
        }
      }
      String where = c.getName() + "." + m.name + m.signature;
      if (found == null) {
        faults.add(where + " missing");
        continue;
      }
      if (!Modifier.isNative(found.getModifiers())) {
        faults.add(where + " is not native");
      }
      if (Modifier.isStatic(found.getModifiers()) != m.extra.equals("static")) {
        faults.add(where + " should be " + m.extra);
      }
      natives++;
    }
    assertEquals(new ArrayList<String>(), faults);
    assertEquals(94, natives);
  }

  @Test
  public void noOtherNativesThanTheTables() throws Exception {
    int declared = 0;
    for (int i = 0; i < table.classes.size(); i++) {
      if (!table.classes.get(i).startsWith(OWN_PACKAGE)) {
        continue;
      }
      for (Method k : classAt(i).getDeclaredMethods()) {
        if (Modifier.isNative(k.getModifiers())) {
          declared++;
        }
      }
    }
    assertEquals("a native outside the table would never be registered", 94, declared);
  }

  @Test
  public void mdsExceptionIsChecked() {
    assertTrue(Exception.class.isAssignableFrom(MDSException.class));
    assertFalse(RuntimeException.class.isAssignableFrom(MDSException.class));
  }

  @Test
  public void nativesThatReachTheStoreDeclareMdsExceptionAndLobChannelsIoException()
      throws Exception {
    for (JvmTestSupport.Member m : table.of("native")) {
      Class<?> c = classAt(m.cls);
      for (Method k : c.getDeclaredMethods()) {
        if (!k.getName().equals(m.name) || !descriptor(k).equals(m.signature)) {
          continue;
        }
        List<Class<?>> thrown = List.of(k.getExceptionTypes());
        if (c.getSimpleName().endsWith("Chnl")) {
          assertTrue(c.getName() + "." + m.name, thrown.contains(IOException.class));
        } else if (thrown.isEmpty()) {
          // Only natives that work on the row image alone raise no MDSException.
          assertTrue(c.getName() + "." + m.name,
              List.of("reset", "updateVColInt", "updateVColStr", "returnByteArray",
                  "replaceByteArray", "acqText").contains(m.name));
        } else {
          assertEquals(c.getName() + "." + m.name, List.of(MDSException.class), thrown);
        }
      }
    }
  }

  @Test
  public void constructorsMakeTheArraysTheBridgeReads() {
    MDSInstance ins = null;
    MDSTable t = new MDSTable(ins, (short) 3);
    assertEquals(3, t.colSet.length);
    assertEquals(16, t.tblIdx.length);
    assertEquals(5, new MDSTableKey(ins, (short) 5).keySeq.length);
    assertEquals(2, new MDSTableIndex(ins, (short) 2).keySeq.length);
    assertEquals(4, new MDSTableSet(ins, (short) 4).ctsPart.length);
    MDSRTbl r = new MDSRTbl(ins, (short) 4, (short) 2, (short) 7);
    assertEquals(7, r.vcolSet.length);
    assertEquals(2, r.loblSet.length);
    assertEquals(6, new MDSRParm(r, (short) 1, (short) 6).peleSet.length);
    assertEquals(9, new KYOTypeInCategory(9).ntvTypeSet.length);
    assertEquals(16, new KYOCategory(16, false).ticSet.length);
  }

  @Test
  public void rowAndParameterImagesAreReadInTheHostsByteOrder() {
    MDSRTbl r = new MDSRTbl(null, (short) 4, (short) 0, (short) 1);
    r.vBuf = java.nio.ByteBuffer.allocateDirect(8);
    assertEquals(java.nio.ByteOrder.nativeOrder(), r.row().order());
    assertTrue(r.row() == r.vBuf);
    MDSRParm p = new MDSRParm(r, (short) 1, (short) 1);
    p.pBuf = java.nio.ByteBuffer.allocateDirect(8);
    assertEquals(java.nio.ByteOrder.nativeOrder(), p.params().order());
  }

  @Test
  public void lobObjectsMakeTheirChannelsOnTheirBuffers() {
    java.nio.ByteBuffer t = java.nio.ByteBuffer.allocateDirect(8);
    java.nio.ByteBuffer u = java.nio.ByteBuffer.allocateDirect(8);
    MDSBlob b = new MDSBlob(null, t, u, 0, (short) 1, (short) 3);
    assertTrue(b.rChnl.rBuf == t && b.rChnl.selChl == 1 && b.rChnl.owner == b);
    assertTrue(b.wChnl.wBuf == t && b.wChnl.selChl == 1);
    assertTrue(b.uChnl.wBuf == u && b.uChnl.selChl == 2);
    MDSClob c = new MDSClob(null, t, null, 0, (short) 1, (short) 3);
    assertTrue(c.rChnl.rBuf == t && c.wChnl.wBuf == t);
    assertEquals("a read-only row has no update channel", null, c.uChnl);
    assertEquals(1, c.lobOrd);
    assertEquals(3, c.colOrd);
  }
}
