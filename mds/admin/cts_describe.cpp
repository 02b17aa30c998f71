// AdmDscCTS: a table set's description, one C-heap block with its file
// descriptions and every text they point at.
#include <cstring>

#include "mds/admin/adm_ops.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/block_texts.h"
#include "mds/admin/cts_files.h"
#include "mds/admin/cts_request.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/dir_list.h"
#include "spi/byte_order.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// The name field is a fixed-size array that a full-length name fills with no terminating NUL, so
// strnlen caps the length at the array's size.
std::string_view FileNameOf(const DIR_CTSDEF& entry) {
  return {entry.file.fileName, strnlen(entry.file.fileName, sizeof entry.file.fileName)};
}

// NewDescription sums this for the row and every part before it allocates, so that the three Puts
// in Describe stay inside the block's text area.
std::size_t TextBytesOf(const DIR_CTSDEF& entry) {
  return TextBytes(FileNameOf(entry)) + TextBytes(entry.Directory()) + TextBytes(entry.Charset());
}

// A part (isRow false) also gets its letter and the low byte of reservedWord2. key[7] holds an
// index's number less 1 (PlanOfFile sets it so), and adding 1 gives the number back: key[7] = 2
// means index 3, letter '2'. The row's letter stays zero from the zeroed block.
void Describe(const DIR_CTSDEF& entry, bool isRow, TextArea& texts, MDS_MCTS_FILE* out) {
  out->createTime = entry.createTime;
  out->fileFlags = entry.file.flags;
  out->pageSize = entry.file.pageSize;
  out->maxDataLength = entry.file.maxDataLength;
  out->keyLength = entry.file.keyLength;
  out->fileName = texts.Put(FileNameOf(entry));
  out->directory = texts.Put(entry.Directory());
  out->charset = texts.Put(entry.Charset());
  out->fileNameLength = static_cast<uint16_t>(FileNameOf(entry).size());
  out->directoryLength = static_cast<uint16_t>(entry.Directory().size());
  out->charsetLength = static_cast<uint16_t>(entry.Charset().size());
  if (!isRow) {
    out->letter = static_cast<uint8_t>(FileLetter(entry.Kind(), entry.key[7] + 1));
    out->reserved2Low = static_cast<uint8_t>(entry.reservedWord2);
  }
}

// A description of `row` whose pointers point at copies inside the block,
// so that one free() releases everything and nothing points into a cache;
// null when the heap has no room.
MDS_MCTS* NewDescription(CTL_DSC* ctl, const DIR_CTSDEF& row, const DIR_CTNDEF& container,
                         const DIR_TBLMST& master, uint16_t dsWord) {
  // The row's own file plus one per part. A row with a LOB part and two index parts gives 4 file
  // descriptions.
  const std::size_t files = row.parts.count + 1;
  // Each of the three names takes its size plus one byte. The file texts take whatever TextBytesOf
  // counts for the row and for each part.
  std::size_t texts = container.Name().size() + 1 + master.Schema().size() + 1 +
                      master.Table().size() + 1 + TextBytesOf(row);
  for (const DIR_CTSDEF* part = row.parts.head; part != nullptr; part = part->next) {
    texts += TextBytesOf(*part);
  }
  // The block is laid out as the MDS_MCTS header, then the file array, then the texts. head is the
  // offset where the texts begin.
  const std::size_t head = sizeof(MDS_MCTS) + files * sizeof(MDS_MCTS_FILE);
  auto* block = static_cast<MDS_MCTS*>(spi::CrtAllocZeroed(head + texts));
  if (block == nullptr) return nullptr;
  // block + 1 is the first byte past the header, which is where the file array starts.
  auto* described = reinterpret_cast<MDS_MCTS_FILE*>(block + 1);
  TextArea area(reinterpret_cast<char*>(block) + head);

  block->FMTID = MDS_MCTS_FMTID;
  block->owner = ctl;
  block->options = row.options;
  block->containerNumber = ContainerNumber(container);
  block->dsWord = dsWord;
  // Bytes 4 and 5 of the row key hold the table number, most significant byte first.
  block->tableNumber = spi::GetBE16(row.key + 4);
  block->fileCount = static_cast<uint16_t>(files);
  block->files = described;
  block->containerName = area.Put(container.Name());
  block->schemaName = area.Put(master.Schema());
  block->tableName = area.Put(master.Table());
  block->containerNameLength = static_cast<uint16_t>(container.Name().size());
  block->schemaNameLength = static_cast<uint16_t>(master.Schema().size());
  block->tableNameLength = static_cast<uint16_t>(master.Table().size());
  // The row comes first and its parts follow in list order, which fills exactly the fileCount
  // entries counted above.
  Describe(row, /*isRow=*/true, area, described++);
  for (const DIR_CTSDEF* part = row.parts.head; part != nullptr; part = part->next) {
    Describe(*part, /*isRow=*/false, area, described++);
  }
  return block;
}

// Check validates the output pointer and Attempt builds the description. description_ stays owned
// here until HandOver, and the destructor frees whatever was never handed over.
class DescribeTableSet final : public TableSetWork {
 public:
  DescribeTableSet(MDS_INP_CTS* input, MDS_MCTS** out) : TableSetWork(input), out_(out) {}
  ~DescribeTableSet() { spi::CrtFree(description_); }

  // Hands the description over once the request has succeeded.
  void HandOver() {
    *out_ = description_;
    description_ = nullptr;
  }

  // The base checks run first. A null output pointer fails with MDS_RET_IVL_REF and detail
  // "ppMCts". Otherwise the caller's pointer is cleared before any attempt runs.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (int32_t rc = TableSetWork::Check(fb)) return rc;
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppMCts");
    *out_ = nullptr;
    return MDS_RET_OK;
  }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    Target target;
    if (int32_t rc = FindTarget(req, &target)) return rc;
    DIR_CTNDEF* container = target.container;
    DIR_TBLDEF* def = target.def;
    const TableSetSlot slot = SlotIn(req, *container);
    // A slot missing from the table definition answers not-found without reading the directory.
    if (FindTableSetSlot(*def, slot.data()) == nullptr) {
      return spi::Fail(fb, MDS_RET_ADMCTSINFND);
    }
    DIR_CTSDEF* row = nullptr;
    const int32_t rc = Mds_CtsGet(req.ctl(), req.txn(), slot, def, &row, fb);
    // A not-found warning from the read becomes the same not-found failure. WCode is cleared so
    // that only that code is reported.
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      fb->WCode = 0;
      return spi::Fail(fb, MDS_RET_ADMCTSINFND);
    }
    if (rc != MDS_RET_OK) return rc;
    // A description left by an earlier attempt is freed before a new one replaces it.
    spi::CrtFree(description_);
    // This is built before the row may be freed below, because it reads the row's fields and part
    // list. Every text is copied, so the block outlives the row.
    description_ = NewDescription(req.ctl(), *row, *container, *target.master, req.area().dsWord);
    // A table set read for this request alone is not kept.
    if (!IsLinked(container->tableSets, row)) FreeTableSet(row);
    // The allocation failure is reported only after the row has been dealt with, so a row read for
    // this request is freed even then.
    if (description_ == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_MCTS");
    return MDS_RET_OK;
  }

 private:
  MDS_MCTS** out_;
  MDS_MCTS* description_ = nullptr;
};

}  // namespace

// The description reaches the caller only when the request succeeds. On any failure the destructor
// of work frees it and the caller's pointer stays null.
extern "C" int32_t AdmDscCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_MCTS** description,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  // No caller is left holding a stale block, whatever the checks answer.
  if (description != nullptr) *description = nullptr;
  DescribeTableSet work(input, description);
  const int32_t rc = RunAdminRequest(kAdmDscCTS, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}
