// The store's growth beside bare Berkeley DB and SQLite (kyo_headline
// --growth): inserts of 10,000, 100,000 and 1,000,000 rows of the mixed
// table (plain rows, its primary key and one index, 1,000 rows to a synced
// transaction) into a new side, then full scans of them, and the size of
// each side's files: the data files (the store's directory and table-set
// files; the bare side's B-trees; SQLite's database) and the log (Berkeley
// DB's log files; SQLite's write-ahead log).
//
// Every side of every size runs in a process of its own (kyo_headline
// --growth-one SIDE ROWS); a round runs the three sides of a size one
// after another, the side that goes first turning from round to round, as
// the headline's rounds do. Each side's cache is written out (a
// checkpoint) after its inserts and before its scans, outside the time, so
// that a scan pays for its reads and not for the pages the inserts left
// to write. Scans run until about two million rows were read. At the end
// one table gives each ratio's median with the lowest and highest round.
#pragma once

#include <string>

namespace kyo::bench {

// The rounds and their table on standard output; the exit status.
int RunGrowth(const std::string& self, int rounds);
// One side ("Store", "Bdb" or "Sqlite") at `rows` rows in this process:
// prints its insert and scan rates (wall clock and processor time) and its
// data and log bytes on one line.
int RunGrowthCase(const char* side, const char* rows);

}  // namespace kyo::bench
