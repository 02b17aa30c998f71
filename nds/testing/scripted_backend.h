// The scripted back end: a back end for the framework's tests that does no
// database work. Each of the 22 operations answers the next step queued for
// it, or its default: 0, except fetch (1 with WCode 2, end of data, and the
// descriptor's 0x4000) and procedure prepare and call (9999). Every call is
// recorded, in order, with its block and flags.
//
// A step gives the code, WCode, the item for NdsWrn, ICode and IntTxt, the
// diagnostics to add (to the descriptor's element for descriptor
// operations, else to the session), and an action run before answering
// (re-enter the framework, end the store's unit of work, block on a
// condition).
//
// Eds_Connect keeps the contract: it decodes the connect string, user and
// password with Spi_B64Decode unless the session's texts are plain, skips
// user and password under NDS_SES_NOUSER, and sets NDS_SES_CONNECTED below 2.
// It records the password's length and whether it matched the expected
// one, never its bytes, and wipes every decoded copy.
//
// Fetch fills the query's row table in place from the rows a test queued:
// the row image, then each LOB column's bytes written through the column's
// second list (reset, written, finished) whose token goes into the row's
// LOB slot. Before every later fetch of a query with LOB columns the lists
// are reset; a LOB that no written row took is purged. With no rows left, fetch answers end of data. A statement
// execution reads each LOB through the list its slot names.
//
// Writes (commands, statement executions, positioned updates and deletes
// that answer below 2) go into the connection's log, pending until
// Eds_TxnCommit moves them into the database the connect string names;
// Eds_TxnAbort and the disconnect drop what is pending. What a write holds
// comes from the row reader a test installs (none: an empty row).
//
// Steps may also come in the connect string (the test driver libraries
// have no other way in): entries separated by ';', each
// "<Operation>=<code>[:<WCode>][+diag]", e.g. "QryFetch=1019+diag;Disconnect=1008".
// The steps of a connect string apply to the process, like the queued ones.
//
// A step may also set the descriptor's row count, as a back end does for
// the rows an execution affected.
//
// The state is process-wide and unguarded: tests drive one attachment at a
// time from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nds/framework/nds_layouts.h"

namespace nds::testing {

enum class EdsOp : int {
  Init, Term, Connect, Disconnect, TxnCommit, TxnAbort, CmdExecute, CmdFree,
  StmPrepare, StmExecute, StmExecuteAlt, StmFree, PrcPrepare, PrcCall, PrcFree,
  QryPrepare, QryOpen, QryClose, QryFetch, QryUpdate, QryDelete, QryFree,
  Count,
};

// "Init", "Connect", "QryFetch", ...
const char* OpName(EdsOp op);
bool OpFromName(std::string_view name, EdsOp* op);

struct DiagSpec {
  int32_t ntvErr = 0;
  std::string msg;
};

struct Step {
  int32_t rc = 0;
  int32_t wcode = 0;
  std::string item;
  int32_t icode = 0;
  std::string intTxt;
  std::vector<DiagSpec> diags;
  std::function<void()> action;
  // The descriptor's row count as the operation leaves it (the alternate
  // count for StmExecuteAlt); absent: as it was.
  std::optional<int32_t> rows;
};

// A step that answers `rc` (with `wcode`) and names `item`.
inline Step Answers(int32_t rc, int32_t wcode = 0, std::string item = {}) {
  Step step;
  step.rc = rc;
  step.wcode = wcode;
  step.item = std::move(item);
  return step;
}

struct Call {
  EdsOp op;
  const void* block;  // NDS_CTL_DSC, NDS_SES_DSC or the descriptor
  uint32_t flags;
};

struct ConnectRecord {
  std::string cstr;     // as decoded
  std::string user;     // as decoded; empty under NDS_SES_NOUSER
  int32_t pwdLen = 0;   // decoded length
  bool pwdMatched = false;
  uint32_t flags = 0;
};

struct WrittenRow {
  EdsOp op;
  NDS_TOKEN token;  // the descriptor's
  std::string row;  // what the row reader gave; by default the row image
  std::vector<std::vector<uint8_t>> lobs;  // by LOB column, read through the slots
};

// A row a fetch delivers: the image (at most the row table's length) and,
// by LOB column in the row table's order, the bytes of that column's LOB
// (absent or past the end: the slot stays empty).
struct ScriptRow {
  std::vector<uint8_t> image;
  std::vector<std::optional<std::vector<uint8_t>>> lobs;
};

// Reads the row a write sends (op, descriptor); installed by tests that
// know the descriptor's row table.
using RowReader = std::function<std::string(EdsOp op, const void* descriptor)>;

class Script {
 public:
  // Forgets steps, calls, connects and the expected password.
  static void Reset();
  static void Push(EdsOp op, Step step);
  static void ExpectPassword(std::string_view password);
  static const std::vector<Call>& Calls();
  static std::vector<EdsOp> CallOps();
  static const std::vector<ConnectRecord>& Connects();
  // Steps not yet used.
  static std::size_t Pending();

  static void SetRowReader(RowReader reader);
  // Rows for the fetches to come, in order, for whichever query fetches.
  static void QueueRows(std::vector<ScriptRow> rows);
  // The committed writes of the database a (decoded) connect string names.
  static std::vector<WrittenRow> Committed(std::string_view database);
  // The writes a live connection has not committed.
  static std::vector<WrittenRow> Uncommitted(const NDS_CONN_HDL* con);

  // For benchmarks: calls are not recorded and writes not logged, so that
  // millions of calls hold no memory; a fetch with no step and no queued
  // row delivers `row` when it is not empty.
  static void SetSteady(bool on, std::vector<uint8_t> row = {});
};

}  // namespace nds::testing
