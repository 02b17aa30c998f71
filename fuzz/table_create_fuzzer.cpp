// The table-create input over blocks the store cannot trust: a caller hands
// MDS_INP_TATT back with any of its words changed, so AdmCreTbl must refuse
// it with a code, or lay the table out reading and writing only inside the
// block the size word announces. Runs in layout-only mode on a virtual
// instance, so no input reaches the directory.
//
// The first byte chooses how the rest becomes the block:
//   even: the rest is the whole block image; its three pointer words are
//         offsets from the block's start (0 for none), so a fuzzed offset
//         may name any place, inside the block or not;
//   odd:  bytes 1-2 (little-endian) give the column count, byte 3 the
//         index count, byte 4 whether there is a key; the block is the one
//         AdmNewTatt makes for them, and the rest overlays it, all but its
//         id word, size, counts and pointers.
// The block is allocated at exactly its size, so a read or write past it is
// caught; a size word above the allocation is lowered to it (a caller's
// size word names its own allocation).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "mds/admin/adm_table.h"
#include "mds/admin/create_input.h"
#include "mds/instance/instance_testing.h"
#include "spi/feedback_testing.h"

namespace {

using spi::testing::NewFeedback;

struct Instance {
  std::string location;
  MDS_CTL_HDL* hdl = nullptr;
};
Instance* instance = nullptr;

void EndInstance() {
  if (instance == nullptr) return;
  MDS_FEEDBACK fb = NewFeedback();
  if (instance->hdl != nullptr) mds::instance::testing::Terminate(instance->hdl, &fb);
  std::error_code ec;
  std::filesystem::remove_all(instance->location, ec);
  delete instance;
  instance = nullptr;
}

struct FreeBlock {
  void operator()(MDS_INP_TATT* block) const { std::free(block); }
};
using Block = std::unique_ptr<MDS_INP_TATT, FreeBlock>;

template <typename T>
T* AtOffset(MDS_INP_TATT* block, uint64_t offset) {
  if (offset == 0) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(block) + offset);
}

// The even form: the image as it stands, pointers from offsets.
Block FromImage(const uint8_t* data, std::size_t size) {
  const std::size_t bytes = std::max(size, sizeof(MDS_INP_TATT));
  Block block(static_cast<MDS_INP_TATT*>(std::calloc(1, bytes)));
  if (!block) return block;
  std::memcpy(block.get(), data, size);
  uint64_t offsets[3];
  std::memcpy(offsets, reinterpret_cast<uint8_t*>(block.get()) + offsetof(MDS_INP_TATT, colSet),
              sizeof offsets);
  block->colSet = AtOffset<MDS_INP_TCOL>(block.get(), offsets[0]);
  block->tblKey = AtOffset<MDS_INP_TKEY>(block.get(), offsets[1]);
  block->tblIdx = AtOffset<MDS_INP_TIDX>(block.get(), offsets[2]);
  if (block->size > bytes) block->size = static_cast<uint32_t>(bytes);
  return block;
}

// The odd form: AdmNewTatt's block with the rest laid over it.
Block FromCounts(const uint8_t* data, std::size_t size) {
  if (size < 4) return nullptr;
  const int32_t columns = 1 + (data[0] | data[1] << 8) % MDS_TATT_MAX_COLS;
  const int32_t indexes = data[2] % (MDS_TATT_MAX_IDX + 1);
  const bool withKey = (data[3] & 1) != 0;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_INP_TATT* made = nullptr;
  if (mds::admin::NewCreateInput(columns, indexes, withKey, &made, &fb) != 0) return nullptr;
  Block block(made);
  const MDS_INP_TATT kept = *made;
  std::memcpy(made, data + 4, std::min<std::size_t>(size - 4, made->size));
  made->FMTID = kept.FMTID;
  made->size = kept.size;
  made->cntCol = kept.cntCol;
  made->cntIdx = kept.cntIdx;
  made->colSet = kept.colSet;
  made->tblKey = kept.tblKey;
  made->tblIdx = kept.tblIdx;
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kyo-fuzz-tatt-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  instance = new Instance{std::string(folder) + "/"};
  MDS_FEEDBACK fb = NewFeedback();
  const std::string uri = mds::instance::testing::CreateUri("vrt", instance->location);
  if (mds::instance::testing::Start(uri, &instance->hdl, &fb) >= 2) {
    EndInstance();
    return 1;
  }
  std::atexit(EndInstance);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || instance == nullptr) return 0;
  if (size - 1 > mds::admin::kCreateInputMax) return 0;
  Block block = (data[0] & 1) == 0 ? FromImage(data + 1, size - 1) : FromCounts(data + 1, size - 1);
  if (!block) return 0;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmCreTbl(instance->hdl, block.get(), &fb, MDS_CRETBL_LAYOUT_ONLY);
  // Every answer comes with its record.
  if (rc != fb.RCode) __builtin_trap();
  return 0;
}
