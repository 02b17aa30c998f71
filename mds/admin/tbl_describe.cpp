// AdmDscTbl: one table version's description, one C-heap block with its
// column, key and index descriptions and every text they point at.
#include <cstring>

#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/block_texts.h"
#include "mds/admin/part_describe.h"
#include "mds/admin/tbl_define.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/mst_cache.h"
#include "mds/registry/ds_registry.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// Fallback text for a native type the catalogue cannot name. It is sized with TextBytes and
// written with Put exactly like a catalogue name, so every column still gets an ntvName inside the
// block.
constexpr std::string_view kNoNativeType = "(null)";

// The native type's name as the catalogue holds it, or "(null)" for a
// number the catalogue does not have.
std::string_view NativeTypeName(const MDS_NDTCAT* catalogue, uint16_t number) {
  // Numbers are one-based: with a count of 40, number 40 reads records[39], while 0 and 41 fall
  // back. A null catalogue also falls back.
  if (catalogue == nullptr || number == 0 || number > catalogue->count) return kNoNativeType;
  const char* name = catalogue->records[number - 1].name;
  // A catalogue record whose name is null also falls back.
  return name != nullptr ? std::string_view(name) : kNoNativeType;
}

// Copies one stored column into its public description and writes its name and native type name
// into the text area. NewDescription has already counted room for both texts.
void Describe(const DIR_TBLCOL& col, std::string_view nativeName, TextArea& texts, MDS_MTCOL* out) {
  out->lenValue = col.valueLength;
  out->options = col.options;
  out->seqNo = col.sequenceNumber;
  out->offRel = col.extOffset;
  out->offArp = col.intOffset;
  out->lenRow = col.rowLength;
  out->nullRelId = col.nullNumber;
  // The column's three words go, in order, to the character set, collation set and reserved
  // fields.
  out->charSetId = col.words[0];
  out->collSetId = col.words[1];
  out->reserved = col.words[2];
  out->decP = col.precision;
  out->decS = col.scale;
  out->adtCat = col.category;
  out->mdsAdt = col.adt;
  out->ntvAdt = col.nativeTypeCode;
  out->keyPos = col.keyPosition;
  out->mapByte = col.nullByte;
  out->mapBit = col.nullBit;
  out->ntvRNum = col.nativeTypeNumber;
  out->nameLength = col.nameLength;
  out->name = texts.Put(col.Name());
  out->ntvName = texts.Put(nativeName);
}

// A description of `def` whose pointers point inside the block, so that one
// free() releases everything and nothing points into a cache; null when
// the heap has no room. Index descriptions are written for the occupied
// index slots, which size the block, whatever the index count says.
MDS_MTBL* NewDescription(CTL_DSC* ctl, const DIR_TBLDEF& def, const DIR_TBLMST& master,
                         const MDS_NDTCAT* catalogue) {
  // Works in two passes: first it counts the text bytes and occupied index slots and fixes the
  // layout, then it allocates one zeroed block and fills it. Both passes must visit the same texts
  // and the same slots.
  const DIR_TBLDEF_FIELDS& f = def.fields;
  const DIR_TBLKEY* key = def.keyPart;
  std::size_t indexes = 0;
  // Every text later written with Put or Claim must be counted here, or the text area runs past
  // the end of the block.
  std::size_t texts = TextBytes(master.Schema()) + TextBytes(master.Table());
  for (std::size_t i = 0; i < f.columnCount; ++i) {
    texts += TextBytes(def.columns[i]->Name()) +
             TextBytes(NativeTypeName(catalogue, def.columns[i]->nativeTypeNumber));
  }
  // Key and index names are counted with NameCopyBytes, which is the same amount Claim hands to
  // their fill calls below.
  if (key != nullptr) texts += NameCopyBytes(*key);
  for (const DIR_TBLIDX* index : def.indexes) {
    if (index == nullptr) continue;
    ++indexes;
    texts += NameCopyBytes(*index);
  }
  // The fixed parts lie back to back. With 3 columns, a key and 2 indexes, the key starts at
  // sizeof(MDS_MTBL) + 3 * sizeof(MDS_MTCOL), the indexes one MDS_MTKEY later, and the texts after
  // two MDS_MTIDX. Without a key, the indexes follow the columns at once.
  const std::size_t columnsAt = sizeof(MDS_MTBL);
  const std::size_t keyAt = columnsAt + f.columnCount * sizeof(MDS_MTCOL);
  const std::size_t indexesAt = keyAt + (key != nullptr ? sizeof(MDS_MTKEY) : 0);
  const std::size_t textsAt = indexesAt + indexes * sizeof(MDS_MTIDX);
  // The block is zeroed, so key and indexes stay null when the table has neither.
  auto* block = static_cast<MDS_MTBL*>(spi::CrtAllocZeroed(textsAt + texts));
  if (block == nullptr) return nullptr;
  auto* bytes = reinterpret_cast<uint8_t*>(block);
  // Texts fill the tail of the block from textsAt onwards.
  TextArea area(reinterpret_cast<char*>(bytes + textsAt));

  block->FMTID = MDS_MTBL_FMTID;
  block->owner = ctl;
  block->createTime = f.createTime;
  block->options = f.flags;
  // The same table number is passed to the key and index fills below.
  block->tId = TableNumberOf(def.key);
  block->dsCode = f.dsCode;
  block->version = f.tableVersion;
  block->pageSize = f.pageSize;
  block->extRowLen = f.extRowLen;
  block->intRowLen = f.intRowLen;
  block->nullVecLen = f.nullVecLen;
  block->cntUsedCol = f.columnCount;
  block->cntNullCol = f.cntNullCol;
  block->cntVaryCol = f.cntVaryCol;
  block->cntLobCol = f.cntLobCol;
  block->cntLobEds = f.cntLobEds;
  block->cntVirtCol = f.cntVirtCol;
  block->cntSpecCol = f.cntSpecCol;
  block->cntEvdCol = f.cntEvdCol;
  block->cntMueCol = f.cntMueCol;
  std::memcpy(block->defCount, f.counts, sizeof block->defCount);
  block->cntPkdCol = key != nullptr ? key->columnCount : 0;
  // This is the number of occupied slots counted above, not f.indexCount.
  block->cntIdx = static_cast<uint16_t>(indexes);
  block->argAroCnt = f.counts[kCountRowGroups];
  block->ctsCnt = f.tableSetCount;
  // Lengths exclude the terminating NUL: "SALES" gives 5.
  block->schemaLength = static_cast<uint16_t>(master.Schema().size());
  block->tableLength = static_cast<uint16_t>(master.Table().size());
  block->schemaName = area.Put(master.Schema());
  block->tableName = area.Put(master.Table());

  block->columns = reinterpret_cast<MDS_MTCOL*>(bytes + columnsAt);
  for (std::size_t i = 0; i < f.columnCount; ++i) {
    const DIR_TBLCOL& col = *def.columns[i];
    Describe(col, NativeTypeName(catalogue, col.nativeTypeNumber), area, &block->columns[i]);
  }
  if (key != nullptr) {
    block->key = reinterpret_cast<MDS_MTKEY*>(bytes + keyAt);
    // The owner is set before the fill, which receives the key's share of the text area for its
    // name.
    block->key->owner = block;
    Mds_MtkeyFill(ctl, block->key, key, block->tId, area.Claim(NameCopyBytes(*key)), nullptr, 0);
  }
  if (indexes != 0) {
    block->indexes = reinterpret_cast<MDS_MTIDX*>(bytes + indexesAt);
    MDS_MTIDX* out = block->indexes;
    // Skips the same null slots as the counting loop, so out advances exactly `indexes` times and
    // stays inside the index region.
    for (const DIR_TBLIDX* index : def.indexes) {
      if (index == nullptr) continue;
      out->owner = block;
      Mds_MtidxFill(ctl, out, index, block->tId, area.Claim(NameCopyBytes(*index)), nullptr, 0);
      ++out;
    }
  }
  return block;
}

}  // namespace

namespace {

// Admin work for one description. Check rejects null arguments, Prepare builds the table key and
// finds the data store's catalogue, and Attempt looks up the version and builds the block, which
// the object owns until HandOver.
class DescribeTable final : public AdminWork {
 public:
  DescribeTable(const MDS_EXT_TBLREF* ref, MDS_MTBL** out) : ref_(ref), out_(out) {}
  // Frees whatever block is still owned, so a failed request releases it.
  ~DescribeTable() { spi::CrtFree(description_); }

  // Hands the description over once the request has succeeded.
  void HandOver() {
    *out_ = description_;
    // Clearing the member keeps the destructor from freeing a block the caller now owns.
    description_ = nullptr;
  }

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppMTbl");
    return MDS_RET_OK;
  }

  int32_t Prepare(AdminRequest& req) override {
    // The data store code is split into its high and low four bits, so 0x01 asks for entry (0, 1).
    if (int32_t rc = BuildTableKey(req, ref_)) return rc;
    const MdsVector* entry = nullptr;
    const uint8_t ds = ref_->dsCode;
    if (int32_t rc = Mds_DsVectorGet(ds >> 4, ds & 0xF, &entry, req.fb())) {
      return spi::Report(req.fb(), rc);
    }
    catalogue_ = entry->catalogue;
    return MDS_RET_OK;
  }

  int32_t Attempt(AdminRequest& req) override {
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    // A missing table or version returns its code unchanged, for instance MDS_RET_ADMTBLINFND.
    if (int32_t rc = FindTableVersion(req, ref_->version, &master, &def)) return rc;
    // A repeated Attempt drops the block built by the previous one, so only the latest is kept.
    spi::CrtFree(description_);
    description_ = NewDescription(req.ctl(), *def, *master, catalogue_);
    if (description_ == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "MDS_MTBL");
    return MDS_RET_OK;
  }

 private:
  const MDS_EXT_TBLREF* ref_;
  MDS_MTBL** out_;
  const MDS_NDTCAT* catalogue_ = nullptr;
  // Owned until HandOver moves it to *out_.
  MDS_MTBL* description_ = nullptr;
};

}  // namespace

extern "C" int32_t AdmDscTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_MTBL** description,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  // No caller is left holding a stale block, whatever the checks answer.
  if (description != nullptr) *description = nullptr;
  DescribeTable work(ref, description);
  const int32_t rc = RunAdminRequest(kAdmDscTbl, hdl, fb, flags, work);
  // The block reaches the caller only on success. Otherwise it is freed together with work, and
  // *description stays null.
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}
