// AdmDscCtn: a container's description, one C-heap block with its texts.
#include <cstring>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/admin/ctn_lookup.h"
#include "mds/admin/cts_load.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;

namespace {

// A description of `entry` whose name and location pointers point at
// copies after the block's head, so that one free() releases everything
// and nothing points into the cache; null when the heap has no room.
MDS_MCTN* NewDescription(CTL_DSC* ctl, const DIR_CTNDEF& entry) {
  const std::string_view name = entry.Name();
  const std::string_view location = entry.Location();
  auto* block = static_cast<MDS_MCTN*>(
      spi::CrtAllocZeroed(sizeof(MDS_MCTN) + name.size() + 1 + location.size() + 1));
  if (block == nullptr) return nullptr;
  char* texts = reinterpret_cast<char*>(block + 1);
  std::memcpy(texts, name.data(), name.size());
  std::memcpy(texts + name.size() + 1, location.data(), location.size());
  block->FMTID = MDS_MCTN_FMTID;
  block->owner = ctl;
  block->createTime = entry.createTime;
  block->number = mds::directory::ContainerNumber(entry);
  block->tableSetCount = static_cast<uint16_t>(entry.tableSets.count);
  block->options = entry.options;
  block->name = texts;
  block->location = texts + name.size() + 1;
  block->nameLength = static_cast<uint16_t>(name.size());
  block->locationLength = static_cast<uint16_t>(location.size());
  return block;
}

class DescribeContainer final : public NamedContainerWork {
 public:
  DescribeContainer(const MDS_EXT_CTNREF* ref, MDS_MCTN** out)
      : NamedContainerWork(ref), out_(out) {}
  ~DescribeContainer() { spi::CrtFree(description_); }

  // Hands the description over once the request has succeeded.
  void HandOver() {
    *out_ = description_;
    description_ = nullptr;
  }

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (int32_t rc = NamedContainerWork::Check(fb)) return rc;
    if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppMCtn");
    *out_ = nullptr;
    return MDS_RET_OK;
  }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    DIR_CTNDEF* container = nullptr;
    if (int32_t rc = FindNamedContainer(req, &container)) return rc;
    // A container without table sets is described all the same; the
    // load's warning is the answer where no commit gives one.
    const int32_t loaded = LoadTableSets(req, container);
    if (loaded != MDS_RET_OK && !(loaded == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND)) {
      return loaded;
    }
    spi::CrtFree(description_);
    description_ = NewDescription(req.ctl(), *container);
    if (description_ == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_MCTN");
    return loaded;
  }

 private:
  MDS_MCTN** out_;
  MDS_MCTN* description_ = nullptr;
};

}  // namespace

extern "C" int32_t AdmDscCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_MCTN** description,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  // No caller is left holding a stale block, whatever the checks answer.
  if (description != nullptr) *description = nullptr;
  DescribeContainer work(ref, description);
  const int32_t rc = RunAdminRequest(kAdmDscCtn, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}
