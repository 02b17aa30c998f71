// AdmDscPkd and AdmDscIdx: one heap block describing the primary key or an
// index of a table version, its name copied into the same block. Open
// sessions do not block them; the table lock is taken for reading.
#include <cstdlib>
#include <cstring>

#include "mds/admin/adm_key.h"
#include "mds/admin/key_parts.h"
#include "mds/admin/part_describe.h"
#include "mds/admin/tbl_lookup.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// The description an attempt made, handed to the caller once the request
// has succeeded and freed otherwise.
template <typename Block>
class Described {
 public:
  // Frees whatever block is still held, so the description from a failed request never reaches the
  // caller and does not leak.
  ~Described() { std::free(block_); }
  // An attempt may be repeated; each successful one replaces the previous block, which is freed
  // here, so only the latest attempt's description is kept.
  void Reset(Block* block) {
    std::free(block_);
    block_ = block;
  }
  // Gives up ownership; after this the destructor frees nothing, and the caller owns the block.
  Block* Release() {
    Block* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  Block* block_ = nullptr;
};

// Describes the primary key of a table version. Check validates the arguments, Prepare builds the
// table key, and each Attempt looks up the version and builds a fresh description. HandOut is
// called only once the whole request has succeeded.
class DescribeKey final : public AdminWork {
 public:
  DescribeKey(const MDS_EXT_TBLREF* ref, const MDS_EXT_PKDREF* key, MDS_MTKEY** out)
      : ref_(ref), key_(key), out_(out) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (key_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_PKDREF");
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppMTKey");
    *out_ = nullptr;
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }
  int32_t Attempt(AdminRequest& req) override {
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    if (int32_t rc = FindTableVersion(req, ref_->version, &master, &def)) return rc;
    // A key still being filled is nobody's yet.
    if (def->keyPart == nullptr || (def->building & kBuildingKeyBit) != 0) {
      return spi::Fail(req.fb(), MDS_RET_ADMPKDINFND);
    }
    MDS_MTKEY* block = NewKeyDescription(req.ctl(), *def->keyPart, TableNumberOf(def->key));
    if (block == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "MDS_MTKEY");
    described_.Reset(block);
    return MDS_RET_OK;
  }
  // Only valid after a successful run; before that the block may still be replaced by a retried
  // attempt.
  void HandOut() { *out_ = described_.Release(); }

 private:
  const MDS_EXT_TBLREF* ref_;
  const MDS_EXT_PKDREF* key_;
  MDS_MTKEY** out_;
  Described<MDS_MTKEY> described_;
};

class DescribeIndex final : public AdminWork {
 public:
  DescribeIndex(const MDS_EXT_TBLREF* ref, const MDS_EXT_IDXREF* index, MDS_MTIDX** out)
      : ref_(ref), index_(index), out_(out) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (index_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_IDXREF");
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppMTIdx");
    *out_ = nullptr;
    return MDS_RET_OK;
  }
  int32_t Prepare(AdminRequest& req) override {
    // The name's digest is computed once, before any attempt; a bad length or an empty name fails
    // here before the table is looked up.
    if (int32_t rc = IndexNameDigest(*index_, digest_, req.fb())) return rc;
    return BuildTableKey(req, ref_);
  }
  int32_t Attempt(AdminRequest& req) override {
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    if (int32_t rc = FindTableVersion(req, ref_->version, &master, &def)) return rc;
    const DIR_TBLIDX* part = IndexByDigest(*def, digest_);
    // An index still being filled is nobody's yet.
    if (part == nullptr || (def->building & BuildingIndexBit(part->key[4])) != 0) {
      return spi::Fail(req.fb(), MDS_RET_ADMIDXINFND);
    }
    MDS_MTIDX* block = NewIndexDescription(req.ctl(), *part, TableNumberOf(def->key));
    if (block == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "MDS_MTIDX");
    described_.Reset(block);
    return MDS_RET_OK;
  }
  void HandOut() { *out_ = described_.Release(); }

 private:
  const MDS_EXT_TBLREF* ref_;
  const MDS_EXT_IDXREF* index_;
  MDS_MTIDX** out_;
  uint8_t digest_[kDigestLength] = {};
  Described<MDS_MTIDX> described_;
};

}  // namespace

extern "C" int32_t AdmDscPkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key,
                             MDS_MTKEY** out, MDS_FEEDBACK* fb, uint32_t flags) {
  DescribeKey work(ref, key, out);
  const int32_t rc = RunAdminRequest(kAdmDscPkd, hdl, fb, flags, work);
  // Ownership passes to the caller only on success; on any failure `work`'s destructor frees the
  // block and `*out` stays null.
  if (rc == MDS_RET_OK) work.HandOut();
  return rc;
}

extern "C" int32_t AdmDscIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index,
                             MDS_MTIDX** out, MDS_FEEDBACK* fb, uint32_t flags) {
  DescribeIndex work(ref, index, out);
  const int32_t rc = RunAdminRequest(kAdmDscIdx, hdl, fb, flags, work);
  // Same ownership rule as AdmDscPkd: the index block is handed out only when the request
  // succeeds.
  if (rc == MDS_RET_OK) work.HandOut();
  return rc;
}
