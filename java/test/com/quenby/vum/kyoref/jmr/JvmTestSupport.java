package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertNotNull;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * What the JVM tests share: the build's paths and child processes. Public for
 * the driver bridges' tests too.
 */
public final class JvmTestSupport {
  private JvmTestSupport() {}

  /** A path the build passes as a system property. */
  public static String property(String name) {
    String value = System.getProperty(name);
    assertNotNull("system property " + name + " (set by ctest)", value);
    return value;
  }

  /** One member line of the checked-in class table. */
  static final class Member {
    final String kind;
    final int cls;
    final int index;
    final String name;
    final String signature;
    final String extra;

    Member(String[] f) {
      kind = f[0];
      cls = Integer.parseInt(f[1]);
      index = Integer.parseInt(f[2]);
      name = f[3];
      signature = f[4];
      extra = f.length > 5 ? f[5] : "";
    }
  }

  /** The class table: JNI class names by index, and every member line. */
  static final class ClassTable {
    final List<String> classes = new ArrayList<>();
    final List<Member> members = new ArrayList<>();

    static ClassTable read() throws IOException {
      ClassTable t = new ClassTable();
      for (String line : Files.readAllLines(Paths.get(property("kyo.classTable")))) {
        if (line.isEmpty() || line.startsWith("#")) {
          continue;
        }
        String[] f = line.split(" ");
        if (f[0].equals("class")) {
          t.classes.add(f[2]);
        } else {
          t.members.add(new Member(f));
        }
      }
      return t;
    }

    List<Member> of(String kind) {
      List<Member> out = new ArrayList<>();
      for (Member m : members) {
        if (m.kind.equals(kind)) {
          out.add(m);
        }
      }
      return out;
    }
  }

  /** What a finished child process printed (standard output and error together). */
  public static final class Child {
    public final int exitCode;
    public final String output;

    Child(int exitCode, String output) {
      this.exitCode = exitCode;
      this.output = output;
    }

    public List<String> lines() {
      return Arrays.asList(output.split("\n"));
    }
  }

  /** Runs a program to its end, within two minutes. */
  public static Child run(List<String> command) throws IOException, InterruptedException {
    return run(command, java.util.Map.of());
  }

  /** The same with `environment` added to this process's. */
  public static Child run(List<String> command, java.util.Map<String, String> environment)
      throws IOException, InterruptedException {
    ProcessBuilder pb = new ProcessBuilder(command).redirectErrorStream(true);
    pb.environment().putAll(environment);
    Process p = pb.start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream in = p.getInputStream()) {
      in.transferTo(out);
    }
    if (!p.waitFor(2, TimeUnit.MINUTES)) {
      p.destroyForcibly();
      throw new AssertionError("child did not end: " + command);
    }
    return new Child(p.exitValue(), out.toString(StandardCharsets.UTF_8));
  }

  /**
   * A child JVM like the test's own (the JNI checks on, UTF-8), with a class
   * path and a library path of its own, running `mainClass`.
   */
  public static Child runJvm(String classPath, String libraryPath, String mainClass,
      String... args)
      throws IOException, InterruptedException {
    return runJvm(java.util.Map.of(), classPath, libraryPath, mainClass, args);
  }

  /** The same with `environment` added to this process's. */
  public static Child runJvm(java.util.Map<String, String> environment, String classPath,
      String libraryPath, String mainClass, String... args)
      throws IOException, InterruptedException {
    List<String> cmd = new ArrayList<>();
    cmd.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
    cmd.add("-Xcheck:jni");
    cmd.add("-Dfile.encoding=UTF-8");
    cmd.add("-Djava.library.path=" + libraryPath);
    cmd.add("-cp");
    cmd.add(classPath);
    cmd.add(mainClass);
    cmd.addAll(Arrays.asList(args));
    return run(cmd, environment);
  }

  public static String classPath(String... entries) {
    return String.join(File.pathSeparator, entries);
  }

  /**
   * A fresh directory under the system's temporary one, removed with all it
   * holds when this JVM ends, so a run leaves nothing behind.
   */
  public static Path tempDir(String prefix) throws IOException {
    Path dir = Files.createTempDirectory(prefix);
    Runtime.getRuntime().addShutdownHook(new Thread(() -> removeTree(dir)));
    return dir;
  }

  private static void removeTree(Path dir) {
    try (java.util.stream.Stream<Path> paths = Files.walk(dir)) {
      paths.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    } catch (IOException | UncheckedIOException e) {
      // Best effort: the JVM is ending.
    }
  }
}
