// Entering and closing the bridges' blocks.
//
// A native enters the block it works on (and, for a query or statement
// that moves a row, its row table) by turning the block's busy word from
// idle to held; a second thread finds it held and is refused at once. A
// native that only reads a block and works in a record of its own (a
// session open on its instance) enters it shared: any number of them at
// once, none beside a native that holds it alone. A release closes the
// word: no native enters again, and the release waits until every native
// inside has left (or only the releasing native itself is in).
//
// Resolving a token and entering its block is one step against releasing
// the token and closing the block: both run under one gate (a mutex of
// this library), so a thread either enters a block whose token is still
// live, and the release waits for it, or finds the token dead; it never
// holds the address of a block that is being freed. The gate is held only
// for the resolve and the compare-and-swap, never across a store call.
// Each library that links this code has a gate of its own; a library that
// enters another library's blocks enters them only through their busy
// words (see jmr/shared/bridge_blocks.h).
#pragma once

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

namespace jmr {

// The busy words a native enters: the block's own and, when given, a second
// (a row table's). Null words are not entered.
struct BusyWords {
  uint32_t* first = nullptr;
  uint32_t* second = nullptr;
  bool shared = false;  // `first` is entered shared; `second` never is
};

enum class Entry {
  kEntered,     // the words are held; *block is the block
  kBadToken,    // the token service refused the token; its code and detail are in the record
  kNoBlock,     // a live token without a block (*block null)
  kForeign,     // a live token whose block has another id word
  kBusy,        // another thread is in the block (or it is being released)
};

// Resolves `token` for `tokClass`, takes its element's block, checks its
// id word, asks `words` for the busy words of the block and enters them,
// all under the gate. `words` may be null: nothing is entered then.
Entry EnterByToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, FMTID idWord,
                   BusyWords (*words)(void* block), void** block, MDS_FEEDBACK* fb,
                   BusyWords* entered);

// EnterByToken for a native that ends the block (a terminate, a release):
// a block that other natives are in is not refused. The end marks its
// words (JMR_BUSY_ENDING), so that no native enters them from then on,
// waits until the natives inside have left, and then holds them alone.
// While another end is marking or closing the block, this one waits too
// and tries again: it finds the token dead once that end is through, or
// ends the block itself when that end gave up. kBusy when `limitMs` passed
// first (its marks are taken back: the natives inside go on, and new ones
// enter again). A release closing the block meanwhile takes precedence:
// the end lets go of its marks and finds the token dead.
Entry EnterToEndByToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, FMTID idWord,
                        BusyWords (*words)(void* block), void** block, MDS_FEEDBACK* fb,
                        BusyWords* entered, int64_t limitMs);

// How long an end waits for the natives inside its block (a store call
// waits for a lock at most for the store's lock-wait limit, 10 s unless
// the instance says otherwise).
constexpr int64_t kEndWaitMs = 60'000;

// Leaves what EnterByToken or EnterToEndByToken entered (a closed word
// keeps its closing mark, a word another end marked its mark).
void Leave(const BusyWords& words);

// Takes one busy word that is not held: true when it was idle.
bool TryEnter(uint32_t* word);
void Leave(uint32_t* word);
// Enters one busy word beside other shared holders: true unless a native
// holds it alone or it is closing.
bool TryEnterShared(uint32_t* word);
void LeaveShared(uint32_t* word);

// Ends the block's token and closes its busy word, under the gate. The
// token is released only when it still resolves to `block`; the token
// service's code otherwise (0 for a block without token). Afterwards,
// unless `held` (the caller is the native inside), waits until the native
// inside, if any, has left; and in any case until an end that was
// waiting to enter has let go of its mark.
int32_t CloseBlock(MDS_SPI_DSC* dsc, void* block, SPI_TOKEN token, int32_t tokClass,
                   uint32_t* busy, bool held, MDS_FEEDBACK* fb);

// Closes a busy word as CloseBlock does, but leaves the token alive and
// waits for nobody: from now on every native that would enter the block
// is refused as busy, and the natives inside go on. For an end that keeps
// new natives out of all the blocks it is about to release before it waits
// for any of them; their releases close them again, with their tokens.
void CloseWord(uint32_t* word);

// Whether any native is in the block now, alone or shared, or an end is
// waiting to enter it (tests and releases).
bool IsHeld(const uint32_t* word);

}  // namespace jmr
