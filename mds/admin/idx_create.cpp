// AdmCreIdx: an index added to a table version that may already have table
// sets with rows (the steps it shares with AdmCrePkd: CreatePart,
// key_parts.h). The index is numbered and its input checked against the
// stored columns and against the other indexes.
#include <cstring>

#include "mds/admin/adm_key.h"
#include "mds/admin/idx_define.h"
#include "mds/admin/key_parts.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/tbl_flags.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// The new index's number: the first empty slot below the index count,
// else the one after it.
uint8_t FreeIndexNumber(const DIR_TBLDEF& def) {
  // The first loop looks only below the index count and the second loop looks beyond it. Example:
  // with `indexCount` 3 and slot 2 empty the result is 2. With slots 1..3 full and slot 4 empty
  // the result is 4. The result is 0 when all `kMaxIndexes` slots are taken.
  for (uint8_t n = 1; n <= def.fields.indexCount && n <= kMaxIndexes; ++n) {
    if (def.indexes[n - 1] == nullptr) return n;
  }
  for (uint8_t n = def.fields.indexCount + 1; n <= kMaxIndexes; ++n) {
    if (def.indexes[n - 1] == nullptr) return n;
  }
  return 0;
}

bool SameIndexColumns(const DIR_TBLIDX& index, const MDS_INP_TIDX& input) {
  // Columns are compared position by position, so the same columns in another order count as a
  // different list.
  if (index.columnCount != input.cntKey) return false;
  for (int k = 0; k < input.cntKey; ++k) {
    if (index.columns[k] != static_cast<uint16_t>(input.keySeq[k])) return false;
  }
  return true;
}

class CreateIndex final : public CreatePart {
 public:
  CreateIndex(MDS_EXT_TBLREF* ref, MDS_INP_TIDX* index)
      : CreatePart(ref, kTableSetIndex, withdraw_), index_(index), withdraw_(ref, digest_) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (index_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TIDX");
    return MDS_RET_OK;
  }

 private:
  int32_t Refuse(const DIR_TBLDEF& def, MDS_FEEDBACK* fb) override {
    // Refusing here stops the request before the index number, the check or the block are reached.
    if (def.fields.indexCount >= kMaxIndexes || FreeIndexNumber(def) == 0) {
      return spi::Fail(fb, MDS_RET_ADMIDXMAXIDX);
    }
    return MDS_RET_OK;
  }

  int32_t Attach(AdminRequest& req, DIR_TBLDEF* def, void** out) override {
    MDS_FEEDBACK* fb = req.fb();
    // The number is assigned before the check, because without the create-input flag
    // `Mds_IdxInpCheck` keeps `aId` and passes it to the column check.
    index_->aId = FreeIndexNumber(*def);
    MDS_IDX_REQUEST check{};
    check.def = def;
    check.first = index_;
    check.count = 1;
    if (int32_t rc = Mds_IdxInpCheck(&req.ctl()->hdl, &check, fb, 0)) return rc;
    const MDS_IDX_SIZES& sizes = check.sizes[0];
    // `withdraw_` was constructed over `digest_`, so from this point it holds the new index's name
    // digest.
    std::memcpy(digest_, sizes.digest, sizeof digest_);
    for (const DIR_TBLIDX* other : def->indexes) {
      if (other == nullptr) continue;
      int32_t rc = MDS_RET_OK;
      // A name clash is tested before a column clash, and the first existing index that clashes
      // ends the loop. The failure detail names that index by its key byte 4.
      if (std::memcmp(other->digest, sizes.digest, kDigestLength) == 0) {
        rc = MDS_RET_ADMIDXEXIST;
      } else if (SameIndexColumns(*other, *index_)) {
        rc = MDS_RET_ADMIDXDUPCOL;
      }
      if (rc != MDS_RET_OK) return spi::FailF(fb, rc, "Idx%hd", static_cast<int16_t>(other->key[4]));
    }

    void* block = nullptr;
    // The block is sized from the check's `partLen` and allocated before the directory mutex is
    // taken.
    if (int32_t rc = NewPartBlock(req, sizes.partLen, "DIR_TBLIDX", &block)) return rc;
    auto* part = static_cast<DIR_TBLIDX*>(block);
    check.place = reinterpret_cast<uint8_t*>(part);
    // The builder puts the part into its slot.
    MutexHold changing(req.ctl(), req.dir()->mutex, fb);
    if (int32_t rc = changing.Failure()) return rc;
    if (int32_t rc = Mds_IdxDefBuild(&req.ctl()->hdl, &check, fb, 0)) return rc;
    part->options |= kPartOwnBlock;
    DIR_TBLDEF_FIELDS& f = def->fields;
    // The area size and the index count grow by exactly this one part.
    f.indexAreaSize = static_cast<uint16_t>(f.indexAreaSize + sizes.partLen);
    ++f.indexCount;
    f.flags |= MDS_TBLFLG_KEY_ADDED | MDS_TBLFLG_INDEXES;
    // The unique-index flag is only added, never cleared, since other indexes may still be unique.
    if (index_->options & MDS_IDXOPT_UNIQUE) f.flags |= MDS_TBLFLG_UNIQUE_INDEX;
    *out = part;
    return MDS_RET_OK;
  }

  MDS_INP_TIDX* index_;
  uint8_t digest_[kDigestLength] = {};
  WithdrawIndex withdraw_;
};

}  // namespace

extern "C" int32_t AdmCreIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TIDX* index,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  // The work object lives on this frame for the whole request. `RunAdminRequest` drives its
  // `Check`, `Prepare` and `Attempt` steps.
  CreateIndex work(ref, index);
  return RunAdminRequest(kAdmCreIdx, hdl, fb, flags, work);
}
