package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Paths;
import org.junit.Test;

/**
 * A build lives as long as the class loader of its adaptor class: once the
 * loader is collected the JVM unloads the library (JNI_OnUnload), and a new
 * loader loads it again. The JVM lets one loader at a time hold a library,
 * so the second load succeeding shows the first was unloaded.
 */
public class DriverBridgeUnloadTest {
  private static final String ADAPTOR = "com.quenby.vum.kyoref.jnr.RELHVM.NDSAdaptorRELHVM";

  private static WeakReference<ClassLoader> loadInNewLoader() throws Exception {
    URL[] jars = {Paths.get(JvmTestSupport.property("kyo.jnr.jar")).toUri().toURL(),
                  Paths.get(JvmTestSupport.property("kyo.jmr.jar")).toUri().toURL()};
    URLClassLoader loader = new URLClassLoader(jars, ClassLoader.getPlatformClassLoader());
    Class<?> cls = Class.forName(ADAPTOR, true, loader);
    Object adaptor = cls.getConstructor().newInstance();
    try {
      cls.getMethod("qrclose", int.class, int.class).invoke(adaptor, 0, 0);
      fail("qrclose returned");
    } catch (InvocationTargetException e) {
      // The registered native refuses token 0; an unregistered one would
      // throw UnsatisfiedLinkError.
      assertEquals("registered in this loader", IllegalArgumentException.class,
          e.getCause().getClass());
      assertTrue(e.getCause().getMessage(),
          e.getCause().getMessage().startsWith("JNR - Illogic Invalid Token"));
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
      } catch (UnsatisfiedLinkError | ExceptionInInitializerError e) {
        String message = String.valueOf(e instanceof ExceptionInInitializerError
            ? e.getCause() : e);
        if (!message.contains("already loaded in another classloader") || i >= 1500) {
          throw e;
        }
        System.gc();
        Thread.sleep(20);
      }
    }
  }

  @Test
  public void aCollectedLoaderUnloadsTheBuildAndANewLoaderLoadsItAgain() throws Exception {
    WeakReference<ClassLoader> first = loadInNewLoader();
    collect(first);
    WeakReference<ClassLoader> second = loadAgain();
    collect(second);
    assertNotNull(loadAgain());
  }
}
