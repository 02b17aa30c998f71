// Sessions: all data work of a store instance runs inside one. A session
// works in one container, holds it under a shared lock for its life, owns
// the transactions of its work (the session transaction, the unit of work
// and the statement transaction beneath it), its statements, queries and
// table ties, and a pair of zlib streams for its rows and LOB segments.
//
// SES_DSC is the session block, one allocation made by session open and
// freed when its last user lets go of it after close (session_life.h).
// Field order follows the session's own description; pointer fields are
// natural 64-bit. The block is private to the store: callers hold the
// embedded handle.
//
// Guards:
//   gate          one session operation at a time (session_call.h): the
//                 unit of work, the statement transaction, the lists and
//                 the LOB journal change only inside a call;
//   mutex         the session mutex of the storage layer: the lists, the
//                 acquire-busy flag and the LOB journal, in the short
//                 steps that the list owners take it for;
//   deflateMutex  the deflate stream and its buffer;
//   inflateMutex  the inflate stream and its buffer.
//   The chain links (next, prevLink) change under the instance's chain lock.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mds/directory/container_record.h"
#include "mds/directory/dir_admreq.h"
#include "mds/session/call_gate.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"

struct DIR_CTNDEF;
// Filled by the areas that own them: table ties, statements, queries and
// the LOB journal.
struct SES_STBL_TIE;
struct SES_DATA_NODE;  // the head of statement and query nodes (mds/data/data_node.h)
struct SES_TXN_LOBCTL;

constexpr FMTID SES_DSC_FMTID = 0x02110558;

// Session flags (SES_DSC::flags).
constexpr uint32_t SES_CLOSING = 0x1;
constexpr uint32_t SES_UOW_EXPLICIT = 0x10;    // a caller's unit of work is active
constexpr uint32_t SES_UOW_IMPLICIT = 0x20;    // a single operation's unit of work is active
constexpr uint32_t SES_STMT_TXN = 0x40;        // a statement transaction is active
constexpr uint32_t SES_UOW_STATES = SES_UOW_EXPLICIT | SES_UOW_IMPLICIT | SES_STMT_TXN;
constexpr uint32_t SES_LOB_CONTROL = 0x80;     // the LOB journal exists
constexpr uint32_t SES_SECURED = 0x100000;     // the instance is in secured format
constexpr uint32_t SES_TXN_ACTIVE = 0x200000;  // the session transaction is active
constexpr uint32_t SES_CTN_LOCKED = 0x400000;  // the container lock is held
constexpr uint32_t SES_DEFLATE_READY = 0x4000000;
constexpr uint32_t SES_INFLATE_READY = 0x8000000;
constexpr uint32_t SES_ACQUIRE_BUSY = 0x20000000;  // a statement or query acquire runs
constexpr uint32_t SES_INTERNAL = 0x40000000;      // opened by the store itself

// The switches of the option string, in the order of its key table.
constexpr int SES_SWITCHES = 11;  // s01: .. s08:, jdiag:, d01:, d02:

// The most statements and queries a session holds at a time.
constexpr uint32_t SES_MAX_STATEMENTS = 32;
constexpr uint32_t SES_MAX_QUERIES = 32;

// A LOB segment's content, the most a session deflates or inflates at once.
constexpr std::size_t SES_SEGMENT_CONTENT = 32704;
// Room for one deflated segment: zlib's worst case for a segment, which a
// deflate that finishes in one call needs (the stream init checks it).
constexpr std::size_t SES_DEFLATE_BUFFER = 32768;
constexpr std::size_t SES_INFLATE_BUFFER = SES_SEGMENT_CONTENT;

// A list of the session's nodes: count, first and last. How the nodes are
// linked is their owner's business.
template <typename Node>
struct SesList {
  uint32_t count;
  Node* first;
  Node* last;
};

struct SES_DSC {
  SES_DSC* next;       // the instance's session chain
  SES_DSC** prevLink;  // the link that points at this block
  uint32_t FMTID;      // 0x02110558
  MDS_CTL_HDL* instance;
  uint16_t number;     // the instance's open counter after this open
  uint16_t endCounter; // explicit unit-of-work ends since the last checkpoint
  uint8_t switches[SES_SWITCHES];  // 1 true, 0 false or not given
  uint32_t flags;      // SES_*
  uint32_t openClock;  // tick of the open
  uint32_t lifetime;   // ticks from open to close
  DIR_CTNDEF* container;  // the container's cached directory entry
  SPC_MUTEX mutex;
  SPC_MUTEX deflateMutex;
  SPC_MUTEX inflateMutex;
  uint32_t locker;
  SPC_LOCKNAME containerLockName;  // length 32 and the name's SHA-256
  SPC_LOCKREQ containerLock;       // intention to read, for the session's life

  SesList<SES_STBL_TIE> ties;
  SesList<SES_DATA_NODE> statements;
  SesList<SES_DATA_NODE> queries;

  SPC_TXN sessionTxn;    // "ss<n>": spans the session on a transactional instance
  SPC_TXN statementTxn;  // "ms<n>": one statement's child of the unit of work
  SPC_TXN unitOfWork;    // "cs<n>"

  // The LOB journal: what units of work have to settle at their end.
  SES_TXN_LOBCTL* lobControl;
  uint32_t lobIdsNoted;
  // The journal's length when the running statement's transaction (its
  // statement transaction, or the implicit unit of work it began) began;
  // an end of that transaction that fails or aborts cuts the journal back
  // to it (session_txn.h). Set while `lobMarkSet`.
  uint32_t lobStatementMark;
  bool lobMarkSet;

  // The wqlmds: value as given, and the container key built from it.
  uint16_t containerNameLength;
  char containerName[mds::directory::kContainerNameMax + 1];
  DIR_CTNKEY containerKey;

  z_stream deflater;  // default level; under deflateMutex
  uint8_t deflateBuffer[SES_DEFLATE_BUFFER];
  z_stream inflater;  // under inflateMutex
  uint8_t inflateBuffer[SES_INFLATE_BUFFER];

  MDS_SES_HDL hdl;

  // The block's life (session_life.h): the list of live blocks, under the
  // process's live-session lock, and the references that keep this block
  // allocated: one for being live, one per pin.
  SES_DSC* liveNext;
  SES_DSC* livePrev;
  std::atomic<uint32_t> references;

  // The lock of the session's calls, in memory that outlives the block
  // (call_gate.h); fixed from open until the block is freed.
  mds::session::CallGate* gate;
};

namespace mds::session {

inline CTL_DSC* InstanceOf(const SES_DSC* ses) {
  return ses->instance != nullptr ? ses->instance->owner : nullptr;
}

inline bool IsTransactionalInstance(const SES_DSC* ses) {
  const CTL_DSC* ctl = InstanceOf(ses);
  return ctl != nullptr && (ctl->flags & CTL_TRANSACTIONAL) != 0;
}

}  // namespace mds::session
