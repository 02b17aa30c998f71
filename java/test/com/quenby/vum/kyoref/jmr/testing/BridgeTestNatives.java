package com.quenby.vum.kyoref.jmr.testing;

import com.quenby.vum.kyoref.jmr.MDSDiagnostic;
import com.quenby.vum.kyoref.jmr.MDSInstance;

/**
 * Natives that only the test build of the bridge registers: what the bridge
 * and the store hold, and the faults the store gives only when its storage
 * fails. Calling one against the shipped library throws UnsatisfiedLinkError.
 */
public final class BridgeTestNatives {
  /** Store fault kinds, as the test store library numbers them. */
  public static final int FAULT_WRITE = 0;
  public static final int FAULT_FSYNC = 1;
  public static final int FAULT_OPEN = 2;
  public static final int FAULT_DB_ALLOC = 3;
  public static final int FAULT_ALLOC = 4;
  public static final int FAULT_RECORD_DEADLOCK = 5;
  public static final int FAULT_RECORD_NOT_GRANTED = 6;

  private BridgeTestNatives() {}

  /** Blocks the bridge allocated and has not freed. */
  public static native long liveBlocks();

  /** Global references the bridge holds. */
  public static native long globalRefs();

  /** Live tokens of one class (1 to 13) in the process-wide pool; -1 for another class. */
  public static native int tokensInUse(int tokClass);

  /**
   * Records the blocks the store takes from the C heap from now on, or no
   * more: 0, or -1 in a build without AddressSanitizer.
   */
  public static native int trackStoreBlocks(boolean on);

  /** Recorded blocks not freed yet; -1 without AddressSanitizer. */
  public static native long trackedStoreBlocksLive();

  /** Calls nth to nth + count - 1 of a store fault kind fail (count 0: every call from nth). */
  public static native int armStoreFaults(int kind, int nth, int count);

  public static native long storeFaultsFired(int kind);

  public static native long storeFaultCalls(int kind);

  /** The bridge's own allocations nth to nth + count - 1 fail. */
  public static native void armBlockFaults(int nth, int count);

  /** Disarms the store's and the bridge's faults. */
  public static native void clearFaults();

  /** Microseconds a store lock request may wait, for environments opened afterwards. */
  public static native void setLockWaitLimit(int micros);

  /** MDS_Initialize's return code for the URI; a store it opened is terminated again. */
  public static native int storeInitialize(String uri);

  // Seams of the query and statement natives (jmr/testing/data_seams.cpp);
  // clearFaults disarms them too.

  /**
   * Every fetch of the query that delivers a row answers 1 with warning
   * {@code wcode} (0 disarms): false when the token leads to no query.
   */
  public static native boolean warnOnFetch(int queryToken, int wcode);

  /**
   * The abort an instance's end makes of session {@code sesToken}'s units of work aborts them and
   * answers {@code code}, as a failing storage abort would (0 disarms): false when the token leads
   * to no open session.
   */
  public static native boolean failEndAbort(int sesToken, int code);

  /**
   * The JNI services' short and object field writes of field {@code field}
   * of class {@code cls} (the class table's numbers) answer {@code code}
   * without writing; a class below 0 disarms.
   */
  public static native void failFieldWrites(int cls, int field, int code);

  // Raisers, the report and the native template (jmr/testing/template_natives.cpp).

  /** Raisers of {@link #raise}. */
  public static final int RAISE_PLAIN = 0;
  public static final int RAISE_ILLEGAL_ARGUMENT = 1;
  public static final int RAISE_ILLEGAL_STATE = 2;
  public static final int RAISE_OUT_OF_MEMORY = 3;
  public static final int RAISE_IO_EXCEPTION = 4;
  /** Rctl_ThrowMds alone: the MDSException is returned, nothing is thrown. */
  public static final int RAISE_BUILD_ONLY = 5;

  /** Modes of {@link #raise}. */
  public static final int MODE_NORMAL = 0;
  /** An IllegalStateException "first exception" is pending when the raiser runs. */
  public static final int MODE_AFTER_PENDING = 1;
  /** Building the MDSException fails with an UnsupportedOperationException pending. */
  public static final int MODE_BUILD_FAILS = 2;

  /**
   * Raises with a record of these codes and texts (each text's bytes as the
   * record holds them, at most 96). The raiser's texts are the record's MdsTxt
   * and IntTxt, or text1 and text2 when given.
   */
  public static native Throwable raise(int raiser, int mode, int rc, int wc, int ic,
      byte[] mdsTxt, byte[] mdsWrn, byte[] intTxt, byte[] text1, byte[] text2);

  /**
   * A chain of bridge blocks over crafted store handles, as the natives will
   * link them: instance, session, a query (or, for row-table type 3, a
   * statement), its row table of that type with one LOB block. Their Java
   * objects are all {@code owner}. 0, or -1 while a chain exists.
   */
  public static native int craftChain(MDSInstance owner, int rowTableType);

  /** The chain's token of a class (1 to 6); -6 is a class-6 token of the store's LOB slots. */
  public static native int chainToken(int tokClass);

  /** Whether a native is inside the chain's block of a class (1 to 5) now. */
  public static native boolean chainBlockHeld(int tokClass);

  /** A live token of a class whose element holds no block. */
  public static native int emptyToken(int tokClass);

  public static native void dropEmptyTokens();

  /**
   * Takes tokens without a block of a class until `leave` of its 3,968 are free: how many it
   * took, -1 when the pool refused one.
   */
  public static native int fillTokens(int tokClass, int leave);

  /** Releases the tokens fillTokens took. */
  public static native void dropFilledTokens();

  /** Sets the chain's row-table pin count, as a driver descriptor would. */
  public static native void pinRowTable(int pins);

  /** Ends the chain through the release routines, waiting for natives inside: 0, or 1 when pinned. */
  public static native int endChain();

  /** Blocks a diagnostic is given with: none, the instance, instance and session, the session only. */
  public static final int DIAG_NONE = 0;
  public static final int DIAG_INSTANCE = 1;
  public static final int DIAG_INSTANCE_SESSION = 2;
  public static final int DIAG_SESSION = 3;
  /** Instance, session and the chain's query, statement or row table as the flags say. */
  public static final int DIAG_FURTHER = 4;

  /** Rctl_MdsDiag over the chain with a record of these codes and texts. */
  public static native MDSDiagnostic diagnose(MDSInstance owner, Object related, int classId,
      int operation, int blocks, int flags, int rc, int wc, int ic, byte[] mdsTxt, byte[] mdsWrn,
      byte[] intTxt, boolean report);

  /** Rows of {@link #templateCall}. */
  public static final int ROW_QUERY = 0;
  public static final int ROW_STATEMENT = 1;
  public static final int ROW_SESSION = 2;
  public static final int ROW_INSTANCE = 3;
  public static final int ROW_ACCESSOR = 4;
  public static final int ROW_LOB = 5;
  public static final int ROW_INSTANCE_SHARED = 7;

  /**
   * A native of that row run through the template on {@code token}, for
   * {@code self}, with a store call that waits sleepMillis (or until
   * {@link #openHeld}) and answers rc,
   * wc and mdsTxt (a negative wait: the store call throws a C++ exception):
   * 1 success, 2 a warning's diagnostic, 0 an exception.
   */
  public static native int templateCall(Object self, int row, int token, int rc, int wc,
      byte[] mdsTxt, int sleepMillis);

  /** Lets every templateCall waiting now go on. */
  public static native void openHeld();

  /** How many templateCall store calls ran to their end, counted inside the block. */
  public static native long storeCallsEnded();

  /**
   * Throws IllegalStateException "first exception", then asks Rctl_MdsDiag
   * for a diagnostic: its answer (81) when it made none, -1 when it did.
   */
  public static native int diagnoseAfterPending(MDSInstance owner);

  /** The template's success path on a row-table token, and an empty native, for the benchmark. */
  public static native int templateCost(Object self, int token);

  public static native int emptyNative(Object self, int token);

  /**
   * With {@code on}, debug breaks are counted (from 0) instead of made;
   * without, they are made again. Answers the breaks counted since the
   * last call.
   */
  public static native long countBreaks(boolean on);

  // Instance and session blocks (jmr/testing/block_natives.cpp).

  /**
   * The instance block behind a token: {slot, debug bits, URI length, non-zero
   * bytes of the URI field, control handle present (1), blocks on its list of
   * dependents}; null when the token leads to no instance.
   */
  public static native int[] instanceBlock(int insToken);

  /** The session block behind a token: {URI length, dependents, store session present (1)}. */
  public static native int[] sessionBlock(int sesToken);

  /** The token of the instance in a slot (0 to 7) of JMR_INS_TABLE; 0 when empty. */
  public static native int tableSlot(int slot);

  /** Instances open through the bridge, in a slot or displaced from it. */
  public static native int openInstances();

  /**
   * A crafted query block with a read-only row table, hung on the session as
   * the query natives hang theirs, its row table pinned {@code pins} times: the
   * query's token.
   */
  public static native int hangQuery(int sesToken, int pins);

  /** A crafted generated row table (no store table) hung on the instance: its token. */
  public static native int hangRowTable(int insToken, int pins);

  /** The row-table token of a crafted query. */
  public static native int rowTableOf(int queryToken);

  /** Sets a row table's pin count, as driver descriptors would; false for a dead token. */
  public static native boolean pinRowTableOf(int rowTableToken, int pins);

  // The probe table (jmr/testing/probe_table.cpp).

  /**
   * Makes the container "PROBE", the table S.PROBE (ID INTEGER, primary key)
   * and its table set on an open instance: 0 or the failing store answer.
   */
  public static native int probeCreate(int insToken);

  /** Inserts a row through a statement of the session: the store's answer. */
  public static native int probeInsert(int sesToken, int id);

  /** Rows first to first + count - 1 through one statement: the first failing answer, or 0. */
  public static native int probeInsertMany(int sesToken, int first, int count);

  /**
   * Acquires a query of the probe table and leaves it to the session's close,
   * so that what the session writes stays in the cache of a store without
   * transactions until the session or its instance ends: the store's answer.
   */
  public static native int probeHold(int sesToken);

  /**
   * The acquire benchmark's C++ side: {@code n} statements (or read-only
   * queries) of the probe table acquired and released one after another
   * through the store session behind {@code sesToken}: 0, or -rc of a
   * failed call.
   */
  public static native int probeAcquireRelease(int sesToken, int n, boolean query);

  /**
   * The session benchmark's C++ side: n session opens (options
   * "wqlmds:PROBE;") and closes on the instance's store handle, nanoseconds
   * taken, -1 when a call failed.
   */
  public static native long storeSessionRounds(int insToken, int n);

  /** n begins and commits of an empty unit on the session's store handle, nanoseconds. */
  public static native long storeUnitRounds(int sesToken, int n);

  /** Whether a native is inside the session block now; false for a dead token. */
  public static native boolean sessionHeld(int sesToken);

  /**
   * The busy word of an instance (class 1), session (2), query (3) or statement (4) block;
   * -1 for a dead token.
   */
  public static native long busyWord(int tokClass, int token);

  /**
   * Bits of a busy word: a native in alone; an end waiting for those inside; closed to new
   * natives for good.
   */
  public static final long BUSY_HELD = 0x1;
  public static final long BUSY_ENDING = 0x40000000L;
  public static final long BUSY_CLOSING = 0x80000000L;

  /** How long an end waits for the natives inside its block (60,000 unless a test says). */
  public static native void setEndWaitMillis(long ms);

  /** Closes the store's session behind the block and lets go of it: the store's answer. */
  public static native int closeStoreSession(int sesToken);

  /** Rows with this ID (any when negative) as a query of the session reads them; -rc on failure. */
  public static native int probeCount(int sesToken, int id);

  /**
   * The administration benchmark's C++ side: n describes of schema.table
   * (version 1, data source 0/1) on the instance's store handle, each block
   * freed: 0, or -1 when a call failed.
   */
  public static native long storeDescribeRounds(int insToken, String schema, String table, int n);

  /** n container lists on the instance's store handle, each freed: 0 or -1. */
  public static native long storeListRounds(int insToken, int n);

  // Row tables (jmr/testing/row_table_probe.cpp).

  /**
   * The store row table's columns, 12 values each: seqNo, valOff, adtCat,
   * mdsAdt, ntvAdt, decP, decS, options, mapBit, ntvRNum, valLen, the null
   * byte's offset in the row buffer (-1 when none).
   */
  public static native long[] rtblColumns(int rtToken);

  /** Indexes into {@link #rtblState}. */
  public static final int RT_FLAGS = 0;
  public static final int RT_PREP_STATE = 1;
  public static final int RT_DRV_FLAGS = 2;
  public static final int RT_SRC_OPER = 3;
  public static final int RT_TAR_OPER = 4;
  public static final int RT_QRY_LIMIT = 5;
  public static final int RT_STM_LIMIT = 6;
  public static final int RT_SOURCE_KIND = 7;
  public static final int RT_TARGET_KIND = 8;
  public static final int RT_ROW_LEN = 9;
  public static final int RT_LOB_COUNT = 10;
  public static final int RT_PRESENT_CB = 11;
  public static final int RT_ABSENT_CB = 12;
  public static final int RT_LOB_RESET_CB = 13;
  public static final int RT_LOB_REFRESH_CB = 14;
  public static final int RT_PRESENCE_TIME = 15;
  public static final int RT_JAVA_TIME = 16;
  public static final int RT_USAGE_FLAGS = 17;
  public static final int RT_LOB_BLOCKS = 18;
  public static final int RT_TYPE = 19;
  public static final int RT_USAGE_KEPT = 20;

  /** The block's and its store row table's words; null for a dead token. */
  public static native long[] rtblState(int rtToken);

  public static native int rtblRowByte(int rtToken, int offset);

  public static native void rtblSetRowByte(int rtToken, int offset, int value);

  /** A byte of a LOB's exchange buffer (list 1 read, 2 update); -1 when there is none. */
  public static native int rtblLobByte(int rtToken, int lobIndex, int list, int offset);

  /**
   * A LOB column's slot: {the list it resolves to (1 read, 2 update, 0 empty, -1 other), its
   * token, 1 when the second-list option is set, 1 when the row buffer holds a list's address}.
   */
  public static native int[] rtblLobSlot(int rtToken, int lobIndex);

  /** What a fetch leaves for a LOB column: null bit, the read list's lengths, the second-list option. */
  public static native void rtblSetLob(int rtToken, int lobIndex, boolean isNull, int length,
      int charLength);

  /** Calls the block's callback (1 present, 2 absent, 3 LOB refresh, 4 LOB reset): its answer, -1 when none. */
  public static native int rtblCallback(int rtToken, int which);

  /** Sets the store row table's prepare state. */
  public static native void rtblSetPrepState(int rtToken, int state);

  /** Moves the presence time back, as if the row had stayed in Java that long. */
  public static native void rtblAgePresence(int rtToken, int millis);

  /** Sets identity name 0 to 3 of the block, as MDSRTbl.updateVColStr keeps them. */
  public static native void rtblSetIdentity(int rtToken, int index, int column, String text);

  /**
   * The value benchmark's C++ side: n rows of the value benchmark's row table,
   * each value written and read back with the accessors' conversions; thread
   * processor nanoseconds, or -1 when a call failed.
   */
  public static native long storeValueRounds(int rtToken, int n);

  /** The block's identity names, "column:length:text" each, then the count. */
  public static native String[] rtblIdentityNames(int rtToken);

  /** Sets the store row table's driver flag word. */
  public static native void rtblSetDrvFlags(int rtToken, int flags);

  /**
   * The prepare definition: source and target selection, its schema and table
   * aliases, the row table's external schema and table names, identity texts 1
   * to 4, flags, source and target buffer lengths; null without one.
   */
  public static native String[] rtblPdef(int rtToken);

  /** Each column's alias; "=" and the name the alias points at without the alias option. */
  public static native String[] rtblColumnAliases(int rtToken);

  /**
   * The row-table benchmark's C++ side on schema.table (version 1 of the
   * store's own data source, UTF-8): without {@code adapt} n generates each
   * released at once, all timed; with it n row tables each prepared on both
   * sides, only the prepares timed. Thread processor nanoseconds of what was
   * timed, or -1 when a call failed.
   */
  public static native long storeRowTableRounds(int insToken, String schema, String table, int n,
      boolean adapt);

  // Parameter rows (jmr/testing/parameter_row_probe.cpp).

  /** Synthetic definition shapes of {@link #rprmAttach}. */
  public static final int PARM_EVERY_COLUMN = 0;
  public static final int PARM_NO_ELEMENT = 1;
  public static final int PARM_LONG_ELEMENT = 2;
  public static final int PARM_ADT56 = 3;
  public static final int PARM_FOREIGN_ID = 10;
  public static final int PARM_TOO_MANY = 11;
  public static final int PARM_NO_ARRAY = 12;
  public static final int PARM_NO_BUFFER = 13;

  /**
   * A synthetic parameter definition of `shape` from the row table's columns
   * (one C-heap block): for type 1 or 2 the store row table's source or
   * target definition, built into a parameter row as adapt builds it; for
   * type 3 owned by its parameter row, kept as the row table's source one.
   * Throws what the build throws.
   */
  public static native void rprmAttach(int rtToken, int type, int shape);

  /**
   * {type, bufLen, nullVecLen, element count, definition held (1), side in the
   * row table (1 source, 2 target, 0 none), the definition's address}, then
   * per element {valOff, null byte from the buffer's start or -1, mapBit,
   * options, valLen}; null for a dead token.
   */
  public static native long[] rprmProbe(int prmToken);

  /** A byte of the parameter buffer, read natively; -1 without one. */
  public static native int rprmBufferByte(int prmToken, int offset);

  /** Takes the block's definition away (the store still frees a type 1 or 2 one). */
  public static native void rprmDropDefinition(int prmToken);

  /** Sets the pin count of the parameter row, as a driver procedure does. */
  public static native void rprmPin(int prmToken, int pins);

  /** {source parameter row set, target set, text work bytes, UTF-16 work units}. */
  public static native int[] rtblParameterSides(int rtToken);

  /** Holds the row table's busy word as another thread's native would; false when taken. */
  public static native boolean rtblHold(int rtToken, boolean hold);

  /** Notes, or stops noting, what each conversion of the instance asks of the store. */
  public static native void captureConversions(int insToken, boolean on);

  /**
   * The last conversion noted: {column side's mode, its owner the parameter
   * row's definition (1) or the row table's store table (2), a text image's
   * bytes past its NUL: 0 zero bytes, 1 "0" characters, 2 other, -1 none}.
   */
  public static native int[] lastConversion(int prmToken, int rtToken);

  /** 1 when the memory at `address` was freed, 0 live, -1 unknown (no AddressSanitizer). */
  public static native int freed(long address);

  /**
   * The vector's next call of one JNI service fails: 1 a global reference, 2
   * an object field read (80), 3 an object array store (80); 0 disarms.
   */
  public static native void failJniOnce(int which);
  // The query, statement and LOB benchmark's C++ side
  // (jmr/testing/data_bench_natives.cpp), on the store handles behind tokens
  // the benchmark acquired and prepared: thread processor nanoseconds.

  /** Rows first .. first + count - 1 inserted through the statement in units of `unit` rows; -1 on failure. */
  public static native long storeInsertRows(int stmToken, int first, int count, int unit);

  /** A full scan through the query, every column read: {nanos, rows, sum}, or null. */
  public static native long[] storeScanRows(int qryToken);

  /** Row `id` with a BLOB of `bytes` written through list `selector` and inserted; -1 on failure. */
  public static native long storeWriteLob(int stmToken, int id, int bytes, int selector);

  /** The first row fetched and its BLOB read into a buffer of `capacity` bytes: {nanos, bytes}, or null. */
  public static native long[] storeReadLob(int qryToken, int capacity);
}
