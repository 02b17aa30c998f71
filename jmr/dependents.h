// The lists of the bridge blocks that hang on an instance or a session: an
// instance's sessions and generated row tables, a session's queries and
// statements. The natives that make such a block put it on its owner's
// list; its own release native takes it off again; the end of the owner
// (terminate, discard, the unload) takes the whole list and ends each
// block on it first, because the store frees what those blocks point at
// when it ends the owner.
//
// Whoever takes a block off a list owns its release: a release native
// that finds its block gone from the list leaves it to the owner's end,
// which is under way.
//
// Every list is guarded by one mutex of this library; it is held only to
// link, unlink or look at the lists, never across a store call or a wait.
#pragma once

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

// Puts `block` (of token class `tokClass`) on its owner's list. False when
// the bridge's heap has no room for the entry.
bool AddDependent(JMR_INS_HDL* owner, void* block, int32_t tokClass) noexcept;
bool AddDependent(JMR_SES_HDL* owner, void* block, int32_t tokClass) noexcept;

// Takes `block` off its owner's list: true when it was there.
bool RemoveDependent(JMR_INS_HDL* owner, const void* block) noexcept;
bool RemoveDependent(JMR_SES_HDL* owner, const void* block) noexcept;

// Whether a driver descriptor pins a block that ending the owner would
// end (a row table, or a parameter row of one).
bool DependentsPinned(const JMR_INS_HDL* owner) noexcept;
bool DependentsPinned(const JMR_SES_HDL* owner) noexcept;

// The owner's whole list, taken off it in one step, unless a block on it
// (or on the lists of the sessions on it) is pinned: null then, and the
// lists stay as they were. The caller frees each entry with
// FreeDependent after ending its block.
struct TakenList {
  bool pinned = false;
  JMR_DEPENDENT* first = nullptr;
};
TakenList TakeDependents(JMR_INS_HDL* owner) noexcept;
TakenList TakeDependents(JMR_SES_HDL* owner) noexcept;
void FreeDependent(JMR_DEPENDENT* entry) noexcept;

// Closes the busy words of `session` and of the blocks on its list (its
// queries and statements with their row tables) to new natives (CloseWord
// of jmr/shared/block_gate.h). True when no native is in any of them now;
// it then stays so, since none can enter, and none can add a block to the
// session's list.
bool CloseSessionWords(JMR_SES_HDL* session) noexcept;

}  // namespace jmr
