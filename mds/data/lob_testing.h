// Test fixture of the LOB tests: a scratch store with its directory open
// and the instance mutex made (as instance start leaves them), and LOB
// files as a table set's LOB part entry holds them: a record-number file,
// open, with its segment counter or, on a shared instance, its sequence.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mds/directory/cts_entry.h"
#include "mds/directory/directory.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"

namespace mds::data::testing {

using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;
using mds::testing::ScratchKind;
using mds::testing::ScratchOptions;

// The record a record-number file holds under `id`: its stored bytes, or
// empty when there is none.
inline std::vector<uint8_t> StoredRecord(SPC_DBF* file, uint32_t id) {
  std::vector<uint8_t> value(65536);
  uint32_t length = 0;
  const auto answer = mds::storage::RecordGet(
      file, nullptr, {reinterpret_cast<const uint8_t*>(&id), sizeof id}, value, &length);
  if (!answer.ok()) return {};
  value.resize(length);
  return value;
}
inline std::vector<uint8_t> StoredSegment(DIR_CTSDEF* part, uint32_t id) {
  return StoredRecord(&part->file, id);
}

// LOB part entries with their files open in one location, closed at the
// end.
class LobParts {
 public:
  LobParts() = default;
  ~LobParts() { CloseAll(); }
  LobParts(const LobParts&) = delete;
  LobParts& operator=(const LobParts&) = delete;

  // The LOB part entry of a file `name` in `location` (made when
  // `create`), open, with its counter at `counter` or, on a shared
  // instance, its sequence; `options` is the part's option word (0x10:
  // segments stored plain). Null when the file cannot be opened.
  DIR_CTSDEF* Open(CTL_DSC* ctl, const std::string& location, const std::string& name,
                   uint32_t options = 0, bool create = true, uint32_t counter = 0) {
    auto part = std::make_unique<DIR_CTSDEF>();
    part->key[6] = mds::directory::kTableSetLob;
    part->options = options;
    part->reservedWord1 = counter;
    part->file.kind = SPC_DBF_KIND_ROWS;
    part->file.number = 2;
    part->file.maxDataLength = 32760;
    part->file.keyLength = 4;
    part->file.pageSize = 65536;
    std::strncpy(part->file.fileName, name.c_str(), sizeof part->file.fileName - 1);
    const bool shared = (ctl->flags & CTL_SHARED) != 0;
    if (shared) {
      part->sequence.type = SPC_SEQ_LOBS;
      part->sequence.keyLength = SPC_SEQ_KEY_LEN;
      for (std::size_t i = 0; i < name.size() && i < SPC_SEQ_KEY_LEN; ++i) {
        part->sequence.key[i] = static_cast<uint8_t>(name[i]);
      }
    }
    MDS_FEEDBACK fb = NewFeedback();
    uint32_t flags = SSM_OPEN_RECNO | (create ? SSM_OPEN_CREATE : 0);
    if ((ctl->flags & CTL_TRANSACTIONAL) != 0) flags |= SSM_OPEN_AUTOCOMMIT;
    if (Ssm_DbOpen(ctl, &part->file, part.get(), part->file.pageSize, location.c_str(), &fb,
                   flags) != 0) {
      ADD_FAILURE() << fb.MdsTxt << " " << fb.IntTxt;
      return nullptr;
    }
    parts_.push_back({ctl, std::move(part)});
    if (shared && Ssm_SeqOpen(ctl, &parts_.back().part->sequence, &fb, create ? 1 : 0) != 0) {
      ADD_FAILURE() << "sequence " << fb.IntTxt;
      return nullptr;
    }
    return parts_.back().part.get();
  }

  void CloseAll() {
    MDS_FEEDBACK fb = NewFeedback();
    for (auto& [ctl, part] : parts_) {
      if (part->sequence.seq != nullptr) Ssm_SeqClose(ctl, &part->sequence, &fb);
      if ((part->file.flags & SPC_DBF_OPEN) != 0) Ssm_DbClose(ctl, &part->file, &fb);
    }
    parts_.clear();
  }

 private:
  struct Open_ {
    CTL_DSC* ctl;
    std::unique_ptr<DIR_CTSDEF> part;
  };
  std::vector<Open_> parts_;
};

// The instance mutex, made as instance start makes it (segment ids are
// counted under it) and freed at the end.
class InstanceMutex {
 public:
  explicit InstanceMutex(CTL_DSC* ctl) : ctl_(ctl) {
    MDS_FEEDBACK fb = NewFeedback();
    if (ctl_->mutex == 0) {
      EXPECT_EQ(Ssm_MutexAlloc(ctl_, &ctl_->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), 0);
      made_ = true;
    }
  }
  ~InstanceMutex() {
    if (!made_) return;
    MDS_FEEDBACK fb = NewFeedback();
    Ssm_MutexFree(ctl_, ctl_->mutex, &fb);
    ctl_->mutex = 0;
  }
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

 private:
  CTL_DSC* ctl_;
  bool made_ = false;
};

// A scratch store with its directory open and its instance mutex, and
// LOB files in its location.
class LobStore {
 public:
  explicit LobStore(const ScratchOptions& options = {})
      : inst_(std::make_unique<ScratchInstance>(options)) {
    MDS_FEEDBACK fb = NewFeedback();
    if (inst_->Open(&fb) != 0 || Dir_Open(ctl(), &fb) != 0) {
      ADD_FAILURE() << fb.MdsTxt << " " << fb.IntTxt;
      return;
    }
    mutex_ = std::make_unique<InstanceMutex>(ctl());
    started_ = true;
  }
  ~LobStore() {
    parts_.CloseAll();
    mutex_.reset();
    MDS_FEEDBACK fb = NewFeedback();
    if (ctl()->directory != nullptr) Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
  }
  LobStore(const LobStore&) = delete;
  LobStore& operator=(const LobStore&) = delete;

  CTL_DSC* ctl() const { return inst_->ctl(); }
  bool ok() const { return started_; }
  DIR_CTSDEF* OpenPart(const std::string& name, uint32_t options = 0, bool create = true,
                       uint32_t counter = 0) {
    return parts_.Open(ctl(), inst_->location(), name, options, create, counter);
  }

 private:
  std::unique_ptr<ScratchInstance> inst_;
  std::unique_ptr<InstanceMutex> mutex_;
  LobParts parts_;
  bool started_ = false;
};

}  // namespace mds::data::testing
