// Test helper: wraps the Oracle back end's import table while it lives.
// It counts the client handles and descriptors the back end holds, fails
// the n-th call of one client function on demand, and can answer
// OCIErrorGet from a script of records, noting the handle it was asked.
// OCILobRead fails by its pieces: the n-th piece the client hands over
// (counted across reads) is refused on the back end's behalf, so the
// client ends that read with an error after the pieces before it arrived.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "nds/standin/oci/ocs.h"

namespace nds::oracle::testing {

enum class OciCall {
  kEnvNlsCreate,
  kHandleAlloc,
  kDescriptorAlloc,
  kAttrSet,
  kNlsNameMap,
  kNameToId,
  kServerAttach,
  kSessionBegin,
  kTransCommit,
  kStmtPrepare,
  kStmtExecute,
  kStmtFetch2,
  kDefineByPos,
  kLobWrite,
  kLobRead,  // counts and fails pieces, not calls
  kIntervalFromTz,
  kErrorGet,
};

struct ScriptedRecord {
  sb4 native;
  std::string message;
};

class OciSeam {
 public:
  OciSeam();
  ~OciSeam();
  OciSeam(const OciSeam&) = delete;
  OciSeam& operator=(const OciSeam&) = delete;

  // The `nth` call of `call` from now on (1 = the next) answers `rc`
  // without reaching the client (NameToId answers 0).
  void FailNth(OciCall call, int nth, sword rc = OCI_ERROR);
  // Handles and descriptors allocated minus freed through the table.
  int live() const;
  int calls(OciCall call) const;
  // The piece code of the call or piece that was failed last (0: none).
  ub1 failedPiece() const;
  // OCIErrorGet answers these records (then OCI_NO_DATA) instead of the
  // client's; the handle and type of its last call are kept.
  void ScriptRecords(std::vector<ScriptedRecord> records);
  void* lastErrorGetHandle() const;
  ub4 lastErrorGetType() const;
};

}  // namespace nds::oracle::testing
