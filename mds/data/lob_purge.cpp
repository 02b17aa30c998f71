#include "mds/data/lob_purge.h"

#include <algorithm>
#include <vector>

#include "mds/data/data_node.h"
#include "mds/data/lob_segment_walk.h"
#include "mds/data/table_set_visit.h"
#include "mds/directory/table_set_directory.h"
#include "mds/instance/ctl_text.h"
#include "mds/session/session_open.h"
#include "mds/storage/storage.h"
#include "mds/storage/store_location.h"
#include "spi/feedback.h"

namespace mds::data {
namespace {

using mds::storage::Cursor;
using mds::storage::CursorMove;
using mds::storage::Outcome;

constexpr std::size_t kRowKeyBytes = 8;

// Being alone on the location says nothing of a LOB file outside it: a
// copy's or a restored backup's records name the original's files where
// the copy does not hold them, and a writer of the original may have put
// segments there that no committed row names yet.
bool InOwnLocation(const CTL_DSC* ctl, const DIR_CTSDEF* lobPart) {
  // A virtual instance's files are in its own memory.
  if ((ctl->flags & CTL_VIRTUAL) != 0) return true;
  const std::string folder = mds::directory::TableSetDirectory(ctl, lobPart->Directory());
  return mds::storage::SameFolder(mds::storage::StoreLocationOf(folder),
                                  mds::instance::TextOf(ctl->loc));
}

class Purge final : public TableSetVisitor {
 public:
  explicit Purge(OrphanPurge* out) : out_(out) {}

  void Visit(MDS_SES_HDL* ses, MDS_STBL_STMT* stmt, const TableSetPlace&) override {
    auto* node = static_cast<SES_DATA_NODE*>(stmt->head.owner);
    SES_STBL_DSC* dsc = node->tie;
    if (dsc->lobPart == nullptr) return;
    if (!InOwnLocation(mds::session::InstanceOf(ses->session), dsc->lobPart)) {
      ++out_->kept;
      return;
    }
    LobSegmentWalk walk(ses->session, dsc->lobPart);
    FollowRows(&dsc->tableSet->file, node->row, walk);
    uint32_t purged = 0;
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    walk.PurgeOrphans(&purged, &fb);
    out_->purged += purged;
    ++(walk.whole() ? out_->tableSets : out_->kept);
  }

  void Failed(const TableSetPlace&, const char*, int32_t, const MDS_FEEDBACK&) override {}

 private:
  // Every stored row of the data file, decoded, its references followed.
  void FollowRows(SPC_DBF* file, SES_ROWREC* rec, LobSegmentWalk& walk) {
    value_.resize(std::max(rec->recordSize, rec->packedSize));
    Cursor cursor;
    if (!cursor.Open(file, nullptr).ok()) return walk.Unknown();
    uint8_t key[kRowKeyBytes];
    for (;;) {
      uint32_t keyLength = 0, valueLength = 0;
      const auto a = cursor.Get(CursorMove::kNext, key, &keyLength, value_, &valueLength);
      if (a.outcome == Outcome::kNotFound) return;
      // A row the buffer cannot hold stops the walk: the cursor does not
      // move past it.
      if (!a.ok()) return walk.Unknown();
      MDS_FEEDBACK fb = spi::PrivateFeedback();
      if (ReadStoredRow(rec, std::span<const uint8_t>(value_.data(), valueLength), &fb) != 0) {
        walk.Unknown();
        continue;
      }
      walk.FollowRow(rec, 0);
    }
  }

  OrphanPurge* out_;
  std::vector<uint8_t> value_;
};

}  // namespace

OrphanPurge PurgeOrphanLobSegments(MDS_CTL_HDL* hdl) {
  OrphanPurge out;
  Purge purge(&out);
  VisitTableSets(hdl, purge, MDS_SES_OPEN_INTERNAL);
  return out;
}

}  // namespace mds::data
