#include "mds/testing/store_check.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "mds/data/data_node.h"
#include "mds/data/key_entries.h"
#include "mds/data/lob_reference.h"
#include "mds/data/lob_segment_walk.h"
#include "mds/data/row_record.h"
#include "mds/data/ses_tie.h"
#include "mds/data/statement.h"
#include "mds/data/table_set_visit.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/storage.h"
#include "spi/feedback_testing.h"

namespace mds::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using mds::storage::Cursor;
using mds::storage::CursorMove;
using mds::storage::Outcome;

// Long enough for any stored row, key image or row key.
constexpr std::size_t kValueRoom = 1 << 17;
constexpr std::size_t kKeyRoom = 4096;
// Fault lines kept in full; the rest are only counted.
constexpr std::size_t kMostFaults = 200;

std::string Hex(std::span<const uint8_t> bytes, std::size_t most = 24) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out += two;
  }
  if (bytes.size() > most) out += "..";
  return out;
}

std::string Answer(int32_t rc, const MDS_FEEDBACK& fb) {
  return "rc " + std::to_string(rc) + " " + fb.MdsTxt + (fb.IntTxt[0] ? " " : "") + fb.IntTxt;
}

class Checker final : public mds::data::TableSetVisitor, public mds::data::LobWalkFindings {
 public:
  explicit Checker(StoreCheck* out) : out_(out) {}

  // Calls `each(key, value)` for every record of `file` in file order;
  // `value` empty reads keys only. A cursor that fails is a fault naming
  // `what`.
  template <typename Each>
  void Scan(SPC_DBF* file, const std::string& what, std::size_t valueRoom, Each each) {
    Cursor cursor;
    if (auto a = cursor.Open(file, nullptr); !a.ok()) {
      Fault(what + ": cursor open: " + std::to_string(a.code));
      return;
    }
    Bytes key(kKeyRoom), value(valueRoom);
    for (;;) {
      uint32_t keyLength = 0, valueLength = 0;
      const auto a = cursor.Get(CursorMove::kNext, key, &keyLength, value, &valueLength);
      if (a.outcome == Outcome::kNotFound) break;
      if (!a.ok() && !(valueRoom == 0 && a.outcome == Outcome::kBufferSmall)) {
        Fault(what + ": read: " + std::to_string(a.code));
        break;
      }
      each(std::span<const uint8_t>(key.data(), keyLength),
           std::span<const uint8_t>(value.data(), std::min<std::size_t>(valueLength, valueRoom)));
    }
  }

  void Fault(const std::string& line) {
    if (out_->faults.size() < kMostFaults) {
      out_->faults.push_back(where_ + line);
    } else if (out_->faults.size() == kMostFaults) {
      out_->faults.push_back("... further faults not listed");
    }
  }

  void Visit(MDS_SES_HDL* ses, MDS_STBL_STMT* stmt, const mds::data::TableSetPlace& place) override {
    Where(place);
    ++out_->tables;
    Check(ses, stmt);
  }

  void Failed(const mds::data::TableSetPlace& place, const char* step, int32_t rc,
              const MDS_FEEDBACK& fb) override {
    Where(place);
    Fault(std::string(step) + ": " + Answer(rc, fb));
  }

  // The walk's findings, for the LOB value tagged `owner`.
  void NamedTwice(uint32_t id, uint64_t firstOwner, uint64_t owner) override {
    Fault("segment " + std::to_string(id) + " referenced twice: by " + values_[firstOwner] +
          " and by " + values_[owner]);
  }
  void Unread(uint32_t id, bool directory, int32_t rc, const MDS_FEEDBACK& fb,
              uint64_t owner) override {
    const std::string what = values_[owner] + (directory ? " directory" : " data");
    if (rc == 1) {
      Fault(what + " segment " + std::to_string(id) + " missing");
    } else {
      Fault(what + " segment " + std::to_string(id) + ": " + Answer(rc, fb));
    }
  }
  void Undecodable(uint64_t owner) override {
    Fault(values_[owner] + ": reference does not decode");
  }
  void NoLobFile(uint64_t owner) override {
    Fault(values_[owner] + ": the table set has no LOB file");
  }
  void NoIdList(uint32_t id, uint64_t owner) override {
    Fault(values_[owner] + ": directory segment " + std::to_string(id) + " holds no id list");
  }
  void LengthDiffers(uint64_t found, uint32_t expected, uint64_t owner) override {
    Fault(values_[owner] + ": segments hold " + std::to_string(found) + " bytes, the reference " +
          std::to_string(expected));
  }

 private:
  void Where(const mds::data::TableSetPlace& place) {
    where_ = std::string(place.container);
    if (!place.table.empty()) {
      where_ += " " + std::string(place.schema) + "." + std::string(place.table);
    }
    where_ += ": ";
  }

  // Every row, then every entry, then every segment of one table set.
  void Check(MDS_SES_HDL* ses, MDS_STBL_STMT* stmt) {
    auto* node = static_cast<SES_DATA_NODE*>(stmt->head.owner);
    SES_STBL_DSC* dsc = node->tie;
    SES_ROWREC* rec = node->row;
    MDS_KEY_WORK* work = node->keyWork;
    // What each key and index file should hold: image and row key.
    std::map<int, std::set<std::pair<Bytes, Bytes>>> expected;
    std::set<Bytes> rows;         // every row key of the data file
    std::set<Bytes> undecodable;  // rows whose entries cannot be known
    mds::data::LobSegmentWalk walk(ses->session, dsc->lobPart, this);
    values_.clear();

    Scan(&dsc->tableSet->file, "data file", kValueRoom, [&](auto key, auto value) {
      const Bytes rowKey(key.begin(), key.end());
      ++out_->rows;
      rows.insert(rowKey);
      const std::string row = "row " + Hex(rowKey);
      if (key.size() != 8) {
        Fault(row + ": row key of " + std::to_string(key.size()) + " bytes");
        undecodable.insert(rowKey);
        return;
      }
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      if (int32_t rc = mds::data::ReadStoredRow(rec, value, &fb)) {
        Fault(row + ": does not decode: " + Answer(rc, fb));
        undecodable.insert(rowKey);
        return;
      }
      if (work != nullptr) {
        const mds::data::KeyRow keys{ses->instance, stmt->head.table, work, nullptr,
                                     rowKey.data(), false};
        if (int32_t rc = mds::data::BuildKeyImages(keys, &fb)) {
          Fault(row + ": key images: " + Answer(rc, fb));
          undecodable.insert(rowKey);
        } else {
          for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
            const MDS_KEY_ENTRY& e = work->entries[k];
            if (e.part == nullptr || e.image == nullptr) continue;
            expected[k].emplace(Bytes(e.image, e.image + e.imageLength), rowKey);
          }
        }
      }
      Lobs(rec, row, walk);
    });

    if (work != nullptr) {
      for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
        const MDS_KEY_ENTRY& e = work->entries[k];
        if (e.part == nullptr || e.image == nullptr) continue;
        Entries(k, e.part, expected[k], rows, undecodable);
      }
    }
    Orphans(walk);
  }

  // The entries of key file `k`: each must be one a row expects; what is
  // left expected is missing.
  void Entries(int k, DIR_CTSDEF* part, std::set<std::pair<Bytes, Bytes>>& expected,
               const std::set<Bytes>& rows, const std::set<Bytes>& undecodable) {
    const std::string file = std::string(k == 0 ? "primary key " : "index ") +
                             part->file.fileName;
    Scan(&part->file, file, kKeyRoom, [&](auto key, auto value) {
      ++(k == 0 ? out_->keyEntries : out_->indexEntries);
      std::pair<Bytes, Bytes> entry{Bytes(key.begin(), key.end()),
                                    Bytes(value.begin(), value.end())};
      if (expected.erase(entry) == 1) return;
      const std::string line = file + " entry " + Hex(entry.first) + " -> row " + Hex(entry.second);
      if (rows.count(entry.second) == 0) {
        Fault(line + ": no such row");
      } else if (undecodable.count(entry.second) == 0) {
        Fault(line + ": not the row's key image");
      }
    });
    for (const auto& [image, rowKey] : expected) {
      Fault("row " + Hex(rowKey) + ": no entry " + Hex(image) + " in " + file);
    }
  }

  // Each LOB value of the row just read: its segments exist, add up to its
  // length and belong to no other value.
  void Lobs(SES_ROWREC* rec, const std::string& row, mds::data::LobSegmentWalk& walk) {
    const uint64_t first = values_.size();
    for (uint16_t i = 0; i < rec->lobCount; ++i) {
      values_.push_back(row + " LOB " + std::to_string(i));
    }
    out_->lobRefs += walk.FollowRow(rec, first);
  }

  void Orphans(mds::data::LobSegmentWalk& walk) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    if (int32_t rc = walk.EachSegment([&](uint32_t, bool named) {
          ++out_->lobSegments;
          if (!named) ++out_->orphanSegments;
        }, &fb)) {
      Fault("LOB file: read: " + Answer(rc, fb));
    }
  }

  StoreCheck* out_;
  std::string where_;
  std::vector<std::string> values_;  // the LOB values followed in the table set being checked
};

}  // namespace

std::string StoreCheck::Summary() const {
  std::string line = "table sets " + std::to_string(tables) + ", rows " + std::to_string(rows) +
                     ", key entries " + std::to_string(keyEntries) + ", index entries " +
                     std::to_string(indexEntries) + ", LOBs " + std::to_string(lobRefs) +
                     ", segments " + std::to_string(lobSegments) + " (" +
                     std::to_string(orphanSegments) + " orphaned), faults " +
                     std::to_string(faults.size());
  for (std::size_t i = 0; i < faults.size() && i < 5; ++i) line += "\n  " + faults[i];
  return line;
}

StoreCheck CheckInstance(MDS_CTL_HDL* hdl) {
  StoreCheck check;
  Checker checker(&check);
  mds::data::VisitTableSets(hdl, checker);
  return check;
}

StoreCheck CheckStore(const std::string& location, const CheckOpen& how) {
  const std::string uri = mds::instance::testing::OpenUri(how.mode, location, how.extra);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  if (int32_t rc = mds::instance::testing::Start(uri, &hdl, &fb); rc >= 2 || hdl == nullptr) {
    StoreCheck check;
    check.faults.push_back("instance open: " + Answer(rc, fb));
    return check;
  }
  StoreCheck check = CheckInstance(hdl);
  fb = spi::testing::NewFeedback();
  if (int32_t rc = mds::instance::testing::Terminate(hdl, &fb); rc >= 2) {
    check.faults.push_back("instance end: " + Answer(rc, fb));
  }
  return check;
}

}  // namespace mds::testing
