package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Paths;
import org.junit.Test;

/**
 * The library lives as long as the class loader that loaded it: once that
 * loader is collected the JVM unloads the library (JNI_OnUnload), and a new
 * loader can load it again. The JVM lets one loader at a time hold a
 * library, so the second load succeeding shows the first was unloaded. No
 * class of the Java layer is used through this test's own loader.
 */
public class LibraryUnloadTest {
  private static final String PKG = "com.quenby.vum.kyoref.jmr.";

  /**
   * Loads the library in a new loader, checks that it works there, and
   * returns nothing but a weak reference to the loader.
   */
  private static WeakReference<ClassLoader> loadInNewLoader() throws Exception {
    URL jar = Paths.get(JvmTestSupport.property("kyo.jmr.jar")).toUri().toURL();
    URLClassLoader loader = new URLClassLoader(new URL[] {jar},
        ClassLoader.getPlatformClassLoader());
    Class.forName(PKG + "MDSLibrary", true, loader).getMethod("load").invoke(null);
    Object[] catSet = (Object[]) Class.forName(PKG + "KYOCategory", true, loader)
        .getField("catSet").get(null);
    assertEquals(16, catSet.length);
    Class<?> instance = Class.forName(PKG + "MDSInstance", true, loader);
    assertEquals((short) 2, instance.getField("mdsVerId").get(null));
    try {
      instance.getMethod("terminate", int.class).invoke(instance.getConstructor().newInstance(), 0);
      fail("terminate returned");
    } catch (InvocationTargetException e) {
      // A registered native: a token of 0 is refused.
      assertEquals("registered in this loader", IllegalArgumentException.class,
          e.getCause().getClass());
    }
    loader.close();
    return new WeakReference<>(loader);
  }

  private static void collect(WeakReference<ClassLoader> ref) throws InterruptedException {
    for (int i = 0; i < 200 && ref.get() != null; i++) {
      System.gc();
      Thread.sleep(20);
    }
    assertNull("the loader was collected", ref.get());
  }

  /** Loads in a new loader, waiting for the unload of the one before. */
  private static WeakReference<ClassLoader> loadAgain() throws Exception {
    for (int i = 0; ; i++) {
      try {
        return loadInNewLoader();
      } catch (InvocationTargetException e) {
        boolean stillHeld = e.getCause() instanceof UnsatisfiedLinkError
            && e.getCause().getMessage().contains("already loaded in another classloader");
        if (!stillHeld || i >= 1500) {
          throw e;
        }
        System.gc();
        Thread.sleep(20);
      }
    }
  }

  @Test
  public void aCollectedLoaderUnloadsTheLibraryAndANewLoaderLoadsItAgain() throws Exception {
    WeakReference<ClassLoader> first = loadInNewLoader();
    collect(first);
    WeakReference<ClassLoader> second = loadAgain();
    collect(second);
    WeakReference<ClassLoader> third = loadAgain();
    assertTrue(third != null);
  }
}
