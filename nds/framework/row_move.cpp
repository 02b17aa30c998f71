#include "nds/framework/row_move.h"

#include <cstdio>
#include <cstring>

#include "nds/framework/connection_ops.h"
#include "nds/framework/nds_feedback.h"
#include "spi/tick.h"

namespace nds {
namespace {

// Progress bits, the caller's flags' upper half.
constexpr uint32_t kSawFailure = 0x40000;  // end with roll-backs
constexpr uint32_t kMoveFailed = 0x200000;
constexpr uint32_t kFailure = kSawFailure | kMoveFailed;
constexpr uint32_t kProgress = 0x3F0000;
constexpr uint32_t kRetainInternal = NDS_DIAG_RETAIN | NDS_DIAG_INTERNAL;

bool Failed(int32_t rc) { return !IsSuccess(rc); }

// Both kinds of record of one side, copied whole.
struct SavedRecord {
  NDS_FEEDBACK nds;
  MDS_FEEDBACK mds;
  bool held = false;

  void Take(const MoveRecord& from) {
    if (from.nds != nullptr) nds = *from.nds;
    if (from.mds != nullptr) mds = *from.mds;
    held = true;
  }
  int32_t Code(const MoveRecord& of) const {
    if (!held) return NDS_RET_OK;
    return of.nds != nullptr ? nds.RCode : mds.RCode;
  }
};

// A driver record's outcome back into `to`; its row counts and statistics
// stay as the later calls left them.
void RestoreOutcome(NDS_FEEDBACK* to, const NDS_FEEDBACK& from) {
  to->RCode = from.RCode;
  to->WCode = from.WCode;
  to->ICode = from.ICode;
  to->CntEDiag = from.CntEDiag;
  std::memcpy(to->NdsTxt, from.NdsTxt, sizeof to->NdsTxt);
  std::memcpy(to->NdsWrn, from.NdsWrn, sizeof to->NdsWrn);
  std::memcpy(to->IntTxt, from.IntTxt, sizeof to->IntTxt);
}

class Move {
 public:
  Move(MoveSides& sides, const MovePlan& plan, uint32_t flags, int32_t calls)
      : sides_(sides), plan_(plan), flags_(flags & ~kProgress), calls_(calls) {}

  int32_t Run(uint32_t startTick) {
    Steps();
    return Result(startTick);
  }

 private:
  const MoveRecord& Record(MoveSide side) const {
    return side == MoveSide::kSource ? plan_.source : plan_.target;
  }
  SavedRecord& Saved(MoveSide side) {
    return side == MoveSide::kSource ? savedSource_ : savedTarget_;
  }
  bool Asked(const MoveUnit& unit) const { return (flags_ & unit.askFlag) != 0; }
  bool Held(const MoveUnit& unit) const { return (flags_ & unit.heldBit) != 0; }
  // Its begin was called and failed; a unit never begun because a step
  // before it failed has no part in the result.
  bool Refused(const MoveUnit& unit) const { return (refused_ & unit.heldBit) != 0; }
  const MoveUnit& UnitOf(MoveSide side) const {
    return plan_.first.side == side ? plan_.first : plan_.second;
  }

  int32_t Call(int32_t rc) {
    ++calls_;
    return rc;
  }

  void SaveBoth() {
    savedSource_.Take(plan_.source);
    savedTarget_.Take(plan_.target);
  }

  // The first warning of the move, kept whole with its side's record; a
  // driver side's descriptor keeps its diagnostics through the rows that
  // follow, so the caller reads them after the move.
  void NoteWarning(MoveSide side) {
    if (warned_) return;
    warned_ = true;
    warnSide_ = side;
    warning_.Take(Record(side));
    Retain(Record(side));
  }

  // A call's answer as the loop reads it: a warning is a success to go on
  // with (0), kept for the result; anything else as it came.
  int32_t GoOn(int32_t rc, MoveSide side) {
    if (rc != NDS_RET_WARN) return rc;
    NoteWarning(side);
    return NDS_RET_OK;
  }

  bool Due(const MoveUnit& unit, int32_t rows) const {
    if (!Asked(unit)) return false;
    const int32_t every = unit.interval < 1 ? 1 : unit.interval;
    return rows % every == 0;
  }

  // The target's failed write: a duplicate the flags forgive is counted
  // and read as a good write.
  int32_t Forgive(int32_t rc) {
    if (rc == plan_.pkDupCode && (flags_ & plan_.pkDupFlag) != 0) {
      ++pkDups_;
      return NDS_RET_OK;
    }
    if (rc == plan_.ixDupCode && (flags_ & plan_.ixDupFlag) != 0) {
      ++ixDups_;
      return NDS_RET_OK;
    }
    return rc;
  }

  void Loop() {
    int32_t source = NDS_RET_OK;
    int32_t target = NDS_RET_OK;
    int32_t rows = 0;
    for (;;) {
      source = Call(sides_.Fetch());
      if (source == NDS_RET_WARN && sides_.AtEndOfData()) break;
      source = GoOn(source, MoveSide::kSource);
      if (source != NDS_RET_OK) break;
      ++rows;
      target = Call(sides_.Write());
      target = Failed(target) ? Forgive(target) : GoOn(target, MoveSide::kTarget);
      const MoveUnit& sourceUnit = UnitOf(MoveSide::kSource);
      const MoveUnit& targetUnit = UnitOf(MoveSide::kTarget);
      if (Due(sourceUnit, rows)) {
        source = GoOn(Call(sides_.PeriodicCommit(MoveSide::kSource)), MoveSide::kSource);
      }
      if (target == NDS_RET_OK && Due(targetUnit, rows)) {
        target = GoOn(Call(sides_.PeriodicCommit(MoveSide::kTarget)), MoveSide::kTarget);
      }
      if (source != NDS_RET_OK || target != NDS_RET_OK) break;
    }
    RetainFailed(MoveSide::kSource, source);
    RetainFailed(MoveSide::kTarget, target);
    sourceCode_ = source;
    targetCode_ = target;
  }

  // A failed driver side's descriptor keeps its diagnostics through the
  // close and the ends that follow.
  void RetainFailed(MoveSide side, int32_t rc) {
    if (Failed(rc)) Retain(Record(side));
  }

  // The diagnostics a driver side's last call left on its descriptor are
  // kept; the scratch record leaves the reported one alone.
  static void Retain(const MoveRecord& record) {
    if (record.nds == nullptr || record.ses == nullptr || record.nds->CntEDiag <= 0) return;
    NDS_FEEDBACK scratch = PrivateFeedback();
    RetainDiagnostics(record.ses, record.token, &scratch, kRetainInternal);
  }

  void Steps() {
    if (Asked(plan_.first)) {
      if (Failed(Call(sides_.Begin(plan_.first.side)))) {
        refused_ |= plan_.first.heldBit;
        SaveBoth();
        EndUnits();
        return;
      }
      flags_ |= plan_.first.heldBit;
    }
    if (Failed(Call(sides_.Open()))) {
      flags_ |= kFailure;
      SaveBoth();
      EndUnits();
      return;
    }
    bool loop = true;
    if (Asked(plan_.second)) {
      if (Failed(Call(sides_.Begin(plan_.second.side)))) {
        refused_ |= plan_.second.heldBit;
        flags_ |= kFailure;
        loop = false;
      } else {
        flags_ |= plan_.second.heldBit;
      }
    }
    if (loop) Loop();
    SaveBoth();
    if (Failed(sourceCode_) || Failed(targetCode_)) flags_ |= kFailure;
    Call(sides_.Close());
    EndUnits();
  }

  void EndUnits() {
    bool firstEndFailed = false;
    for (const MoveUnit* unit : {&plan_.first, &plan_.second}) {
      if (!Held(*unit)) continue;
      const bool abort = (flags_ & kSawFailure) != 0 || firstEndFailed;
      if (Failed(Call(sides_.End(unit->side, abort)))) {
        flags_ |= unit->endFailBits;
        if (unit == &plan_.first) firstEndFailed = true;
      }
    }
  }

  static MoveSide OtherSide(MoveSide side) {
    return side == MoveSide::kSource ? MoveSide::kTarget : MoveSide::kSource;
  }

  // Puts back the side's record as the loop left it when it failed there:
  // true when it did.
  bool RestoreFirstFailure(MoveSide side) {
    const MoveRecord& record = Record(side);
    const SavedRecord& saved = Saved(side);
    if (!Failed(saved.Code(record))) return false;
    if (record.mds != nullptr) {
      *record.mds = saved.mds;
    } else {
      RestoreOutcome(record.nds, saved.nds);
    }
    return true;
  }

  // The unit's part of the result rule, 0 when it has none. A unit whose
  // begin failed answers its own code; one the move never came to begin
  // leaves the answer to the failure that stopped it, so that failure's
  // code and text reach the caller.
  int32_t UnitResult(const MoveUnit& unit) const {
    if (Refused(unit)) return unit.neverHeld;
    if ((flags_ & (unit.endFailBits & ~kMoveFailed)) == 0) return NDS_RET_OK;
    return (flags_ & kSawFailure) != 0 ? unit.abortFailed : unit.commitFailed;
  }

  int32_t Result(uint32_t startTick) {
    const MoveRecord& reported = Record(plan_.reported);
    NDS_FEEDBACK* fb = reported.nds;
    int32_t result = UnitResult(UnitOf(MoveSide::kTarget));
    if (result == NDS_RET_OK) result = UnitResult(UnitOf(MoveSide::kSource));
    bool worded = false;  // a restored record keeps its own message
    const char* item = "";
    char dupText[NDS_FEEDBACK_TEXT];
    int32_t wcode = 0;
    if (result != NDS_RET_OK) {
      // An end of a unit of work failed, or one was never had. After a
      // failure in the move, the record the result is not reported in
      // names what failed first there, not the end that followed it.
      if ((flags_ & kMoveFailed) != 0) RestoreFirstFailure(OtherSide(plan_.reported));
    } else if ((flags_ & kMoveFailed) != 0) {
      result = plan_.failCode;
      for (MoveSide side : {MoveSide::kSource, MoveSide::kTarget}) {
        if (!RestoreFirstFailure(side)) continue;
        const MoveRecord& record = Record(side);
        if (record.mds == nullptr && side == plan_.reported) {
          result = record.nds->RCode;
          worded = true;
        }
      }
    } else if (pkDups_ + ixDups_ > 0) {
      result = NDS_RET_WARN;
      wcode = pkDups_ > 0 ? NDS_RET_WARN_PKDUP : NDS_RET_WARN_IXDUP;
      std::snprintf(dupText, sizeof dupText, plan_.dupFormat, pkDups_, ixDups_);
      item = dupText;
    } else if (warned_) {
      result = NDS_RET_WARN;
      const MoveRecord& record = Record(warnSide_);
      if (record.mds != nullptr) {
        *record.mds = warning_.mds;
      } else {
        RestoreOutcome(fb, warning_.nds);
        worded = true;
      }
    }
    fb->ObjDur = spi::TickMs() - startTick;
    fb->OprCnt = calls_;
    fb->OprDur = 0;
    if (worded) {
      fb->RCode = result;
      return result;
    }
    fb->WCode = wcode;
    SetItem(fb, item);
    return Report(fb, result);
  }

  MoveSides& sides_;
  const MovePlan& plan_;
  uint32_t flags_;
  uint32_t refused_ = 0;  // the held bits of the units whose begin failed
  int32_t calls_;
  int32_t pkDups_ = 0;
  int32_t ixDups_ = 0;
  int32_t sourceCode_ = NDS_RET_OK;
  int32_t targetCode_ = NDS_RET_OK;
  SavedRecord savedSource_{};
  SavedRecord savedTarget_{};
  bool warned_ = false;
  MoveSide warnSide_ = MoveSide::kSource;
  SavedRecord warning_{};
};

}  // namespace

int32_t RunMove(MoveSides& sides, const MovePlan& plan, uint32_t flags, uint32_t startTick,
                int32_t calls) {
  Move move(sides, plan, flags, calls);
  return move.Run(startTick);
}

int32_t RefuseMove(NDS_FEEDBACK* fb, uint32_t startTick, int32_t code, const char* item) {
  fb->ObjDur = spi::TickMs() - startTick;
  fb->OprCnt = 0;
  fb->OprDur = 0;
  if (item != nullptr) SetItem(fb, item);
  return Report(fb, code);
}

}  // namespace nds
