// The run every row mover shares once its arguments have passed: the two
// units of work, the open, the fetch-write loop with its periodic commits
// and forgiven duplicates, the close, the ends of the units, the result
// rule and the statistics. A mover says what its calls are (MoveSides) and
// which records and units belong to which side (MovePlan).
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

namespace nds {

enum class MoveSide { kSource, kTarget };

// The calls of one mover, bound to its handles. Each answers its code and
// leaves its record as the callee left it.
class MoveSides {
 public:
  virtual int32_t Begin(MoveSide side) = 0;       // takes the side's unit of work
  virtual int32_t Open() = 0;
  virtual int32_t Fetch() = 0;
  virtual bool AtEndOfData() const = 0;            // the fetch's 1 was end of data
  virtual int32_t Write() = 0;
  virtual int32_t PeriodicCommit(MoveSide side) = 0;
  virtual int32_t Close() = 0;
  virtual int32_t End(MoveSide side, bool abort) = 0;

 protected:
  ~MoveSides() = default;
};

// One side's unit of work as the result rule sees it.
struct MoveUnit {
  MoveSide side;
  uint32_t askFlag;      // the caller's flag that asks for it
  int32_t interval;      // n or m as given
  uint32_t heldBit;      // 0x10000 for the flag-1 side, else 0x20000
  uint32_t endFailBits;  // 0x280000 for the flag-1 side, else 0x300000
  int32_t neverHeld;     // result when asked for and never held
  int32_t commitFailed;  // its end failed with no failure seen
  int32_t abortFailed;   // its end failed after a failure
};

// One side's feedback record: a driver's or the store's.
struct MoveRecord {
  NDS_FEEDBACK* nds = nullptr;
  MDS_FEEDBACK* mds = nullptr;
  // A driver side's descriptor whose diagnostics a failure retains.
  NDS_SES_DSC* ses = nullptr;
  NDS_TOKEN token = 0;
};

struct MovePlan {
  MoveUnit first;   // taken first, ended first
  MoveUnit second;
  MoveRecord source;
  MoveRecord target;
  MoveSide reported;  // whose driver record gets the result and gives a failed call's code
  int32_t failCode;   // 130, 131, 132
  int32_t pkDupCode, ixDupCode;   // the target's duplicate answers
  uint32_t pkDupFlag, ixDupFlag;  // the flags that forgive them
  const char* dupFormat;          // "MDS Duplicates PK=%d IX=%d" or "EDS ..."
};

// The steps of a move whose checks passed; `flags` as the caller gave them
// (progress bits are cleared here). Stamps the reported record and returns
// the result.
int32_t RunMove(MoveSides& sides, const MovePlan& plan, uint32_t flags, uint32_t startTick,
                int32_t calls);

// The end of a mover refused before its run: duration, calls 0, the code
// and its item worded into `fb`.
int32_t RefuseMove(NDS_FEEDBACK* fb, uint32_t startTick, int32_t code, const char* item);

}  // namespace nds
