// The steps the natives of a connection's children (commands, procedures,
// queries and statements) take alike: a token entered or refused with the
// native's own texts, the command or procedure text taken as UTF-8 into
// its block, the outcome and diagnostic stored into the Java object, a
// prepare the driver refused, and the end of a block.
//
// A child's class is described once (ChildClass) beside its natives; the
// steps here say nothing of what a native does with the driver. Any thread
// with a JNI environment; the caller holds the block's busy words.
#pragma once

#include <jni.h>

#include <cstdint>
#include <functional>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/blocks.h"
#include "jnr/raise_choice.h"

namespace jnr {

// Where a child's Java object keeps what its natives write, and its
// diagnostic id.
struct ChildClass {
  int32_t tokClass;
  int32_t objectClass;
  int32_t refHdlField;
  int32_t ndsDiagField;
  int32_t cntEDiagField;
  int32_t jnrId;
};

// A child block as the steps read it.
struct ChildView {
  void* block;
  jobject object;
  JNR_CON_HDL* connection;
  NDS_TOKEN driverToken;
  NDS_FEEDBACK* fb;
};

template <typename Block>
ChildView ViewOf(Block* b) {
  return {b, b->object, b->connection, b->driverToken, &b->fb};
}

// What a native throws when a token does not lead to its block:
// `illogic` (with the token service's text) for a token the service
// refused, `invalid` for no block or another's. A block already gone
// throws nothing when `quietWhenGone` (a free of what is freed).
struct Refusals {
  const char* illogic;
  const char* invalid;
  bool quietWhenGone = false;
};

// The busy words a native holds, left when it returns.
struct HeldBlock {
  jmr::BusyWords words;
  ~HeldBlock() { jmr::Leave(words); }
};

// True for kEntered; otherwise throws as `refusals` and kBusy say (the
// token service's text from `mfb`) and answers false.
bool EnteredOrThrown(MDS_SPI_DSC* dsc, Resolved r, const Refusals& refusals,
                     const MDS_FEEDBACK& mfb);

// Resolves and enters the block of `token` (this build's, of `tokClass`)
// into *block, holding its busy word in *held; false when refused. *mfb
// is the resolve's record.
bool EnterBlock(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, const Refusals& refusals,
                MDS_FEEDBACK* mfb, HeldBlock* held, void** block);

void SetRefHdl(MDS_SPI_DSC* dsc, const ChildClass& k, jobject object, SPI_TOKEN token);

// The diagnostic (or null) and CntEDiag into the Java object.
void StoreOutcome(MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v, jobject diag);

// Builds the diagnostic of operation `ndsOper` (Rctl_NdsDiag) and stores it
// with the outcome, unless an exception is pending.
void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
               int32_t ndsOper, void* textOrTable, uint32_t flags);

// Ends a block: off its connection's list, token released, reference
// deleted, freed. A pin it holds is the caller's to lower.
void FreeChild(const ChildClass& k, void* block);

// The end of a block Java has let go of: no diagnostic, no token in
// refHdl, the block freed.
void EndChild(MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v);

// Takes `text` (length bounded by `capacity`, its modified UTF-8 length)
// as UTF-8 bytes into `area` and ends them with a NUL; *length is their
// count. False when that failed: `invalidText` thrown (unless an exception
// is pending), refHdl cleared and the block freed.
bool TakeUtf8Text(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
                  jstring text, char* area, int32_t capacity, const char* invalidText,
                  int32_t* length);

// A prepare the driver answered with `drc` of 2 or more: the diagnostic
// stored, and a block holding a driver descriptor kept on its connection
// (`keep` runs first: the caller pins what the block holds) for
// cgetedsdiag and the free; any other freed. Raises as `rule` says.
void RefusedPrepare(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
                    int32_t drc, const NdsRaiseRule& rule, int32_t ndsOper, void* textOrTable,
                    uint32_t flags, const std::function<void()>& keep = {});

}  // namespace jnr
