// Test fixture of the directory's storage-backed tests: a scratch store
// whose environment is open, helpers to open, close and reopen its
// directory, and raw access to the stored records (the inflated bytes as
// they lie in the file, and puts of bytes the directory would never write).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mds/directory/directory.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::directory::testing {

using mds::testing::Bytes;
using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;
using mds::testing::ScratchOptions;

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { StartInstance(ScratchOptions{}); }
  void TearDown() override {
    CloseDirectory();
    inst_.reset();
  }

  CTL_DSC* ctl() const { return inst_->ctl(); }
  DIR_DSC* dir() const { return inst_->ctl()->directory; }
  const std::string& location() const { return inst_->location(); }

  // A fresh instance block on the same location (or a new one at the
  // start), its environment open.
  void StartInstance(const ScratchOptions& options) {
    std::shared_ptr<mds::testing::ScratchLocation> where;
    if (inst_) where = inst_->sharedLocation();
    inst_.reset();
    inst_ = where ? std::make_unique<ScratchInstance>(where, options)
                  : std::make_unique<ScratchInstance>(options);
    fb_ = NewFeedback();
    ASSERT_EQ(inst_->Open(&fb_), 0) << fb_.MdsTxt;
  }

  int32_t OpenDirectory() {
    fb_ = NewFeedback();
    return Dir_Open(ctl(), &fb_);
  }
  int32_t CloseDirectory(uint32_t mode = MDS_MODE_NORMAL) {
    if (ctl()->directory == nullptr) return 0;
    MDS_FEEDBACK fb = NewFeedback();
    return Dir_Close(ctl(), &fb, mode);
  }
  // Ends the directory and the instance and opens the store again without
  // creating it.
  void Reopen(ScratchOptions options = {.create = false}) {
    CloseDirectory();
    options.create = false;
    StartInstance(options);
  }
  void ReopenDirectory() {
    Reopen();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  // The value stored under `key` in `file`, inflated with plain zlib.
  std::vector<uint8_t> Stored(DirFile file, std::span<const uint8_t> key) {
    return StoredIn(&dir()->files[file], key);
  }
  static std::vector<uint8_t> StoredIn(SPC_DBF* file, std::span<const uint8_t> key) {
    std::array<uint8_t, 4096> packed;
    uint32_t length = 0;
    const storage::DbAnswer a = storage::RecordGet(file, nullptr, key, packed, &length);
    if (!a.ok()) return {};
    std::vector<uint8_t> image(4096);
    uLongf imageLength = image.size();
    if (uncompress(image.data(), &imageLength, packed.data(), length) != Z_OK) return {};
    image.resize(imageLength);
    return image;
  }
  // Puts `value` as it stands (not deflated) under `key`.
  void PutRaw(DirFile file, std::span<const uint8_t> key, std::span<const uint8_t> value) {
    ASSERT_TRUE(storage::RecordPut(&dir()->files[file], nullptr, key, value,
                                   storage::PutMode::kOverwrite)
                    .ok());
  }
  // Deflates `image` as a record of its own and puts it under `key`.
  void PutDeflated(DirFile file, std::span<const uint8_t> key, std::span<const uint8_t> image) {
    std::vector<uint8_t> packed(compressBound(image.size()));
    uLongf length = packed.size();
    ASSERT_EQ(compress(packed.data(), &length, image.data(), image.size()), Z_OK);
    PutRaw(file, key, std::span(packed).first(length));
  }

  bool FileExists(std::string_view name) const {
    return std::filesystem::exists(location() + std::string(name));
  }

  std::unique_ptr<ScratchInstance> inst_;
  MDS_FEEDBACK fb_{};
};

// One directory file opened by itself, outside Dir_Open, and closed at the
// end of the scope.
class RawFile {
 public:
  RawFile(CTL_DSC* ctl, std::string_view name, std::string_view path, bool create = false)
      : ctl_(ctl), file_(mds::testing::ScratchFile(name)) {
    MDS_FEEDBACK fb = NewFeedback();
    rc_ = Ssm_DbOpen(ctl, &file_, nullptr, 4096, std::string(path).c_str(), &fb,
                     0x122 | (create ? SSM_OPEN_CREATE : 0));
  }
  ~RawFile() {
    MDS_FEEDBACK fb = NewFeedback();
    if (file_.flags & SPC_DBF_OPEN) Ssm_DbClose(ctl_, &file_, &fb);
  }
  int32_t rc() const { return rc_; }
  SPC_DBF* file() { return &file_; }

 private:
  CTL_DSC* ctl_;
  SPC_DBF file_;
  int32_t rc_;
};

}  // namespace mds::directory::testing
