package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import com.quenby.vum.kyoref.jnr.testing.AdaptorProbe;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The six test bridges loaded side by side in this JVM (library path: the
 * test build's folder), each registering its 26 natives into its own
 * adaptor class; the Java classes as the checked-in class table names them.
 */
public class DriverBridgeLoadTest {
  static final String[] CODES = {"RELZQF", "RELMSS", "RELSYB", "RELHVM", "RELKZ4", "RELORA"};

  private static final List<String> classes = new ArrayList<>();
  private static final List<String[]> members = new ArrayList<>();

  @BeforeClass
  public static void readTable() throws Exception {
    for (String line : Files.readAllLines(Paths.get(JvmTestSupport.property("kyo.jnr.classTable")))) {
      if (line.isEmpty() || line.startsWith("#")) {
        continue;
      }
      String[] f = line.split(" ");
      if (f[0].equals("class")) {
        classes.add(f[2]);
      } else {
        members.add(f);
      }
    }
  }

  private static List<String[]> of(String kind, int cls) {
    List<String[]> out = new ArrayList<>();
    for (String[] m : members) {
      if (m[0].equals(kind) && Integer.parseInt(m[1]) == cls) {
        out.add(m);
      }
    }
    return out;
  }

  /** The JNI signature of a Java type. */
  static String signature(Class<?> t) {
    if (t.isArray()) {
      return "[" + signature(t.getComponentType());
    }
    if (t.isPrimitive()) {
      Map<Class<?>, String> p = new HashMap<>();
      p.put(int.class, "I");
      p.put(short.class, "S");
      p.put(boolean.class, "Z");
      p.put(void.class, "V");
      p.put(long.class, "J");
      p.put(byte.class, "B");
      return p.get(t);
    }
    return "L" + t.getName().replace('.', '/') + ";";
  }

  static String signature(Method m) {
    StringBuilder b = new StringBuilder("(");
    for (Class<?> p : m.getParameterTypes()) {
      b.append(signature(p));
    }
    return b.append(")").append(signature(m.getReturnType())).toString();
  }

  private static Class<?> load(String jniName) throws ClassNotFoundException {
    return Class.forName(jniName.replace('/', '.'));
  }

  @Test
  public void sixBuildsLoadSideBySideEachWithItsOwn26Natives() throws Exception {
    for (String code : CODES) {
      Class<?> cls = Class.forName(AdaptorProbe.adaptorClass(code));
      assertEquals(code, 26, AdaptorProbe.registeredNatives(cls));
    }
  }

  @Test
  public void aMoveOnADeadTokenIsRefusedWithItsOwnText() throws Exception {
    Class<?> cls = Class.forName(AdaptorProbe.adaptorClass("RELMSS"));
    NDSAdaptor adaptor = (NDSAdaptor) cls.getConstructor().newInstance();
    try {
      adaptor.antransfer(0, 0, 0, 0, 0);
      throw new AssertionError("no exception");
    } catch (IllegalArgumentException e) {
      assertTrue(e.getMessage(),
          e.getMessage().startsWith("JNR - NDS_TRANSFER NQRY Illogic Invalid Token"));
    }
  }

  @Test
  public void eachAdaptorDeclaresTheTablesNativesInOrder() throws Exception {
    List<String[]> natives = of("native", 4);
    assertEquals(26, natives.size());
    for (String code : CODES) {
      Class<?> cls = Class.forName(AdaptorProbe.adaptorClass(code));
      assertTrue(Modifier.isFinal(cls.getModifiers()));
      assertEquals(NDSAdaptor.class, cls.getSuperclass());
      Map<String, String> declared = new HashMap<>();
      for (Method m : cls.getDeclaredMethods()) {
        if (Modifier.isNative(m.getModifiers())) {
          assertFalse(m.getName(), Modifier.isStatic(m.getModifiers()));
          declared.put(m.getName(), signature(m));
        }
      }
      assertEquals(code, 26, declared.size());
      for (String[] n : natives) {
        assertEquals(code + "." + n[3], n[4], declared.get(n[3]));
      }
    }
  }

  @Test
  public void theClassesHaveTheTablesFieldsInOrderAndNoStatics() throws Exception {
    for (int c = 0; c < classes.size(); ++c) {
      String name = classes.get(c);
      if (name.startsWith("java/lang/")) {
        continue;
      }
      // Class 4's fields are the adaptors' common ones.
      Class<?> cls = c == 4 ? NDSAdaptor.class : load(name);
      List<String> want = new ArrayList<>();
      for (String[] f : of("field", c)) {
        want.add(f[3] + " " + f[4]);
      }
      List<String> got = new ArrayList<>();
      for (Field f : cls.getDeclaredFields()) {
        if (Modifier.isStatic(f.getModifiers())) {
          if (c != 6 && c != 14) {  // the exceptions' serialVersionUID
            throw new AssertionError(name + " has static field " + f.getName());
          }
          continue;
        }
        got.add(f.getName() + " " + signature(f.getType()));
      }
      assertEquals(name, want, got);
      for (String[] m : of("method", c)) {
        if (m[3].equals("<init>")) {
          // "(Lx;S)V": the constructor's parameters.
          boolean found = false;
          for (Constructor<?> k : cls.getConstructors()) {
            StringBuilder b = new StringBuilder("(");
            for (Class<?> p : k.getParameterTypes()) {
              b.append(signature(p));
            }
            found |= b.append(")V").toString().equals(m[4]);
          }
          assertTrue(name + " constructor " + m[4], found);
        }
      }
    }
    for (String code : CODES) {
      for (Field f : Class.forName(AdaptorProbe.adaptorClass(code)).getDeclaredFields()) {
        throw new AssertionError(code + " declares field " + f.getName());
      }
    }
  }

  @Test
  public void exceptionsAreChecked() {
    assertTrue(Exception.class.isAssignableFrom(NDSException.class));
    assertFalse(RuntimeException.class.isAssignableFrom(NDSException.class));
  }
}
