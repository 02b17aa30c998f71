// The store's growth beside SQLite (kyo_headline --growth): inserts of
// 10,000, 100,000 and 1,000,000 rows of the mixed table (plain rows, its
// primary key and one index, 1,000 rows to a synced transaction) into a
// new side, then full scans of them, and the size of each side's files
// once its cache is written out (a checkpoint): the data files (the
// store's directory and table-set files; SQLite's database) and the log
// (Berkeley DB's log files; SQLite's write-ahead log). One table on
// standard output.
#pragma once

namespace kyo::bench {

// Runs the growth cases and prints their table; the process's exit status.
int RunGrowth();

}  // namespace kyo::bench
