/*
 * Builds scratch instance blocks and the temporary folders they live in, for tests of the storage
 * layer. A ScratchLocation makes a unique folder and notes when it was made. When it goes, it
 * finds every store under that folder and removes the shared-memory segments those stores left,
 * reporting them through a hook installed once per process. A ScratchInstance shares ownership of
 * a location and holds a zeroed, hand-filled CTL_DSC that Open, Close and OpenFile pass on to the
 * storage calls.
 */
#include "mds/testing/scratch_instance.h"

#include <stdlib.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "mds/storage/env_files.h"
#include "mds/storage/region_memory.h"
#include "mds/storage/storage.h"
#include "spi/text_codecs.h"

namespace mds::testing {

SPC_DBF ScratchFile(std::string_view name, uint8_t kind, uint8_t number) {
  SPC_DBF f{};
  f.kind = kind;
  f.number = number;
  // Copies at most one byte less than the field, so the value-initialized block keeps a
  // terminating zero.
  const std::size_t n = std::min(name.size(), sizeof f.fileName - 1);
  std::memcpy(f.fileName, name.data(), n);
  return f;
}

ScratchLocation::ScratchLocation() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kyo-store-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so `pattern` becomes the new folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
  // Passed to RegionSegments in the destructor, together with each store's key base.
  made_ = std::time(nullptr);
}

namespace {

// Null until ReportLeftoversTo installs a hook; the destructor loads it once per store with
// leftovers.
std::atomic<ScratchLocation::LeftoverReport> leftoverReport{nullptr};

// The folders of the stores at or below `folder` (ending in '/') that have
// an environment; `folder` itself always comes first.
std::vector<std::string> EnvironmentsUnder(const std::string& folder) {
  std::error_code ignored;
  std::vector<std::string> environments{folder};
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A subfolder counts as a store only when its __db.001 exists.
    if (it->is_directory(ignored) && std::filesystem::exists(it->path() / "__db.001", ignored)) {
      environments.push_back(it->path().string() + "/");
    }
  }
  return environments;
}

}  // namespace

void RemoveEnvironmentsUnder(const std::string& folder) {
  std::error_code ignored;
  for (const std::string& home : EnvironmentsUnder(folder)) {
    // The root is always listed first whether or not it has __db.001, so it is checked again here.
    if (home != folder || std::filesystem::exists(folder + "__db.001", ignored)) {
      mds::storage::RemoveEnvironment(home.c_str());
    }
  }
}

void ScratchLocation::ReportLeftoversTo(LeftoverReport report) { leftoverReport.store(report); }

// A shared environment's regions live in system memory, which outlives
// the files. The last process to end a store removes them; a test that
// leaves them behind is reported, and they are removed here all the same,
// with every environment found under the location.
ScratchLocation::~ScratchLocation() {
  for (const std::string& home : EnvironmentsUnder(path_)) {
    // Only segments whose key matches this store and that are not older than made_ are counted.
    const std::vector<int> left =
        mds::storage::RegionSegments(mds::storage::RegionKeyBase(home.c_str()), made_);
    if (left.empty()) continue;
    if (const LeftoverReport report = leftoverReport.load()) report(home, left.size());
    mds::storage::RemoveEnvironment(home.c_str());
    // Removed after the environment's files, and each shmctl result is ignored.
    for (const int id : left) shmctl(id, IPC_RMID, nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScratchInstance::ScratchInstance(const ScratchOptions& options)
    : ScratchInstance(std::make_shared<ScratchLocation>(), options) {}

ScratchInstance::ScratchInstance(std::shared_ptr<ScratchLocation> location,
                                 const ScratchOptions& options)
    : location_(std::move(location)), options_(options) {
  // calloc zeroes every field not set below; the destructor releases the block with free.
  ctl_ = static_cast<CTL_DSC*>(std::calloc(1, sizeof(CTL_DSC)));
  if (ctl_ == nullptr) throw std::bad_alloc();
  ctl_->FMTID = CTL_DSC_FMTID;
  ctl_->byteOrder = 0x1F;
  ctl_->ptrBits = 8 * sizeof(void*);
  ctl_->formatVersion = 1;
  ctl_->state = 1;
  ctl_->hdl.FMTID = MDS_CTL_HDL_FMTID;
  ctl_->hdl.owner = ctl_;
  // An empty session list: the tail points at the head.
  ctl_->sesTail = &ctl_->sesHead;

  const uint8_t mode = options.kind == ScratchKind::kVirtual  ? CTL_MODE_VIRTUAL
                       : options.kind == ScratchKind::kShared ? CTL_MODE_SHARED
                                                              : CTL_MODE_PRIVATE;
  (options.create ? ctl_->creMode : ctl_->accMode) = mode;
  ctl_->mode = mode;
  ctl_->opt = options.smallDisk ? 2 : 0;
  uint32_t flags = 0;
  if (options.create) flags |= CTL_CREATE;
  if (mode == CTL_MODE_VIRTUAL) flags |= CTL_VIRTUAL;
  if (mode == CTL_MODE_SHARED) flags |= CTL_SHARED;
  if (options.smallDisk) flags |= CTL_SMALL_DISK;
  // A virtual instance never gets the transactional or encrypted flag, whatever the options ask.
  if (mode != CTL_MODE_VIRTUAL) {
    if (options.transactional) flags |= CTL_TRANSACTIONAL;
    if (options.encrypted) flags |= CTL_ENCRYPTED;
  }
  if (!options.transactional) {
    flags |= CTL_JSPEC;
    ctl_->jspec = 1;
    ctl_->txn = 1;
    ctl_->flags2 |= CTL2_TXN;
  }
  ctl_->flags = flags;
  // A virtual instance asked to encrypt therefore gets enc 0 and no password.
  ctl_->enc = (flags & CTL_ENCRYPTED) != 0 ? 1 : 0;

  const std::string& loc = location_->path();
  ctl_->loc.length = static_cast<uint16_t>(loc.size());
  std::memcpy(ctl_->loc.text, loc.data(), std::min(loc.size(), sizeof ctl_->loc.text - 1));
  if ((flags & CTL_ENCRYPTED) != 0) SetPassword(kScratchPassword);
}

ScratchInstance::~ScratchInstance() {
  // Closes the environment only when `storage` shows an open has set it.
  if (ctl_->storage != nullptr) {
    MDS_FEEDBACK fb = NewFeedback();
    Ssm_EnvClose(ctl_, &fb, MDS_MODE_NORMAL);
  }
  // Wipes the block, including the encoded password, before freeing it.
  explicit_bzero(ctl_, sizeof(CTL_DSC));
  std::free(ctl_);
}

void ScratchInstance::SetPassword(std::string_view password) {
  const int32_t n = Spi_B64EncodeText(password.data(), static_cast<int32_t>(password.size()),
                                      ctl_->epw.text, sizeof ctl_->epw.text - 1, 0);
  // A non-positive result from the encoder leaves the length at 0 and the text empty.
  ctl_->epw.length = static_cast<uint16_t>(n > 0 ? n : 0);
  ctl_->epw.text[n > 0 ? n : 0] = '\0';
}

int32_t ScratchInstance::Open(MDS_FEEDBACK* fb, uint32_t options) {
  // Restores the default password only when the encoded one is empty.
  if ((ctl_->flags & CTL_ENCRYPTED) != 0 && ctl_->epw.length == 0) SetPassword(kScratchPassword);
  return Ssm_EnvOpen(ctl_, fb, options);
}

int32_t ScratchInstance::Close(MDS_FEEDBACK* fb, uint32_t mode) {
  return Ssm_EnvClose(ctl_, fb, mode);
}

int32_t ScratchInstance::OpenFile(SPC_DBF* file, MDS_FEEDBACK* fb) {
  // Uses a 4096-byte page size and the location as the file's folder.
  return Ssm_DbOpen(ctl_, file, nullptr, 4096, location().c_str(), fb,
                    SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT);
}

}  // namespace mds::testing
