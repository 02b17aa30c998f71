package com.quenby.vum.kyoref.jmr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The type catalogue the bridge publishes at load, against the registry as
 * a small C++ program dumps it from the store's own tables.
 */
public class TypeCatalogueTest {
  private static final Pattern RAW_NAME = Pattern.compile("name=\\[([^\\]]*)\\]");

  private static List<String> expected;

  @BeforeClass
  public static void dumpRegistry() throws Exception {
    JvmTestSupport.Child dump =
        JvmTestSupport.run(List.of(JvmTestSupport.property("kyo.catalogueDump")));
    assertEquals(dump.output, 0, dump.exitCode);
    expected = new ArrayList<>();
    for (String line : dump.lines()) {
      Matcher m = RAW_NAME.matcher(line);
      expected.add(m.find() ? m.replaceFirst("name=" + Matcher.quoteReplacement(trimmed(m.group(1))))
                            : line);
    }
  }

  /** Trailing blanks go; a name of blanks keeps its first. */
  private static String trimmed(String padded) {
    int end = padded.length();
    while (end > 1 && padded.charAt(end - 1) == ' ') {
      end--;
    }
    return padded.substring(0, end);
  }

  private static List<String> published() {
    List<String> out = new ArrayList<>();
    KYOCategory[] cats = KYOCategory.catSet;
    for (int i = 0; i < cats.length; i++) {
      KYOCategory c = cats[i];
      out.add(String.format("C %d udi=%d udn=%s alias=%s description=%s mdsVector=%d ndsVector=%d "
              + "ndsOsVector=%d", i, c.udi, c.udn, c.alias, c.description, c.mdsVector,
          c.ndsVector, c.ndsOsVector));
      for (int p = 0; p < c.ticSet.length; p++) {
        KYOTypeInCategory t = c.ticSet[p];
        assertSame("catRef of " + i + "/" + p, c, t.catRef);
        out.add(String.format("T %d %d udi=%d udn=%s alias=%s displayName=%s tavUdi=%d "
                + "tavAlias=%s tavVendor=%s tavDisplayName=%s vectorMask=%d edsProp=%d slots=%d",
            i, p, t.udi, t.udn, t.alias, t.displayName, t.tavUdi, t.tavAlias, t.tavVendor,
            t.tavDisplayName, t.vectorMask, t.edsProp, t.ntvTypeSet.length));
        for (int j = 0; j < t.ntvTypeSet.length; j++) {
          KYOAdt a = t.ntvTypeSet[j];
          if (a == null) {
            continue;
          }
          out.add(String.format("A %d %d %d refNum=%d properties=%d name=%s options=%d adtCat=%d "
                  + "adtRel=%d ntvAdt=%d ntvMinSize=%d ntvMaxSize=%d javaAdt=%d suppJavaAdt=%d "
                  + "jdbcType=%d", i, p, j, a.refNum, a.properties, a.name, a.options, a.adtCat,
              a.adtRel, a.ntvAdt, a.ntvMinSize, a.ntvMaxSize, a.javaAdt, a.suppJavaAdt,
              a.jdbcType));
        }
      }
    }
    return out;
  }

  @Test
  public void everyObjectAndFieldEqualsTheRegistry() {
    List<String> got = published();
    for (int i = 0; i < Math.min(got.size(), expected.size()); i++) {
      assertEquals("line " + i, expected.get(i), got.get(i));
    }
    assertEquals(expected.size(), got.size());
  }

  @Test
  public void sixteenCategoriesOfSixteenTypes() {
    assertEquals(16, KYOCategory.catSet.length);
    for (KYOCategory c : KYOCategory.catSet) {
      assertNotNull(c);
      assertEquals(16, c.ticSet.length);
      for (KYOTypeInCategory t : c.ticSet) {
        assertNotNull(t);
      }
    }
  }

  @Test
  public void aTypeWithoutCatalogueHasOneEmptySlot() {
    // Type 0 of every category has no catalogue.
    KYOTypeInCategory t = KYOCategory.catSet[1].ticSet[0];
    assertEquals(1, t.ntvTypeSet.length);
    assertNull(t.ntvTypeSet[0]);
  }

  @Test
  public void tavUdiIsCategoryTimesSixteenPlusType() {
    assertEquals(20, KYOCategory.catSet[1].ticSet[4].tavUdi);
  }

  @Test
  public void paddedNamesReachJavaTrimmed() {
    // The Morvane catalogue (category 1, type 6) names a type "INT" padded to 33.
    List<String> names = new ArrayList<>();
    for (KYOAdt a : KYOCategory.catSet[1].ticSet[6].ntvTypeSet) {
      names.add(a.name);
    }
    assertEquals(true, names.contains("INT"));
    assertEquals(true, names.contains("DOUBLE PRECISION"));
    for (String n : names) {
      assertEquals(n, n.trim().isEmpty() ? n.substring(0, 1) : n.replaceAll(" +$", ""), n);
    }
  }

  @Test
  public void catalogueHoldsItsRecordsInOrder() {
    KYOAdt[] set = KYOCategory.catSet[1].ticSet[6].ntvTypeSet;
    for (int j = 0; j < set.length; j++) {
      assertEquals("refNum of record " + j, j + 1, set[j].refNum);
    }
  }
}
