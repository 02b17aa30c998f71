package com.quenby.vum.kyoref.jmr;

import static com.quenby.vum.kyoref.jmr.AdminTestSupport.column;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.key;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.packed;
import static com.quenby.vum.kyoref.jmr.AdminTestSupport.ref;

/** Tables for the row-table tests, made through the administration natives. */
public final class RowTableTestSupport {
  private RowTableTestSupport() {}

  /** The managed store's native type of that name. */
  static KYOAdt type(String name) {
    for (KYOCategory c : KYOCategory.catSet) {
      if (c.udi != 0) {
        continue;
      }
      for (KYOTypeInCategory t : c.ticSet) {
        if (t.udi != 1) {
          continue;
        }
        for (KYOAdt a : t.ntvTypeSet) {
          if (a != null && a.name != null && a.name.trim().equals(name)) {
            return a;
          }
        }
      }
    }
    throw new AssertionError("no type " + name);
  }

  /** Column: name, type name, options (0x1 nullable); lengths and precision as the type allows. */
  static MDSTable.MDSTCol col(MDSTable t, int ordinal, String name, String type, int options) {
    KYOAdt a = type(type);
    int length = (int) Math.max(a.ntvMinSize, Math.min(10, a.ntvMaxSize));
    return column(t, ordinal, name, type, length, options, 5, 0,
        a.adtCat == 8 || a.adtCat == 12 ? "UTF-8" : null);
  }

  /**
   * S.EVERY: a column of every class the row table treats apart: fixed,
   * varying, national, nullable, date, time, timestamp, both intervals, LOBs
   * of both kinds (CLOB, BLOB, NCLOB); key ID.
   */
  static final String[][] EVERY = {
      {"ID", "INTEGER", "0"}, {"NAME", "VARCHAR", "1"}, {"NNAME", "NVARCHAR", "1"},
      {"FIX", "CHAR", "0"}, {"NFIX", "NCHAR", "1"}, {"D", "DATE", "1"}, {"T", "TIME", "0"},
      {"TS", "TIMESTAMP", "1"}, {"TZ", "TIMESTAMP WITH TIME ZONE", "0"},
      {"IYM", "INTERVAL YEAR TO MONTH", "1"}, {"IDF", "INTERVAL DAY TO FRACTION", "0"},
      {"DOC", "CLOB", "1"}, {"PIC", "BLOB", "1"}, {"NDOC", "NCLOB", "0"},
      {"AMT", "PACKED DECIMAL", "1"},
  };

  public static MDSTableRef every(MDSInstance ins, int token) throws MDSException {
    return create(ins, token, "EVERY", EVERY);
  }

  /** S.PLAIN: no LOB column. */
  static MDSTableRef plain(MDSInstance ins, int token) throws MDSException {
    return create(ins, token, "PLAIN",
        new String[][] {{"ID", "INTEGER", "0"}, {"NAME", "VARCHAR", "1"}});
  }

  /** S.<name> with `columns` {name, type, options}, key on the first. */
  static MDSTableRef create(MDSInstance ins, int token, String name, String[][] columns)
      throws MDSException {
    return create(ins, token, "S", name, columns);
  }

  /** <schema>.<name> with `columns` {name, type, options}, key on the first. */
  public static MDSTableRef create(MDSInstance ins, int token, String schema, String name,
      String[][] columns) throws MDSException {
    MDSTable t = new MDSTable(ins, (short) columns.length);
    for (int i = 0; i < columns.length; i++) {
      t.colSet[i] = col(t, i + 1, columns[i][0], columns[i][1], Integer.parseInt(columns[i][2]));
    }
    t.tblKey = key(ins, "PK_" + name, 1);
    MDSTableRef r = ref(ins, schema, name, 1);
    t.create(token, r, packed(columns.length, 0, true, 0));
    return r;
  }

  /** S.WIDE: `n` columns, INTEGER but for a CLOB and a BLOB near the end. */
  static MDSTableRef wide(MDSInstance ins, int token, int n) throws MDSException {
    String[][] columns = new String[n][];
    for (int i = 0; i < n; i++) {
      columns[i] = new String[] {"C" + (i + 1), "INTEGER", i % 3 == 1 ? "1" : "0"};
    }
    columns[n - 2] = new String[] {"DOC", "CLOB", "1"};
    columns[n - 1] = new String[] {"PIC", "BLOB", "0"};
    return create(ins, token, "WIDE" + n, columns);
  }
}
