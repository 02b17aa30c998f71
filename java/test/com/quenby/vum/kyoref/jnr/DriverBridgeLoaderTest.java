package com.quenby.vum.kyoref.jnr;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;

import com.quenby.vum.kyoref.jmr.JvmTestSupport;
import java.io.File;
import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.stream.Stream;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A class loader holding both bridges, the store bridge and the SQL Server
 * test bridge, with a store, an attachment, a connection and a prepared
 * query open after a copy. The driver bridge holds the Java objects of its
 * attachment, connections and their resources by global references until
 * Java frees them, so such a loader is not collected while its attachment
 * is bound. Ending the attachment alone frees the rest of the driver side;
 * the loader is then collected with the store's objects still open, both
 * libraries are unloaded (the store bridge ends what was open), and a new
 * loader loads both again and copies. No class of the Java layers is used
 * through this test's own loader.
 *
 * The store library is loaded by this test's own loader first, so that its
 * process-wide token pool outlives the bridges and its counts can be read
 * from the next loader.
 */
public class DriverBridgeLoaderTest {
  private static final String PROBE = "com.quenby.vum.kyoref.jnr.testing.LoaderProbe";

  @BeforeClass
  public static void keepTheStoreLibrary() {
    System.load(Paths.get(JvmTestSupport.property("kyo.jvmtest.libdir"), "libkyoc0103.so")
        .toString());
  }

  /** A loader of its own over this JVM's class path: both layers, their tests and JUnit. */
  private static URLClassLoader newLoader() throws Exception {
    String[] entries = System.getProperty("java.class.path").split(File.pathSeparator);
    URL[] urls = new URL[entries.length];
    for (int i = 0; i < entries.length; i++) {
      urls[i] = Paths.get(entries[i]).toUri().toURL();
    }
    return new URLClassLoader(urls, ClassLoader.getPlatformClassLoader());
  }

  private static Object call(ClassLoader loader, String name, Class<?>[] types, Object... args)
      throws Exception {
    return Class.forName(PROBE, true, loader).getMethod(name, types).invoke(null, args);
  }

  /**
   * Runs `name` of the probe in a new loader, once the JVM has unloaded the
   * libraries of the loader before (it lets one loader at a time hold one).
   */
  private static Object inNewLoader(URLClassLoader[] loader, String name, Class<?>[] types,
      Object... args) throws Exception {
    for (int i = 0; ; i++) {
      loader[0] = newLoader();
      try {
        return call(loader[0], name, types, args);
      } catch (InvocationTargetException e) {
        Throwable c = e.getCause() instanceof ExceptionInInitializerError
            ? e.getCause().getCause() : e.getCause();
        boolean stillHeld = c instanceof UnsatisfiedLinkError
            && c.getMessage().contains("already loaded in another classloader");
        if (!stillHeld || i >= 1500) {
          throw e;
        }
        loader[0].close();
        loader[0] = null;
        System.gc();
        Thread.sleep(20);
      }
    }
  }

  /** Drops the loader and collects until it is gone or `rounds` collections have run. */
  private static WeakReference<ClassLoader> drop(URLClassLoader[] loader, int rounds)
      throws Exception {
    loader[0].close();
    WeakReference<ClassLoader> gone = new WeakReference<>(loader[0]);
    loader[0] = null;
    for (int i = 0; i < rounds && gone.get() != null; i++) {
      System.gc();
      Thread.sleep(20);
    }
    return gone;
  }

  @Test
  public void aLoaderWithBothBridgesGoesOnceItsAttachmentEndsAndANewLoaderCopiesAgain()
      throws Exception {
    Class<?>[] open = {String.class, int.class};
    URLClassLoader[] loader = new URLClassLoader[1];
    Path first = JvmTestSupport.tempDir("jnr-loader");
    assertEquals(1, inNewLoader(loader, "openAndCopy", open, first.toString(), 7));

    // The attachment's global references keep the loader while it is bound.
    WeakReference<ClassLoader> kept = drop(loader, 10);
    loader[0] = (URLClassLoader) kept.get();
    assertNotNull("a bound attachment keeps its loader", loader[0]);

    // Its end alone lets the loader go, with the store's objects open.
    call(loader[0], "unbindOnly", new Class<?>[0]);
    assertNull("the loader was collected", drop(loader, 1500).get());

    long[] held = (long[]) inNewLoader(loader, "held", new Class<?>[0]);
    assertArrayEquals("tokens of classes 1 to 13, the store bridge's blocks and references",
        new long[15], held);
    Path second = JvmTestSupport.tempDir("jnr-loader");
    assertEquals(1, call(loader[0], "openAndCopy", open, second.toString(), 8));
    call(loader[0], "closeInOrder", new Class<?>[0]);
    assertArrayEquals(new long[15], (long[]) call(loader[0], "held", new Class<?>[0]));
    assertNull("the loader was collected", drop(loader, 1500).get());
    for (Path p : new Path[] {first, second}) {
      try (Stream<Path> files = Files.walk(p)) {
        files.sorted(Comparator.reverseOrder()).forEach(f -> f.toFile().delete());
      }
    }
  }
}
