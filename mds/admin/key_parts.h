// What the primary-key and index requests share: the table sets of a
// table version as they walk them, the part files they add to each or
// drop from each, and the snapshot of a definition that an abort puts
// back.
//
// Callers: AdmCrePkd, AdmDrpPkd, AdmCreIdx, AdmDrpIdx (and the withdrawal
// of a key or index whose fill failed). Every step runs inside an attempt
// of the administration frame: cache changes are registered with the
// request before they are made, files made go on the request's removals
// at a failure, files dropped are removed once the drop has committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/key_withdraw.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"

namespace mds::admin {

// One table set of the version.
struct KeyTableSet {
  DIR_CTNDEF* container;
  DIR_CTSDEF* row;
  DIR_CTSDEF* part;  // the part file the request adds or drops, or null
};

// The table sets `def`'s slots name, in slot order, each container's table
// sets loaded in the request's transaction. A slot whose container or
// table set is gone is passed over, as the table drop does. 0, or the
// lookups' answers.
int32_t FindKeyTableSets(AdminRequest& req, DIR_TBLDEF* def, std::vector<KeyTableSet>* sets);

// Rewrites the definition `def` (in the request's transaction), finds its
// table sets into `sets` and makes the part file of `kind` (32 primary
// key, 33 the index `index`) in each (noted in its `part`), linked to its
// row entry (unlinked and freed at an abort), the table set's records
// rewritten. 0, or the first failure.
int32_t AddPartFiles(AdminRequest& req, DIR_TBLDEF* def, const DIR_TBLIDX* index, uint8_t kind,
                     std::vector<KeyTableSet>* sets);

// The create of a primary key or an index on a table version that may
// already have table sets with rows. The table lock is taken in the
// request's mode (write) by a locker of the request's own, and held from
// the first attempt to the end of the fill: the definition's commit does
// not let it go, so no session of any process ties the table until the key
// or index is whole or withdrawn. Each attempt finds the version, lets the
// request refuse it as it stands, registers how to put the definition
// back, lets the request check its input and attach its new part, and
// makes the part file of every table set; the part is committed as being
// filled (dir_state.h) when it has rows to be filled from. An abort puts
// the definition, its columns and the table sets back and a final one
// removes the files. Once committed, the files are filled from the rows in
// batches; the last batch's transaction makes the part whole. A fill that
// fails takes the part back out through `withdraw`.
class CreatePart : public AdminWork {
 public:
  int32_t Prepare(AdminRequest& req) override;
  int32_t Attempt(AdminRequest& req) final;
  int32_t AfterCommit(AdminRequest& req, int32_t rc) final;
  void Finish(AdminRequest& req) final;

 protected:
  // `kind`: 32 primary key, 33 index.
  CreatePart(const MDS_EXT_TBLREF* ref, uint8_t kind, Withdrawal& withdraw)
      : ref_(ref), kind_(kind), withdraw_(withdraw) {}
  ~CreatePart() = default;

  // 0, or the request's refusal of the version before anything changes.
  virtual int32_t Refuse(const DIR_TBLDEF& def, MDS_FEEDBACK* fb) = 0;
  // Checks the input against the stored columns (marking them), builds
  // the new part as a block of its own (NewPartBlock) and attaches it to
  // `def`, the part into `*part`. 0 or the failure.
  virtual int32_t Attach(AdminRequest& req, DIR_TBLDEF* def, void** part) = 0;

  const MDS_EXT_TBLREF* ref_;

 private:
  uint8_t kind_;
  Withdrawal& withdraw_;
  const void* part_ = nullptr;     // the latest attempt's
  std::vector<KeyTableSet> sets_;  // the latest attempt's, with their new files
  mds::directory::BuildingPart building_{};  // the part as the list names it
  bool filled_ = false;            // committed as being filled
  // The table lock of the whole request, by a locker of its own
  // (transactional instance only).
  SPC_LOCKNAME lockName_{};
  SPC_LOCKREQ lock_{};
  bool locked_ = false;
};

// Rewrites the definition `def`, then deletes the part record of `kind`
// and `ordinal` of every table set of it that has one and rewrites the
// table set's records; the entry leaves its row's list now (back at an
// abort) and is retired, its file removed, once the drop has committed.
// 0, or the first failure.
int32_t DropPartFiles(AdminRequest& req, DIR_TBLDEF* def, uint8_t kind, uint8_t ordinal);

// A key or index part that is a block of its own (its `options` carry
// kPartOwnBlock) loses the mark, so that the directory's delete leaves it,
// and is freed once the drop has committed; an abort puts the mark back
// (SaveDefinition keeps it). 0 or 800.
int32_t FreeAfterCommit(AdminRequest& req, uint32_t* options, void* part);

// After the create's commit (answer `committed`): fills the new part file
// `part` (a DIR_TBLKEY or DIR_TBLIDX) of every table set of `sets` in
// turn, by `locker`'s table lock, and makes the part `building` whole in
// the transaction of the last batch. The first fill that fails ends it:
// `withdraw` takes the key or index back out in a compensating transaction,
// and the fill's failure is the answer. Else `committed`. A withdrawal
// that cannot finish (a storage that keeps failing) leaves the key or index
// being filled, which nobody uses and the next open withdraws; the answer
// is then the withdrawal's failure, its detail naming the fill's
// ("fill 452 idxid=0 undo at open").
int32_t FillPartFiles(AdminRequest& req, const std::vector<KeyTableSet>& sets, const void* part,
                      Withdrawal& withdraw, int32_t committed, uint32_t locker,
                      const mds::directory::BuildingPart& building);

// The SHA-256 digest of an index reference's name into `digest` (32
// bytes): 0; 271 for a length outside 1..128; 270 for a name that begins
// with a zero byte.
int32_t IndexNameDigest(const MDS_EXT_IDXREF& ref, uint8_t* digest, MDS_FEEDBACK* fb);

// The first index of `def` whose name has `digest`, or null.
DIR_TBLIDX* IndexByDigest(const DIR_TBLDEF& def, const uint8_t* digest);

// Registers how to put back `def`'s fields, key and index pointers and its
// column entries (which the key checks mark), as they are now. 0 or 800.
int32_t SaveDefinition(AdminRequest& req, DIR_TBLDEF& def);

// A zeroed block of `bytes` for a new key or index part, freed again when
// the request's attempt aborts; 800 with `item` when it cannot be had.
int32_t NewPartBlock(AdminRequest& req, std::size_t bytes, const char* item, void** block);

}  // namespace mds::admin
