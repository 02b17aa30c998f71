// The steps of the primary-key and index drops as the frame runs them:
// the drop requests' own work, and the compensating transaction of a
// create whose fill failed, which withdraws what the create committed.
//
// Each attempt finds the version (its table lock in write mode), deletes
// the key or index record and withdraws it from the definition and its
// columns, rewrites the definition, and deletes its part record in every
// table set, rewriting the table set's records. The part entries and the
// part block leave the caches once the drop has committed, and the part
// files are removed then; an abort puts everything back. The table keeps
// its mark of an added key or index while another one it marks is left,
// unless the caller says what the mark was before (a create's withdrawal
// puts the definition back as the create found it).
#pragma once

#include <cstdint>
#include <optional>

#include "mds/admin/adm_frame.h"
#include "mds/admin/tbl_ref.h"
#include "mds/directory/definition_block.h"

namespace mds::admin {

// What both withdrawals keep: the table they work on, and the table's mark
// of an added key or index as a create's withdrawal is to leave it. Either
// takes the key or index off the directory's list of parts being filled
// too (a no-op for one that is whole).
class Withdrawal : public AdminWork {
 public:
  int32_t Check(MDS_FEEDBACK* fb) override { return (void)fb, MDS_RET_OK; }
  void RestoreKeyAdded(bool added) { keyAdded_ = added; }
  // The request holds the table lock already, by a locker of its own (a
  // create's withdrawal, during its fill): the lookups do not take it.
  void LockHeld(bool held) { lockHeld_ = held; }
  // A part the definition no longer holds is no failure: only its entry on
  // the list of parts being filled goes (the open's repair).
  void ForgetMissing(bool forget) { forgetMissing_ = forget; }

 protected:
  explicit Withdrawal(const MDS_EXT_TBLREF* ref) : ref_(ref) {}
  ~Withdrawal() = default;
  int32_t FindVersion(AdminRequest& req, DIR_TBLMST** master, DIR_TBLDEF** def);
  // For the open's repair, once the table lock is held: whether `part` is
  // still listed as being filled. The list the open read may be older than
  // the lock: a fill running in another process then may have finished,
  // and its key or index is whole. 0, or the state read's failure.
  int32_t StillBuilding(AdminRequest& req, const mds::directory::BuildingPart& part,
                        bool* building);

  const MDS_EXT_TBLREF* ref_;
  std::optional<bool> keyAdded_;
  bool lockHeld_ = false;
  bool forgetMissing_ = false;
};

class WithdrawKey final : public Withdrawal {
 public:
  explicit WithdrawKey(const MDS_EXT_TBLREF* ref) : Withdrawal(ref) {}
  int32_t Attempt(AdminRequest& req) override;
};

// The index whose name has the SHA-256 digest `digest`, or the one of
// number `number` (1..16).
class WithdrawIndex final : public Withdrawal {
 public:
  WithdrawIndex(const MDS_EXT_TBLREF* ref, const uint8_t* digest)
      : Withdrawal(ref), digest_(digest) {}
  WithdrawIndex(const MDS_EXT_TBLREF* ref, uint8_t number) : Withdrawal(ref), number_(number) {}
  int32_t Attempt(AdminRequest& req) override;

 private:
  const uint8_t* digest_ = nullptr;
  uint8_t number_ = 0;
};

// The table flags a withdrawal leaves: the unique-index mark while a unique
// index is left, the added mark as `keyAdded` says, else (no value) while
// the table had it and a key or index is left.
void SettleKeyFlags(DIR_TBLDEF& def, uint32_t flagsBefore, std::optional<bool> keyAdded);

}  // namespace mds::admin
