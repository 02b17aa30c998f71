package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The unload ends the instances still open: the library is loaded in a class
 * loader of its own with instances and sessions open, the loader is
 * collected (the bridge holds its Java objects weakly, so nothing keeps it),
 * and the JVM unloads the bridge. Loaded again in a new loader, the bridge
 * and the token pool hold nothing, and every store opens again at once.
 *
 * The store library is loaded by this test's own loader first, so that it
 * (and the process-wide token pool in it) outlives the bridge, as it does
 * beside a driver bridge. No class of the Java layer is used through this
 * test's own loader.
 */
public class InstanceUnloadTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jmr.testing.UnloadProbe";
  private final StoreTestSupport stores = new StoreTestSupport();

  @BeforeClass
  public static void keepTheStoreLibrary() {
    System.load(Paths.get(JvmTestSupport.property("kyo.jvmtest.libdir"), "libkyoc0103.so")
        .toString());
  }

  @After
  public void removeLocations() throws Exception {
    stores.removeLocations();
  }

  private static URLClassLoader newLoader() throws Exception {
    URL[] jars = {Paths.get(JvmTestSupport.property("kyo.jmr.jar")).toUri().toURL(),
        Paths.get(JvmTestSupport.property("kyo.jmr.tests.jar")).toUri().toURL()};
    return new URLClassLoader(jars, ClassLoader.getPlatformClassLoader());
  }

  private static Object call(ClassLoader loader, String name, Class<?>[] types, Object... args)
      throws Exception {
    Method m = Class.forName(PROBE, true, loader).getMethod(name, types);
    return m.invoke(null, args);
  }

  /**
   * Runs `name` of the probe in a new loader, once the JVM has unloaded the
   * bridge of the loader before (it lets one loader at a time hold it).
   */
  private static Object inNewLoader(URLClassLoader[] loader, String name, Class<?>[] types,
      Object... args) throws Exception {
    for (int i = 0; ; i++) {
      loader[0] = newLoader();
      try {
        return call(loader[0], name, types, args);
      } catch (InvocationTargetException e) {
        Throwable c = e.getCause();
        boolean stillHeld = c instanceof UnsatisfiedLinkError
            && c.getMessage().contains("already loaded in another classloader");
        if (!stillHeld || i >= 1500) {
          throw e;
        }
        loader[0].close();
        System.gc();
        Thread.sleep(20);
      }
    }
  }

  /** Drops the loader and waits until it is collected. */
  private static void collect(URLClassLoader[] loader) throws Exception {
    loader[0].close();
    WeakReference<ClassLoader> gone = new WeakReference<>(loader[0]);
    loader[0] = null;
    for (int i = 0; i < 1500 && gone.get() != null; i++) {
      System.gc();
      Thread.sleep(20);
    }
    assertNull("the loader was collected", gone.get());
  }

  @Test
  public void theUnloadEndsEveryOpenInstanceAndReleasesTheirTokens() throws Exception {
    URLClassLoader[] loader = new URLClassLoader[1];
    for (boolean terminateFirst : new boolean[] {true, false}) {
      Path a = stores.location();
      Path b = stores.location();
      inNewLoader(loader, "openDisplaced",
          new Class<?>[] {String.class, String.class, boolean.class}, a.toString(), b.toString(),
          terminateFirst);
      long[] open = (long[]) call(loader[0], "held", new Class<?>[0]);
      assertEquals("instances open", terminateFirst ? 1 : 2, open[2]);
      assertEquals("sessions", terminateFirst ? 1 : 2, open[1]);
      collect(loader);

      long[] held = (long[]) inNewLoader(loader, "held", new Class<?>[0]);
      assertArrayEquals("tokens of class 1 and 2, instances, blocks, references",
          new long[] {0, 0, 0, 0, 0}, held);
      for (Path p : new Path[] {a, b}) {
        assertEquals("the store opens at once: " + p, 0,
            call(loader[0], "reopen", new Class<?>[] {String.class}, p.toString()));
      }
      collect(loader);
    }
  }

  @Test
  public void theUnloadEndsQueriesStatementsAndRowTablesAndKeepsWhatWasCommitted()
      throws Exception {
    URLClassLoader[] loader = new URLClassLoader[1];
    Path a = stores.location();
    inNewLoader(loader, "openEverything", new Class<?>[] {String.class, int.class},
        a.toString(), 7);
    long[] open = (long[]) call(loader[0], "heldAll", new Class<?>[0]);
    for (int tokClass : new int[] {1, 2, 3, 4, 5, 6, 7}) {
      assertTrue("tokens of class " + tokClass, open[tokClass - 1] > 0);
    }
    collect(loader);

    long[] held = (long[]) inNewLoader(loader, "heldAll", new Class<?>[0]);
    assertArrayEquals("tokens of class 1 to 7, instances, blocks, references", new long[10], held);
    assertEquals(7, call(loader[0], "committedRows", new Class<?>[] {String.class},
        a.toString()));
    collect(loader);
  }
}
