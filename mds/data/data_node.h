// The nodes through which a session writes and reads the rows of one tied
// table: statements and queries. Both are laid out alike: the same node
// head, the same handle head, and behind them in the same allocation the
// tied row table with its pointer arrays, the column descriptors, the row
// record (its LOB column entries, buffers and the deflate buffer), the key
// work area and the row buffer: acquire sizes every part first and makes
// one allocation, and a row then allocates nothing. (A LOB column's two
// lists are the LOB area's blocks; zlib keeps its streams' state in
// blocks of its own.)
//
// This unit builds and tears down such a node (AcquireDataNode,
// ReleaseDataNode), notes the nodes that are alive (live_nodes.h) so that
// a released handle is refused without reading freed memory, and enters
// one operation on a node (NodeCall): the node found by its handle, then
// the session's call, so that two nodes of one session take turns with
// the session's unit of work; a second thread on a node that an operation
// holds is refused with 302 at once. The statement and query units
// describe their kind of node in a DataNodeKind.
//
// Guards: an operation on a node runs inside its session's call (the
// session's gate, call_gate.h), which also keeps the node allocated; the
// session mutex guards the session's statement and query lists and its
// acquire-busy flag; a node's busy stamp is atomic (busy_stamp.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mds/admin/tbl_ref.h"
#include "mds/data/key_work.h"
#include "mds/data/live_nodes.h"
#include "mds/data/row_record.h"
#include "mds/data/ses_tie.h"
#include "mds/session/ses_dsc.h"
#include "mds/session/session_call.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

// Node flags.
constexpr uint32_t SES_NODE_TRANSACTIONAL = 0x1;  // the instance is, the table set does not opt out
constexpr uint32_t SES_NODE_LOBS = 0x2;           // the table has LOB columns
constexpr uint32_t SES_NODE_DEFLATED = 0x4;       // rows are stored deflated

// Release modes.
constexpr uint32_t MDS_NODE_RELEASE_TIMING = 0x10000;    // the node's figures into the record
constexpr uint32_t MDS_NODE_RELEASE_FORCED = 0x80000000; // session close: no session or busy check

extern "C" {

// The head of a statement or query node, in the order both keep.
typedef struct SES_DATA_NODE {
  struct SES_DATA_NODE* next;       // the session's statement or query list
  struct SES_DATA_NODE** prevLink;  // the link that points at this node
  uint32_t FMTID;                   // the kind's id word
  SES_DSC* session;
  uint32_t flags;                   // SES_NODE_*
  uint32_t busyClock;               // tick of the running operation, 0 while idle (atomic)
  int64_t acquireTime;              // seconds since 1970
  uint32_t busyTicks;
  uint32_t callCount;
  uint32_t acquireClock;            // tick of the acquire
  uint32_t lifetime;                // ticks, written at release
  SES_STBL_DSC* tie;
  MDS_KEY_WORK* keyWork;            // null for a table without primary key and indexes
  SES_ROWREC* row;
  uint32_t rowCheck;                // CRC-32 of the last stored row read for a comparison
} SES_DATA_NODE;

// The head of a statement or query handle, the fields both handles share
// in this order; the bridge and the drivers read them.
typedef struct MDS_STBL_ROWHDL {
  uint32_t FMTID;             // the handle's id word; 0 once released
  void* owner;                // the node
  MDS_STBL_FMT* format;       // the tie's format record
  MDS_RRS_TBL* table;
  MDS_RRS_COL* columns;
  uint8_t* rowBuffer;
  uint8_t* nullVector;        // the row buffer, or the shared zero area without null vector
  uint32_t tableSetSlot;      // first four bytes of the table set's directory key, as stored
  uint16_t tableNumber;       // the next two
  uint8_t lastRowKey[7];      // bytes 1 to 7 of the last row's key
  uint64_t rowBytes;          // sums over the rows written (statements) or fetched (queries)
  uint64_t encodedBytes;
  uint64_t storedBytes;       // 0 while rows are stored plain
  uint32_t rowCount;
  uint16_t lastEncodedLength;
  uint16_t lastStoredLength;
} MDS_STBL_ROWHDL;

}  // extern "C"

namespace mds::data {

// What differs between a statement and a query node.
struct DataNodeKind {
  FMTID nodeId;
  FMTID handleId;
  std::size_t nodeBytes;           // sizeof the node struct, which begins with SES_DATA_NODE
  std::size_t tableSlot;           // offsetof its row-table pointer
  std::size_t handleSlot;          // offsetof its handle, which begins with MDS_STBL_ROWHDL
  const char* handleItem;          // "MDS_STBL_STMT"
  const char* nodeItem;            // "SES_STMT_DSC"
  int32_t fullCode;                // 305 / 306: the session holds SES_MAX_STATEMENTS
  SesList<SES_DATA_NODE> SES_DSC::*list;
  uint32_t rowFor;                 // SES_ROW_FOR_* of Mds_SesLobCtlInit
  // Fills the kind's own fields and operation slots of a node whose head,
  // handle head and row table are filled; called before the node is linked.
  void (*finish)(SES_DATA_NODE* node, uint32_t options);
  // Release: what the kind gives back before the common teardown (a
  // query's cursor and the implicit unit of work it ran in); its failure,
  // written into `fb`, is the release's answer. May be null.
  int32_t (*beforeRelease)(SES_DATA_NODE* node, MDS_FEEDBACK* fb);
  // offsetof a `uint8_t*` of the kind's node that receives a second row
  // buffer of the row image's length in the node's block (a query's copy
  // of the row it fetched); 0 for none.
  std::size_t rowCopySlot;
};

inline MDS_STBL_ROWHDL* HandleOf(const DataNodeKind& kind, SES_DATA_NODE* node) {
  return reinterpret_cast<MDS_STBL_ROWHDL*>(reinterpret_cast<uint8_t*>(node) + kind.handleSlot);
}
inline MDS_RRS_TBL*& TableOf(const DataNodeKind& kind, SES_DATA_NODE* node) {
  return *reinterpret_cast<MDS_RRS_TBL**>(reinterpret_cast<uint8_t*>(node) + kind.tableSlot);
}

// The acquire of a node: the session checked (12, 301), the session's
// acquire-busy flag (302) and node count (the kind's full code), the table
// tied with `tieFlags`, the node allocated (800 with the kind's item) and
// filled, its row record, LOB lists and key work area built, the node
// linked to the session's list and its handle stored at `*out`. Every
// failure gives back what was taken. The record is checked (11) and
// cleared first; 10 for a missing reference or `out`.
int32_t AcquireDataNode(const DataNodeKind& kind, MDS_SES_HDL* hdl, const MDS_EXT_TBLREF* ref,
                        int32_t dsVersion, void** out, MDS_FEEDBACK* fb, uint32_t tieFlags,
                        uint32_t options);

// The release of the node behind `handle`: 11; 12 for a handle that is no
// live node's of this kind (or whose session or instance is gone); unless
// forced, 301 for a session off its chain and 302 for a busy node. Then
// the node is unlinked, its LOB lists closed, its streams ended,
// its row table forgotten, its table untied (with a checkpoint on a
// transactional instance) and the node freed. 0, or 323 / 326 when ending
// a zlib stream failed.
int32_t ReleaseDataNode(const DataNodeKind& kind, void* handle, MDS_FEEDBACK* fb, uint32_t mode);

// One operation on the node behind a handle, from its entry to its end.
class NodeCall {
 public:
  NodeCall() = default;
  ~NodeCall();
  NodeCall(const NodeCall&) = delete;
  NodeCall& operator=(const NodeCall&) = delete;

  // Checks and clears the record (11), finds the live node of `kind`
  // behind `handle` (12 with the kind's item), answers 302 when another
  // operation runs on it, waits for the session's call while another
  // operation of the session runs (12 with the kind's item when the node
  // was released or its session closed meanwhile), stamps the node busy
  // and counts the call. No lock but the session's call is taken.
  int32_t Enter(const DataNodeKind& kind, void* handle, MDS_FEEDBACK* fb);

  // Ends the operation on the node before the call ends (a release,
  // which frees the node): the busy ticks added, the stamp cleared.
  void Finish();

  SES_DATA_NODE* node() const { return node_; }
  SES_DSC* session() const { return node_->session; }

 private:
  // The node sighted and its session's call entered, the node alone in
  // it; or 12 or 302, nothing held.
  int32_t EnterGate(const DataNodeKind& kind, const void* handle, MDS_FEEDBACK* fb);

  mds::session::CallGate* gate_ = nullptr;  // the session's call, while held; let go last
  LiveSight sight_{};
  SES_DATA_NODE* node_ = nullptr;
  bool stamped_ = false;
  bool claimed_ = false;  // the node was claimed to wait for the call
};

// The node of `kind` that `handle` belongs to, when it is alive; null
// otherwise. Reads nothing behind the handle.
SES_DATA_NODE* LiveNode(const DataNodeKind& kind, const void* handle);

// A row written (statements) or fetched (queries) into the handle's
// figures: its row key, the count, the last lengths and the sums, each
// length added as the signed 16-bit value the handle keeps.
void CountRowFigures(MDS_STBL_ROWHDL& h, const SES_ROWREC* rec, uint16_t rowLen);

// Session close, under the session mutex: every statement and query of
// `ses` busy for good. Close holds the session's call, so no operation
// runs on them; one that waits for the call finds its node gone.
void StampDataNodesBusy(SES_DSC* ses, uint32_t tick);

// Releases every node of `kind` that `ses` holds, forced, into `fb`.
void ReleaseAllDataNodes(const DataNodeKind& kind, SES_DSC* ses, MDS_FEEDBACK* fb);

}  // namespace mds::data
