#include "mds/data/ses_row.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "mds/admin/cts_blocks.h"
#include "mds/data/key_scratch.h"
#include "mds/data/row_lobs.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/session/ses_dsc.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::RoundUp8;

void CloseLobLists(SES_ROWREC* rec) {
  const RowLobLists& lists = LobLists();
  if (lists.close == nullptr) return;
  for (uint16_t k = 0; k < rec->lobCount; ++k) lists.close(&rec->lobs[k]);
}

// Pairs each LOB item with its column descriptor and opens its lists.
int32_t OpenLobLists(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, SES_ROWREC* rec,
                     uint8_t firstType, MDS_FEEDBACK* fb) {
  uint16_t k = 0;
  for (uint16_t i = 0; i < table->vcolCnt && k < rec->lobCount; ++i) {
    if (table->vcolSet[i].options & MDS_COLOPT_LOB_SLOT) rec->lobs[k++].column = &table->vcolSet[i];
  }
  const RowLobLists& lists = LobLists();
  if (lists.open == nullptr) return MDS_RET_OK;
  for (k = 0; k < rec->lobCount; ++k) {
    if (int32_t rc = lists.open(ses, dsc, table, rec, &rec->lobs[k], firstType, fb)) {
      CloseLobLists(rec);
      return rc;
    }
  }
  return MDS_RET_OK;
}

bool HasEntry(const SES_STBL_KEY& key) { return key.part != nullptr && key.cntElem != 0; }

std::span<const MDS_KEY_ELEM> LayoutOf(const SES_STBL_DSC& dsc, int k) {
  const DIR_TBLDEF& def = *dsc.definition;
  if (k == 0) {
    const DIR_TBLKEY* key = def.keyPart;
    return key != nullptr ? std::span(key->Segments(), key->segmentCount) : std::span<const MDS_KEY_ELEM>{};
  }
  const DIR_TBLIDX* index = def.indexes[k - 1];
  return index != nullptr ? std::span(index->Segments(), index->segmentCount)
                          : std::span<const MDS_KEY_ELEM>{};
}

bool IsUnique(const SES_STBL_DSC& dsc, int k) {
  if (k == 0) return true;
  const DIR_TBLIDX* index = dsc.definition->indexes[k - 1];
  return index != nullptr && (index->options & mds::directory::kIndexUnique) != 0;
}

// The parts of a key work area: the entries' element lists and images
// after the head, then the scratch. Nothing when no key has an entry.
struct KeyPlan {
  std::size_t total = 0;
  uint32_t scratch = 0;
};

KeyPlan PlanKeys(const SES_STBL_DSC& dsc) {
  KeyPlan plan;
  bool any = false;
  std::size_t at = RoundUp8(sizeof(MDS_KEY_WORK));
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    const SES_STBL_KEY& key = dsc.keys[k];
    if (!HasEntry(key)) continue;
    any = true;
    // The image of the current row and that of the stored row.
    at += RoundUp8(key.cntElem * sizeof(MDS_KEY_BOUND_ELEM)) + 2 * RoundUp8(key.keyLength);
    plan.scratch = std::max(plan.scratch, KeyScratchBytes(LayoutOf(dsc, k)));
  }
  if (any) plan.total = at + RoundUp8(plan.scratch);
  return plan;
}

bool Deflated(const SES_STBL_DSC& dsc) {
  return (dsc.tableSet->options & MDS_CTSOPT_ROWS_PLAIN) == 0;
}

}  // namespace

std::size_t SesRowBytes(const SES_STBL_DSC& dsc) {
  return RowRecordBytes(*dsc.definition, Deflated(dsc));
}

int32_t BuildSesRow(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, void* at,
                    SES_ROWREC** out, MDS_FEEDBACK* fb, uint32_t flags) {
  if (out != nullptr) *out = nullptr;
  if (ses == nullptr || !spi::IdWordIs(dsc, SES_STBL_DSC_FMTID) || dsc->session != ses ||
      table == nullptr || out == nullptr || table->pRowBuf == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  }
  DIR_CTSDEF* row = dsc->tableSet;
  SES_ROWREC* rec = nullptr;
  if (int32_t rc = BuildRowRecord(*dsc->definition, table->pRowBuf, Deflated(*dsc), at, &rec, fb)) {
    return rc;
  }
  rec->file = &row->file;
  const uint8_t firstType =
      (flags & SES_ROW_FOR_READ_ONLY_QUERY) != 0 ? MDS_LOB_TYPE_READ : MDS_LOB_TYPE_FIRST;
  if (int32_t rc = OpenLobLists(ses, dsc, table, rec, firstType, fb)) {
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    EndRowRecord(rec, &scratch);
    return rc;
  }
  *out = rec;
  return MDS_RET_OK;
}

int32_t EndSesRow(SES_ROWREC* rec, MDS_FEEDBACK* fb) {
  if (rec == nullptr) return MDS_RET_OK;
  CloseLobLists(rec);
  return EndRowRecord(rec, fb);
}

std::size_t KeyWorkBytes(const SES_STBL_DSC& dsc) { return PlanKeys(dsc).total; }

int32_t BuildKeyWork(SES_DSC* ses, SES_STBL_DSC* dsc, SES_ROWREC* rec, void* at,
                     MDS_KEY_WORK** out, MDS_FEEDBACK* fb) {
  if (out != nullptr) *out = nullptr;
  if (ses == nullptr || !spi::IdWordIs(dsc, SES_STBL_DSC_FMTID) || rec == nullptr ||
      out == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_WORK");
  }
  std::memset(rec->rowKey, 0, sizeof rec->rowKey);
  const KeyPlan plan = PlanKeys(*dsc);
  if (plan.total == 0) return MDS_RET_OK;
  if (at == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_WORK");
  auto* block = static_cast<uint8_t*>(at);
  std::memset(block, 0, plan.total);
  auto* work = new (block) MDS_KEY_WORK{};
  uint8_t* next = block + RoundUp8(sizeof(MDS_KEY_WORK));
  work->scratch = block + plan.total - RoundUp8(plan.scratch);
  work->scratchSize = plan.scratch;
  MDS_CTL_HDL* hdl = &mds::session::InstanceOf(ses)->hdl;
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    const SES_STBL_KEY& key = dsc->keys[k];
    if (!HasEntry(key)) continue;
    MDS_KEY_ENTRY& entry = work->entries[k];
    entry.part = key.part;
    entry.keyLength = key.keyLength;
    entry.cntCol = key.cntCol;
    entry.unique = IsUnique(*dsc, k) ? MDS_KEY_UNIQUE : 0;
    entry.elements = reinterpret_cast<MDS_KEY_BOUND_ELEM*>(next);
    next += RoundUp8(key.cntElem * sizeof(MDS_KEY_BOUND_ELEM));
    entry.oldImage = next;
    next += RoundUp8(key.keyLength);
    entry.image = next;
    next += RoundUp8(key.keyLength);
    ++work->keyCount;
    const std::span<const MDS_KEY_ELEM> layout = LayoutOf(*dsc, k);
    if (int32_t rc = Mds_SesKeyBind(hdl, dsc, work, &entry, layout.data(),
                                    static_cast<uint16_t>(std::min<std::size_t>(layout.size(), key.cntElem)),
                                    rec->image, fb)) {
      return rc;
    }
  }
  *out = work;
  return MDS_RET_OK;
}

}  // namespace mds::data

using namespace mds::data;
using mds::directory::TakesPrevious;

extern "C" int32_t Mds_SesLobCtlInit(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table,
                                     SES_ROWREC** out, MDS_FEEDBACK* fb, uint32_t flags) {
  if (out != nullptr) *out = nullptr;
  if (!spi::IdWordIs(dsc, SES_STBL_DSC_FMTID)) return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  void* block = spi::CrtAlloc(SesRowBytes(*dsc));
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_ROWREC");
  const int32_t rc = BuildSesRow(ses, dsc, table, block, out, fb, flags);
  if (rc != MDS_RET_OK) spi::CrtFree(block);
  return rc;
}

extern "C" int32_t Mds_SesRowRelease(SES_ROWREC* rec, MDS_FEEDBACK* fb) {
  const int32_t rc = EndSesRow(rec, fb);
  spi::CrtFree(rec);
  return rc;
}

extern "C" int32_t Mds_SesLobResolve(SES_ROWREC* rec, MDS_FEEDBACK* fb, uint32_t options) {
  if (rec == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  return EncodeRow(rec, fb, options);
}

extern "C" int32_t Mds_SesLobColumns(SES_ROWREC* rec, MDS_FEEDBACK* fb, uint32_t flags) {
  if (rec == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "SES_ROWREC");
  const bool deflated = (rec->flags & SES_ROW_DEFLATED) != 0;
  if (flags & SES_READ_RECORD) {
    const bool byKey = (flags & SES_READ_BY_KEY) != 0;
    const std::span<uint8_t> into = deflated ? std::span(rec->packed, rec->packedSize)
                                             : std::span(rec->record, rec->recordSize);
    uint32_t length = 0;
    const uint8_t* where = into.data();
    mds::storage::DbAnswer answer{};
    if (byKey) {
      answer = mds::storage::RecordGet(rec->file, rec->txn, rec->rowKey, into, &length);
    } else if (rec->cursor == nullptr || !rec->cursor->isOpen()) {
      return spi::Fail(fb, MDS_RET_IVL_REF, "Cursor");
    } else {
      // A read-only query's cursor reads ahead: its rows are read where
      // the library put them (nothing reads the record buffer after it).
      answer = rec->cursor->Next(rec->rowKey, into, &length,
                                 (flags & SES_READ_IN_PLACE) != 0 ? &where : nullptr);
    }
    if (answer.lockConflict()) {
      Ssm_SetDbError(answer.code, fb);
      return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
    }
    if (answer.outcome == mds::storage::Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
    if (!answer.ok()) {
      // A value longer than any record of the table is not one of its rows.
      Ssm_SetDbError(answer.code, fb);
      return spi::FailF(fb, byKey ? MDS_RET_SSM_DBFGET : MDS_RET_SSM_DBFCSRG, "Len=%u", length);
    }
    if (where != into.data()) return ReadStoredRowInPlace(rec, {where, length}, fb);
    rec->storedLength = length;
    if (!deflated) rec->recordLength = length;
  }
  if (deflated) {
    if (int32_t rc = InflateStored(rec, rec->storedLength, fb)) return rc;
  }
  return DecodeRecord(rec, rec->recordLength, fb);
}

extern "C" int32_t Mds_SesColLayout(SES_DSC* ses, SES_STBL_DSC* dsc, SES_ROWREC* rec,
                                    MDS_KEY_WORK** out, MDS_FEEDBACK* fb) {
  if (out != nullptr) *out = nullptr;
  if (ses == nullptr || !spi::IdWordIs(dsc, SES_STBL_DSC_FMTID) || rec == nullptr ||
      out == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_WORK");
  }
  const std::size_t bytes = KeyWorkBytes(*dsc);
  void* block = nullptr;
  if (bytes != 0) {
    block = spi::CrtAlloc(bytes);
    if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_KEY_WORK");
  }
  const int32_t rc = BuildKeyWork(ses, dsc, rec, block, out, fb);
  if (rc != MDS_RET_OK) spi::CrtFree(block);
  return rc;
}

extern "C" void Mds_SesKeyWorkFree(MDS_KEY_WORK* work) { spi::CrtFree(work); }

extern "C" int32_t Mds_SesKeyBind(MDS_CTL_HDL* /*hdl*/, const SES_STBL_DSC* dsc,
                                  MDS_KEY_WORK* work, MDS_KEY_ENTRY* entry,
                                  const MDS_KEY_ELEM* layout, uint16_t count,
                                  const uint8_t* image, MDS_FEEDBACK* fb) {
  if (dsc == nullptr || work == nullptr || entry == nullptr || image == nullptr ||
      (layout == nullptr && count > 0)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
  }
  const DIR_TBLDEF& def = *dsc->definition;
  for (uint16_t i = 0; i < count; ++i) {
    const MDS_KEY_ELEM& elem = layout[i];
    if (elem.colIndex >= def.fields.columnCount) {
      return spi::FailF(fb, MDS_RET_IVL_REF, "KEY_ELEM[%u]", i);
    }
    entry->elements[i].elem = elem;
    entry->elements[i].input =
        TakesPrevious(elem) ? work->scratch : image + def.columns[elem.colIndex]->extOffset;
  }
  entry->cntElem = count;
  return MDS_RET_OK;
}
