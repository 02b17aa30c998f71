package com.quenby.vum.kyoref.jnr.testing;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/**
 * A child JVM's main: loads the adaptor classes named by their codes
 * (RELMSS ...) one after the other, then prints one line per code, "load:
 * ok" or "load: <exception class>", and "natives: <n>" with the number of
 * its natives that are registered (a call reaches the bridge).
 */
public final class AdaptorProbe {
  private AdaptorProbe() {}

  /** The adaptor class of a build's code. */
  public static String adaptorClass(String code) {
    return "com.quenby.vum.kyoref.jnr." + code + ".NDSAdaptor" + code;
  }

  /** How many of the class's natives reach the bridge when called. */
  public static int registeredNatives(Class<?> cls) throws ReflectiveOperationException {
    Object adaptor = cls.getConstructor().newInstance();
    int registered = 0;
    for (Method m : cls.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers())) {
        continue;
      }
      Object[] args = new Object[m.getParameterCount()];
      Class<?>[] types = m.getParameterTypes();
      for (int i = 0; i < args.length; ++i) {
        args[i] = types[i] == int.class ? Integer.valueOf(0) : null;
      }
      // An unregistered native throws UnsatisfiedLinkError; a registered
      // one may as well return (abind of a null attachment answers 0).
      try {
        m.invoke(adaptor, args);
        ++registered;
      } catch (InvocationTargetException e) {
        if (!(e.getCause() instanceof UnsatisfiedLinkError)) {
          ++registered;
        }
      }
    }
    return registered;
  }

  public static void main(String[] args) {
    for (String code : args) {
      Class<?> cls = null;
      try {
        cls = Class.forName(adaptorClass(code));
        System.out.println(code + " load: ok");
      } catch (Throwable t) {
        System.out.println(code + " load: " + t.getClass().getName());
      }
      if (cls != null) {
        try {
          System.out.println(code + " natives: " + registeredNatives(cls));
        } catch (Throwable t) {
          System.out.println(code + " natives: " + t);
        }
      }
    }
    System.out.flush();
  }
}
