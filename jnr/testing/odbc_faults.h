// The fault plan of the test build of the SQL Server driver pair that the
// JVM tests load: a small library of its own, linked by the test driver
// (whose import-table patch, odbc_fault_patch.cpp, asks it which client
// call fails) and by the test bridge (whose test natives arm it from Java).
// It holds no handle and calls no client: one process-wide plan.
#pragma once

#include <cstdint>

extern "C" {

// From now on, the fetch after `rows` more successful fetches answers -1
// (0: the next fetch); a negative count disarms it.
void KyoOdbcFaults_FailFetchAfter(int32_t rows);
// While on, the first commit asked after a statement execution failed
// answers -1 (once per failed execution).
void KyoOdbcFaults_FailCommitAfterFailedWrite(int32_t on);
// Disarms every fault and zeroes the count of faults given.
void KyoOdbcFaults_Disarm();
// The faults given since the last disarm.
int32_t KyoOdbcFaults_Fired();

// The patch's questions, one per client call it wraps: 1 when this call
// is to fail (and counts it as given).
int32_t KyoOdbcFaults_FetchFails();
void KyoOdbcFaults_NoteExecution(int32_t failed);
int32_t KyoOdbcFaults_CommitFails();
}
