// The Sybase back end's blocks inside the framework's rooms.
//
// The id words are the ones the driver's callers know; the blocks take
// their sizes from sizeof and must fit their rooms. User data links the
// client's objects back to the framework: the context carries the
// NDS_CTL_DSC, each connection its NDS_SES_DSC, each command the framework
// descriptor it serves, each as a pointer-sized value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nds/framework/eds_contract.h"
#include "nds/standin/ct/cts.h"

namespace nds::sybase {

constexpr uint8_t kBackEndKind = 4;

// What Eds_Init took, so that Eds_Term releases exactly that.
enum InitTaken : uint32_t {
  kContextTaken = 0x1,
  kLibraryInitialised = 0x2,
  kClientCallbackSet = 0x4,
  kServerCallbackSet = 0x8,
  kLocaleTaken = 0x10,
};

// The attachment's client context, in NDS_CTL_DSC::EdlGbl.
struct EDL_GBL_DSC {
  uint32_t FMTID;  // kGblId from Eds_Init, 0 from Eds_Term
  CS_CONTEXT* context;
  CS_LOCALE* locale;
  CS_INT version;     // CS_VERSION_150
  int16_t codePage;   // 1252
  char charset[30];   // the locale's character set, preset to "utf8"
  uint32_t taken;     // InitTaken bits
};
constexpr uint32_t kGblId = 0x13410034;
static_assert(kGblId == EdsBlockId(kEdlGbl, kBackEndKind, 0x34));
static_assert(sizeof(EDL_GBL_DSC) <= EDL_GBL_ROOM);

// The session's connection, in NDS_SES_DSC::EdlCon; cleared at disconnect.
struct EDL_CON_DSC {
  uint32_t FMTID;  // kConId, set at the start of Eds_Connect
  CS_CONNECTION* connection;
  // The session's own command: COMMIT, ROLLBACK, "use" and the identity
  // read-back run on it.
  CS_COMMAND* command;
  uint32_t nameCounter;  // statement and cursor names are numbered from it
  // The descriptor whose operation is running, named by the operation
  // while it runs: the message callbacks chain to its token element, so
  // that a failed fetch's messages stay with its query. Null: the
  // session's list.
  NDS_DSC_HEAD* running;
  // The feedback record of the running operation: the callbacks record
  // with a private one and carry its first message's number and text
  // (ICode, IntTxt) and the count over. Null between operations.
  NDS_FEEDBACK* feedback;
  // Client messages above information severity the client callback met on
  // this connection: a fetch that failed its row without one only cut a
  // value, which the client tells as information.
  uint32_t clientFailures;
};
constexpr uint32_t kConId = 0x21410034;
static_assert(kConId == EdsBlockId(kEdlCon, kBackEndKind, 0x34));
static_assert(sizeof(EDL_CON_DSC) <= EDL_CON_ROOM);

// Statement and cursor names: a letter and the connection's counter in at
// least six digits ("S000042"); the room holds the counter's whole range.
constexpr std::size_t kNameRoom = 12;        // "S" + 10 digits + NUL
constexpr std::size_t kCursorNameRoom = 20;  // "CURSOR" + a name

// A command, in SES_STM_DSC::EdlStm.
struct EDL_STM_DSC {
  uint32_t FMTID;  // kStmId
  CS_COMMAND* command;
};
constexpr uint32_t kStmId = 0x26410008;
static_assert(kStmId == EdsBlockId(kEdlStm, kBackEndKind, 0x08));
static_assert(sizeof(EDL_STM_DSC) <= EDL_STM_ROOM);

inline EDL_STM_DSC* BlockOf(SES_STM_DSC* stm) {
  return reinterpret_cast<EDL_STM_DSC*>(stm->EdlStm);
}

struct LobUpdateBlock;
struct EDL_QRY_DSC;

// A prepared statement, in SES_PSM_DSC::EdlPsm. The alternate insert is a
// dynamic statement of its own.
struct EDL_PSM_DSC {
  uint32_t FMTID;  // kPsmId
  CS_COMMAND* command;
  char name[kNameRoom];  // "S%6.6u"
  LobUpdateBlock* lob;   // the LOB update block of a statement with LOB parameters
  CS_COMMAND* alternate;
  char alternateName[kNameRoom];
  // The parameters were set on the command: sticky binds keep them.
  bool bound;
  bool alternateBound;
};
constexpr uint32_t kPsmId = 0x27410014;
static_assert(kPsmId == EdsBlockId(kEdlPsm, kBackEndKind, 0x14));
static_assert(sizeof(EDL_PSM_DSC) <= EDL_PSM_ROOM);

inline EDL_PSM_DSC* BlockOf(SES_PSM_DSC* psm) {
  return reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
}

// A query, in SES_QRY_DSC::EdlQry.
struct EDL_QRY_DSC {
  uint32_t FMTID;  // kQryId
  CS_COMMAND* query;
  CS_COMMAND* deleteCommand;
  CS_COMMAND* updateCommand;
  char cursorName[kCursorNameRoom];  // "CURSOR" and the query's name
  char name[kNameRoom];              // "C%6.6u"
  char deleteName[kNameRoom];        // "S%6.6u"
  char updateName[kNameRoom];
  uint16_t boundColumns;  // columns the open bound (LOB columns not counted)
  bool updateBound;       // the positioned update's parameters were set
  LobUpdateBlock* lob;    // the positioned update's LOB update block
};
constexpr uint32_t kQryId = 0x29410058;
static_assert(kQryId == EdsBlockId(kEdlQry, kBackEndKind, 0x58));
static_assert(sizeof(EDL_QRY_DSC) <= EDL_QRY_ROOM);

inline EDL_QRY_DSC* BlockOf(SES_QRY_DSC* qry) {
  return reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
}

// Descriptor flags of this back end.
constexpr uint32_t kDscValuesPrepared = 0x40;  // parameter values are prepared before each run
constexpr uint32_t kDscRowFinished = 0x80;     // a fetched row is finished (null bits, LOBs)
constexpr uint32_t kDscBound = 0x200;
constexpr uint32_t kDscKeysBound = 0x400;
constexpr uint32_t kDscUpdateReady = 0x10000;   // the positioned update was prepared
constexpr uint32_t kDscUpdateBound = 0x20000;   // its parameters were set
constexpr uint32_t kDscDeleteReady = 0x200000;  // the positioned delete was prepared

inline EDL_GBL_DSC* GlobalOf(NDS_CTL_DSC* ctl) {
  return reinterpret_cast<EDL_GBL_DSC*>(ctl->EdlGbl);
}
inline EDL_CON_DSC* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<EDL_CON_DSC*>(ses->EdlCon);
}

// Names the running operation in the connection block for as long as it
// runs, so the message callbacks know where their records go.
class RunningOperation {
 public:
  RunningOperation(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, NDS_DSC_HEAD* descriptor = nullptr)
      : con_(ConnectionOf(ses)) {
    con_->running = descriptor;
    con_->feedback = fb;
  }
  ~RunningOperation() {
    con_->running = nullptr;
    con_->feedback = nullptr;
  }
  RunningOperation(const RunningOperation&) = delete;
  RunningOperation& operator=(const RunningOperation&) = delete;

 private:
  EDL_CON_DSC* con_;
};

}  // namespace nds::sybase
