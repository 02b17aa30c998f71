/*
 * Checks index inputs and then builds them as index parts laid one after the other. The check
 * validates each input in order and fills that input's entry in `sizes`: part length, segment
 * count, key length and name digest. It also sums all part lengths into `totalLen`. The build must
 * use the same request and flags, because it reads those sizes and each input's `aId`. It writes
 * each part at `place` and hooks it into the definition's slot for its number. `CheckIndexesApart`
 * then compares the checked inputs pairwise by digest and by column list.
 */
#include "mds/admin/idx_define.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "mds/admin/key_col_check.h"
#include "mds/admin/page_size.h"
#include "mds/admin/stored_columns.h"
#include "mds/data/key_layout.h"
#include "mds/directory/definition_record.h"
#include "spi/feedback.h"
#include "spi/sha256.h"

namespace {

using namespace mds::directory;

constexpr const char* kIndexItem = "MDS_INP_TIDX";

// `flags` selects create-input mode, which changes the id-word check, the numbering and the column
// source.
bool CreateInput(uint32_t flags) { return (flags & MDS_KEYINP_CREATE_INPUT) != 0; }

// The failure of input `i`: its code with "tidx[i]" before whatever detail
// the failing step gave.
int32_t FailInput(MDS_FEEDBACK* fb, int32_t i) {
  // "tidx[" is 5 characters, an `int32_t` is at most 11, and "]" plus the NUL add 2. That makes 18
  // bytes at most, which fits in 24.
  char place[24];  // "tidx[" and any int32_t: never cut
  std::snprintf(place, sizeof place, "tidx[%d]", i);
  return spi::PrefixDetail(fb, place);
}

int32_t CheckOne(MDS_CTL_HDL* ctl, MDS_IDX_REQUEST& req, int32_t i, MDS_FEEDBACK* fb,
                 uint32_t flags) {
  // `i` counts from 1, so the input and its sizes are reached at `i - 1`.
  MDS_INP_TIDX& index = req.first[i - 1];
  if (CreateInput(flags)) {
    if (index.FMTID != MDS_INP_TIDX_FMTID || index.ownerId == 0) {
      return spi::Fail(fb, MDS_RET_IVL_REF, kIndexItem);
    }
    // In create mode the index number is the input's place. Example: the third input gets `aId` 3.
    index.aId = static_cast<uint8_t>(i);
  }
  int32_t rc = MDS_RET_OK;
  // The length is tested before `name[0]` is read, so the first byte is only read for a name of at
  // least one byte. The first rule that fails decides the code.
  if (index.nameLen < 1 || index.nameLen > kPartNameMax) {
    rc = MDS_RET_ADMIDXILL;
  } else if (index.name[0] == '\0') {
    rc = MDS_RET_ADMIDXINAME;
  } else if (index.cntKey == 0) {
    rc = MDS_RET_ADMIDXNOCOL;
  } else if (index.cntKey > MDS_TIDX_MAX_COLS) {
    rc = MDS_RET_ADMIDXMAXCOL;
  }
  if (rc != MDS_RET_OK) {
    // `Fail` sets the code, and `FailInput` then prefixes the place to the detail and returns the
    // result.
    spi::Fail(fb, rc);
    return FailInput(fb, i);
  }
  // Caller options are masked to the allowed bits before the column check's result flags are ORed
  // in.
  index.options &= MDS_IDXOPT_CALLER;

  MDS_KEYCOL_CHECK check{};
  check.keySeq = index.keySeq;
  check.cntKey = index.cntKey;
  check.aId = index.aId;
  check.input = req.input;
  // Both the stored columns and the create input's columns are supplied. `MDS_KEYCHK_CREATE_INPUT`
  // tells the column check which to use.
  check.stored = mds::admin::StoredKeyColumns(req.def);
  const uint32_t checkFlags =
      MDS_KEYCHK_INDEX | (CreateInput(flags) ? MDS_KEYCHK_CREATE_INPUT : 0);
  if (Mds_KeyColCheck(ctl, &check, fb, checkFlags) != MDS_RET_OK) return FailInput(fb, i);
  index.options |= check.resultFlags;

  MDS_IDX_SIZES& sizes = req.sizes[i - 1];
  sizes.segments = check.segments;
  sizes.keyLen = check.keyLen;
  sizes.partLen =
      static_cast<int32_t>(PartBytes(sizeof(DIR_TBLIDX), index.nameLen, check.segments));
  // The digest covers only the name, so two indexes with the same name have equal digests. That is
  // what the duplicate-name tests compare.
  Spi_Sha256Calc(index.nameLen, sizes.digest, index.name);
  // The total lets the caller allocate all parts in one piece before building.
  req.totalLen += sizes.partLen;
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_IdxInpCheck(MDS_CTL_HDL* ctl, MDS_IDX_REQUEST* req, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  // `count` is limited to 1..`kMaxIndexes`, which also bounds the writes into `sizes`.
  if (req == nullptr || req->first == nullptr || req->count < 1 ||
      req->count > static_cast<int32_t>(kMaxIndexes)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kIndexItem);
  }
  // The total is reset so that running the check twice does not add to an earlier sum.
  req->totalLen = 0;
  for (int32_t i = 1; i <= req->count; ++i) {
    if (int32_t rc = CheckOne(ctl, *req, i, fb, flags)) return rc;
  }
  return MDS_RET_OK;
}

extern "C" int32_t Mds_IdxDefBuild(MDS_CTL_HDL* ctl, MDS_IDX_REQUEST* req, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  if (req == nullptr || req->first == nullptr || req->def == nullptr || req->place == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_IDX_REQUEST");
  }
  DIR_TBLDEF& def = *req->def;
  const uint16_t table = TableNumberOf(def.key);
  // Every part built in one call gets the same creation time.
  const auto created = static_cast<int64_t>(std::time(nullptr));
  uint8_t* at = req->place;
  for (int32_t i = 0; i < req->count; ++i) {
    MDS_INP_TIDX& index = req->first[i];
    const MDS_IDX_SIZES& sizes = req->sizes[i];
    // `aId` is checked again because it selects the definition slot written below.
    if (index.aId < 1 || index.aId > kMaxIndexes) return spi::Fail(fb, MDS_RET_IVL_REF, kIndexItem);
    auto* part = reinterpret_cast<DIR_TBLIDX*>(at);
    // The slot is set to the part before the part is filled, replacing whatever pointer the slot
    // held.
    def.indexes[index.aId - 1] = part;
    const DefinitionKey partKey = MakeIndexKey(table, index.aId);
    std::memcpy(part->key, partKey.data(), partKey.size());
    part->size = static_cast<uint16_t>(sizes.partLen);
    part->createTime = created;
    part->options = index.options;
    part->pageSize = mds::admin::KeyPageSize(sizes.keyLen);
    part->keyLength = static_cast<uint16_t>(sizes.keyLen);
    part->columnCount = index.cntKey;
    for (int k = 0; k < index.cntKey; ++k) part->columns[k] = static_cast<uint16_t>(index.keySeq[k]);
    std::memcpy(part->digest, sizes.digest, sizeof part->digest);
    part->nameLength = index.nameLen;
    std::memcpy(at + sizeof(DIR_TBLIDX), index.name, index.nameLen);
    // The byte after the name stays zero because `place` is zeroed, and it ends the name. The
    // segment elements begin at the next multiple of 8. Example: a header of 40 bytes with a
    // 5-byte name gives 46, rounded up to 48.
    part->segmentOffset = static_cast<uint16_t>(RoundUp8(sizeof(DIR_TBLIDX) + index.nameLen + 1));
    // The table number and key length are written back into the input, as the header states.
    index.tId = static_cast<int16_t>(table);
    index.rowLen = static_cast<int16_t>(sizes.keyLen);

    MDS_KEY_LAYOUT layout{};
    // In create mode the layout takes its columns from the create input, otherwise from the
    // definition.
    layout.columns = mds::admin::KeyColumnsFor(req->def, &req->input, CreateInput(flags));
    layout.keySeq = index.keySeq;
    layout.cntKey = index.cntKey;
    layout.elements = at + part->segmentOffset;
    // The capacity is the segment count from the check, so the layout stays inside the part that
    // was sized for it.
    layout.capacity = sizes.segments;
    if (int32_t rc = Mds_KeyLayout(ctl, &layout, fb, MDS_KEYLAY_INDEX)) return rc;
    part->segmentCount = static_cast<uint8_t>(layout.cntElem);
    // The pointer moves on by exactly `partLen`, so the next part follows this one with no gap.
    at += sizes.partLen;
  }
  return MDS_RET_OK;
}

namespace mds::admin {

bool SameColumns(const int16_t* a, int32_t countA, const int16_t* b, int32_t countB) {
  // The bytes of `countA` entries are compared only when both counts are equal.
  return countA == countB && std::memcmp(a, b, sizeof(int16_t) * countA) == 0;
}

int32_t CheckIndexesApart(const MDS_IDX_REQUEST& req, MDS_FEEDBACK* fb) {
  for (int32_t i = 0; i < req.count; ++i) {
    const MDS_INP_TIDX& one = req.first[i];
    // Each pair is tested once, with `j` always after `i`.
    for (int32_t j = i + 1; j < req.count; ++j) {
      const MDS_INP_TIDX& other = req.first[j];
      int32_t rc = MDS_RET_OK;
      if (std::memcmp(req.sizes[i].digest, req.sizes[j].digest, kDigestLength) == 0) {
        rc = MDS_RET_ADMIDXEXIST;
      } else if (SameColumns(one.keySeq, one.cntKey, other.keySeq, other.cntKey)) {
        rc = MDS_RET_ADMIDXDUPCOL;
      }
      // Places are reported from 1. Example: a clash between the first and third inputs reads
      // "Idx1 and Idx3".
      if (rc != MDS_RET_OK) return spi::FailF(fb, rc, "Idx%d and Idx%d", i + 1, j + 1);
    }
  }
  return MDS_RET_OK;
}

}  // namespace mds::admin
