// Test helper: a scratch instance block on a unique temporary location, set
// up as MDS_Initialize leaves it just before the storage environment opens
// (modes, flags, loc= and, when encrypted, epw=), for every mode the store
// has: private, shared, virtual, opt=dsk, encrypted, without transactions.
// The location and everything in it are removed when the last instance on
// it goes; an environment still open is closed first.
//
//   mds::testing::ScratchInstance inst({.kind = ScratchKind::kShared});
//   MDS_FEEDBACK fb = mds::testing::NewFeedback();
//   ASSERT_EQ(inst.Open(&fb), 0);
//   SPC_DBF file = mds::testing::ScratchFile("dd00.mds");
//   Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb, 0x10000122);
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mds/storage/ctl_dsc.h"
#include "spi/feedback_testing.h"
#include "spi/mds_feedback.h"

namespace mds::testing {

enum class ScratchKind : uint8_t { kPrivate, kShared, kVirtual };

struct ScratchOptions {
  ScratchKind kind = ScratchKind::kPrivate;
  bool smallDisk = true;      // opt=dsk: the 4 MB cache keeps tests light
  bool encrypted = false;     // enc=true, with kScratchPassword
  bool transactional = true;  // false: jspec=true and txn=true
  bool create = true;         // mdscre= (files and sequences are made), else mdsacc=
};

inline constexpr std::string_view kScratchPassword = "scratch-secret-7";

// Feedback records as callers hand them in.
using spi::testing::NewFeedback;

// The bytes of a text, as record keys and values take them.
inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A file descriptor as its owner fills it before Ssm_DbOpen.
SPC_DBF ScratchFile(std::string_view name, uint8_t kind = SPC_DBF_KIND_DIRECTORY,
                    uint8_t number = 2);

// Removes the environment of every store at or below `folder` (ending in
// '/'), their regions in system memory among them.
void RemoveEnvironmentsUnder(const std::string& folder);

// A unique temporary directory, removed with its contents at the end,
// and with the regions in system memory of every store in it: a store
// whose regions are still there then was left behind by its test (its
// last process did not end it), which is reported.
class ScratchLocation {
 public:
  // Gets the store's folder and how many segments of its regions were
  // left; GoogleTest binaries fail the test that runs (scratch_leftovers.cpp).
  using LeftoverReport = void (*)(const std::string& store, std::size_t segments);
  static void ReportLeftoversTo(LeftoverReport report);

  ScratchLocation();
  ~ScratchLocation();
  ScratchLocation(const ScratchLocation&) = delete;
  ScratchLocation& operator=(const ScratchLocation&) = delete;
  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
  std::time_t made_;  // segments made before are no store's in it
};

class ScratchInstance {
 public:
  explicit ScratchInstance(const ScratchOptions& options = {});
  // Another instance of the store at `location`.
  ScratchInstance(std::shared_ptr<ScratchLocation> location, const ScratchOptions& options);
  ~ScratchInstance();
  ScratchInstance(const ScratchInstance&) = delete;
  ScratchInstance& operator=(const ScratchInstance&) = delete;

  CTL_DSC* ctl() const { return ctl_; }
  const std::string& location() const { return location_->path(); }
  const std::shared_ptr<ScratchLocation>& sharedLocation() const { return location_; }

  // epw= := the Base64 text of `password` (every environment open wipes it).
  void SetPassword(std::string_view password);
  // Ssm_EnvOpen with `options`; an encrypted instance gets its password
  // back first.
  int32_t Open(MDS_FEEDBACK* fb, uint32_t options = 0);
  int32_t Close(MDS_FEEDBACK* fb, uint32_t mode = MDS_MODE_NORMAL);
  // Ssm_DbOpen of `file` in the location: a B-tree on 4 KB pages, made if
  // it is not there, each write outside a unit of work its own transaction.
  int32_t OpenFile(SPC_DBF* file, MDS_FEEDBACK* fb);

 private:
  std::shared_ptr<ScratchLocation> location_;
  ScratchOptions options_;
  CTL_DSC* ctl_;
};

}  // namespace mds::testing
