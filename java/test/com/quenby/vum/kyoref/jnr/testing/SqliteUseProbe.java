package com.quenby.vum.kyoref.jnr.testing;

import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.command;
import static com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.outcome;

import com.quenby.vum.kyoref.jmr.MDSContainer;
import com.quenby.vum.kyoref.jmr.MDSInstance;
import com.quenby.vum.kyoref.jmr.MDSRTbl;
import com.quenby.vum.kyoref.jmr.MDSRTblUsage;
import com.quenby.vum.kyoref.jmr.MDSTableRef;
import com.quenby.vum.kyoref.jmr.MDSTableSet;
import com.quenby.vum.kyoref.jmr.RowTableTestSupport;
import com.quenby.vum.kyoref.jmr.StoreTestSupport;
import com.quenby.vum.kyoref.jnr.NDSAttachment;
import com.quenby.vum.kyoref.jnr.NDSConnection;
import com.quenby.vum.kyoref.jnr.NDSQuery;
import com.quenby.vum.kyoref.jnr.NDSStatement;
import com.quenby.vum.kyoref.jnr.RELMSS.NDSAdaptorRELMSS;
import com.quenby.vum.kyoref.jnr.testing.DriverTestSupport.Call;
import java.nio.file.Paths;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * A child JVM's main, over the shipped store bridge and SQL Server bridge
 * and SQLite's ODBC driver (data sources "lite" and "lite2", which the
 * parent wrote, each waiting up to 10 s on a lock): three transfers of the
 * same six rows into an update by key of the second database, each
 * counting its own rows; and an attachment's end refused while a
 * connection of it waits on a lock in SQLite, which leaves its other
 * connection usable. args[0] the store's location. Prints one line per
 * observation.
 */
public final class SqliteUseProbe {
  private SqliteUseProbe() {}

  private static final String[][] COLUMNS = {
      {"ID", "INTEGER", "0"}, {"QTY", "SMALLINT", "0"}, {"BIG", "BIGINT", "0"}};
  private static final int SOURCE = 0x01000000;
  private static final int TARGET = 0x02000000;
  private static final int USE_EDS_SOURCE = 0x4;
  private static final int USE_EDS_TARGET = 0x8;
  private static final int OPER_READ = 10;
  private static final int OPER_UPDATE_BY_KEY = 2 | 0x40000;
  private static final int COMMIT_SOURCE = 0x1;
  private static final int COMMIT_TARGET = 0x2;

  public static void main(String[] args) throws Exception {
    MDSInstance ins = StoreTestSupport.instance(1);
    int insToken = StoreTestSupport.open(ins,
        StoreTestSupport.createUri("prv", Paths.get(args[0]), "opt=dsk;"));
    new MDSContainer(ins).create(insToken, "C");
    MDSTableRef ref = RowTableTestSupport.create(ins, insToken, "main", "MOVE", COLUMNS);
    new MDSTableSet(ins, (short) 0).create(insToken, "C", (short) 1, ref, "UTF-8", 0);

    NDSAdaptorRELMSS eds = new NDSAdaptorRELMSS();
    NDSAttachment attachment = new NDSAttachment(eds, "owner", "sqlite");
    int att = eds.abind(attachment, 0);
    NDSConnection c = new NDSConnection(attachment, (short) 1);
    int con = eds.cconnect(att, c, "DSN=lite", "UTF-8", null, null, 1);
    NDSConnection c2 = new NDSConnection(attachment, (short) 2);
    int con2 = eds.cconnect(att, c2, "DSN=lite2", "UTF-8", null, null, 1);
    // Six rows whose columns are equal, in both databases.
    for (int k : new int[] {con, con2}) {
      NDSConnection on = k == con ? c : c2;
      command(eds, k, on, "create table MOVE (ID integer primary key, QTY smallint, BIG bigint)");
      command(eds, k, on, "insert into MOVE with recursive n(x) as (select 1 union all"
          + " select x + 1 from n where x < 6) select x, x, x from n");
      eds.ctxncommit(k, 0);
    }

    MDSRTbl xfer = ins.generate(insToken, ref, "UTF-8");
    MDSRTblUsage x = new MDSRTblUsage(xfer);
    x.grpVal = USE_EDS_SOURCE | USE_EDS_TARGET;
    x.edsSrcOpr = OPER_READ;
    x.edsTarOpr = OPER_UPDATE_BY_KEY;
    xfer.adapt(0, xfer.ntvDsc, x, SOURCE | TARGET);
    NDSQuery xq = new NDSQuery(c, (short) 1);
    int xqt = eds.qrprepare(con, xq, xfer.ntvDsc, 0);
    NDSStatement xs = new NDSStatement(c2, (short) 1);
    int xst = eds.stprepare(con2, xs, xfer.ntvDsc, 0);
    for (int round = 1; round <= 3; round++) {
      eds.antransfer(xqt, 10, xst, 10, COMMIT_SOURCE | COMMIT_TARGET);
      System.out.println("probe: update transfer " + round + " rowCount " + xs.rowCount
          + " query " + xq.rowCount);
    }
    eds.qrfree(xqt, 0);
    eds.stfree(xst, 0);
    xfer.remove(xfer.ntvDsc);

    // Another attachment's unit of work holds the second database's write
    // lock; the insert on con2 waits for it in SQLite.
    NDSAttachment other = new NDSAttachment(eds, "owner", "locker");
    int att3 = eds.abind(other, 0);
    NDSConnection c3 = new NDSConnection(other, (short) 1);
    int con3 = eds.cconnect(att3, c3, "DSN=lite2", "UTF-8", null, null, 1);
    command(eds, con3, c3, "insert into MOVE values (100, 1, 1)");
    ExecutorService threads = Executors.newSingleThreadExecutor();
    String busy = "IllegalStateException: JNR - Illogic Block in use by another thread";
    // A command that meets this thread's probe of its connection is
    // refused before it runs, and starts again.
    Future<String> waiting = threads.submit(() -> {
      Call insert = () -> command(eds, con2, c2, "insert into MOVE values (101, 1, 1)");
      String outcome = outcome(insert);
      for (int tries = 0; tries < 1000 && outcome.equals(busy); tries++) {
        outcome = outcome(insert);
      }
      return outcome;
    });
    String probe = "";
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
    while (!probe.equals(busy) && !waiting.isDone() && System.nanoTime() < deadline) {
      probe = outcome(() -> eds.cchrverify(con2, "UTF-8", 0));
      Thread.sleep(1);
    }
    System.out.println("probe: the waiting connection " + probe);
    System.out.println("probe: unbind " + outcome(() -> eds.aunbind(att, 0)));
    System.out.println("probe: the idle connection " + outcome(() -> eds.ctxncommit(con, 0)));
    eds.ctxnabort(con3, 0);
    System.out.println("probe: the waiting command " + waiting.get(60, TimeUnit.SECONDS));
    threads.shutdown();
    threads.awaitTermination(30, TimeUnit.SECONDS);
    eds.ctxnabort(con2, 0);

    eds.cdisconnect(con3, 0);
    eds.aunbind(att3, 0);
    eds.cdisconnect(con2, 0);
    eds.cdisconnect(con, 0);
    eds.aunbind(att, 0);
    ins.terminate(insToken);
    System.out.println("probe: done");
  }
}
