#include "mds/testing/store_check.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "mds/admin/adm_lists.h"
#include "mds/data/data_node.h"
#include "mds/data/key_entries.h"
#include "mds/data/lob_list.h"
#include "mds/data/lob_reference.h"
#include "mds/data/row_record.h"
#include "mds/data/ses_lob_segments.h"
#include "mds/data/ses_tie.h"
#include "mds/data/statement.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/storage/storage.h"
#include "spi/byte_order.h"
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

class Checker {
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

  void Instance(MDS_CTL_HDL* hdl) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_LST_HDR* containers = nullptr;
    if (int32_t rc = AdmLstCtn(hdl, &containers, &fb, 0); rc >= 2 || containers == nullptr) {
      Fault("container list: " + Answer(rc, fb));
      return;
    }
    const auto* ctn = static_cast<const MDS_LST_CTN*>(containers->entries);
    for (uint32_t i = 0; i < containers->count; ++i) {
      Container(hdl, std::string(ctn[i].name, ctn[i].nameLength));
    }
    std::free(containers);
  }

 private:
  struct Segment {
    std::string owner;  // what referenced it first
  };

  void Container(MDS_CTL_HDL* hdl, const std::string& name) {
    where_ = name + ": ";
    MDS_EXT_CTNREF ref{};
    ref.nameLength = static_cast<uint16_t>(name.size());
    std::memcpy(ref.name, name.data(), name.size());
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_LST_HDR* sets = nullptr;
    const int32_t rc = AdmLstCtsCtn(hdl, &ref, &sets, &fb, 0);
    if (rc >= 2 || sets == nullptr) {
      if (rc >= 2) Fault("table-set list: " + Answer(rc, fb));
      std::free(sets);
      return;
    }
    if (sets->count > 0) {
      const std::string options = "wqlmds:" + name + ";";
      MDS_SES_HDL* ses = nullptr;
      fb = spi::testing::NewFeedback();
      if (int32_t open = Mds_SesOpen(hdl, static_cast<uint16_t>(options.size()), options.data(),
                                     &ses, &fb, 0);
          open >= 2 || ses == nullptr) {
        Fault("session open: " + Answer(open, fb));
      } else {
        const auto* cts = static_cast<const MDS_LST_CTS*>(sets->entries);
        for (uint32_t i = 0; i < sets->count; ++i) TableSet(ses, name, cts[i]);
        fb = spi::testing::NewFeedback();
        if (int32_t close = Mds_SesClose(ses, &fb, 0); close >= 2) {
          where_ = name + ": ";
          Fault("session close: " + Answer(close, fb));
        }
      }
    }
    std::free(sets);
  }

  void TableSet(MDS_SES_HDL* ses, const std::string& container, const MDS_LST_CTS& cts) {
    where_ = container + " " + std::string(cts.schema, cts.schemaLength) + "." +
             std::string(cts.table, cts.tableLength) + ": ";
    MDS_EXT_TBLREF ref{};
    ref.dsCode = static_cast<uint8_t>(cts.dsWord >> 8);
    ref.version = cts.version;
    ref.schemaLen = static_cast<uint8_t>(cts.schemaLength);
    std::memcpy(ref.schema, cts.schema, cts.schemaLength);
    ref.tableLen = static_cast<uint8_t>(cts.tableLength);
    std::memcpy(ref.table, cts.table, cts.tableLength);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_STBL_STMT* stmt = nullptr;
    if (int32_t rc = Mds_StmAcquire(ses, &ref, cts.dsWord & 0xFF, &stmt, &fb, 0);
        rc >= 2 || stmt == nullptr) {
      Fault("statement acquire: " + Answer(rc, fb));
      return;
    }
    ++out_->tables;
    Check(ses, stmt);
    fb = spi::testing::NewFeedback();
    if (int32_t rc = stmt->release(stmt, &fb, 0); rc >= 2) {
      Fault("statement release: " + Answer(rc, fb));
    }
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
    segments_.clear();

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
      Lobs(ses, dsc, rec, row);
    });

    if (work != nullptr) {
      for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
        const MDS_KEY_ENTRY& e = work->entries[k];
        if (e.part == nullptr || e.image == nullptr) continue;
        Entries(k, e.part, expected[k], rows, undecodable);
      }
    }
    Orphans(dsc->lobPart);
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
  void Lobs(MDS_SES_HDL* ses, SES_STBL_DSC* dsc, SES_ROWREC* rec, const std::string& row) {
    for (uint16_t i = 0; i < rec->lobCount; ++i) {
      const SES_LOBITEM& item = rec->lobs[i];
      if (item.nullByte != nullptr && (*item.nullByte & item.nullMask) != 0) continue;
      const std::string value = row + " LOB " + std::to_string(i);
      mds::data::LobReference ref{};
      if (!mds::data::DecodeLobReference(
              std::span<const uint8_t, mds::data::kLobReferenceBytes>(
                  item.stored, mds::data::kLobReferenceBytes),
              &ref)) {
        Fault(value + ": reference does not decode");
        continue;
      }
      ++out_->lobRefs;
      if (dsc->lobPart == nullptr) {
        Fault(value + ": the table set has no LOB file");
        continue;
      }
      Resolve(ses, dsc->lobPart, ref, value);
    }
  }

  void Resolve(MDS_SES_HDL* ses, DIR_CTSDEF* part, const mds::data::LobReference& ref,
               const std::string& value) {
    mds::data::SessionSegments segments(ses->session, part, mds::data::PartDeflates(part));
    uint64_t length = 0;
    for (uint16_t d = 0; d < ref.directoryCount; ++d) {
      const uint32_t dirId = ref.directoryIds[d];
      if (!Claim(dirId, value)) continue;
      uint32_t dirLength = 0;
      if (!Read(segments, dirId, &dirLength, value + " directory")) continue;
      const int32_t ids = mds::data::DirectoryIdCount(buffer_, dirLength);
      if (ids < 0) {
        Fault(value + ": directory segment " + std::to_string(dirId) + " holds no id list");
        continue;
      }
      const Bytes directory(buffer_.begin(), buffer_.begin() + 4 + 4 * ids);
      for (int32_t j = 0; j < ids; ++j) {
        const uint32_t dataId = spi::GetLE32(directory.data() + 4 + 4 * j);
        if (!Claim(dataId, value)) continue;
        uint32_t dataLength = 0;
        if (Read(segments, dataId, &dataLength, value + " data")) length += dataLength;
      }
    }
    if (length != ref.length) {
      Fault(value + ": segments hold " + std::to_string(length) + " bytes, the reference " +
            std::to_string(ref.length));
    }
  }

  bool Read(mds::data::SessionSegments& segments, uint32_t id, uint32_t* length,
            const std::string& what) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    const int32_t rc = segments.Get(id, buffer_, length, &fb);
    if (rc == 0) return true;
    if (rc == 1) {
      Fault(what + " segment " + std::to_string(id) + " missing");
    } else {
      Fault(what + " segment " + std::to_string(id) + ": " + Answer(rc, fb));
    }
    return false;
  }

  // False when another value (or this one) referenced `id` already.
  bool Claim(uint32_t id, const std::string& value) {
    auto [it, fresh] = segments_.emplace(id, Segment{value});
    if (!fresh) {
      Fault("segment " + std::to_string(id) + " referenced twice: by " + it->second.owner +
            " and by " + value);
    }
    return fresh;
  }

  void Orphans(DIR_CTSDEF* part) {
    if (part == nullptr) return;
    Scan(&part->file, "LOB file", 0, [&](auto key, auto) {
      ++out_->lobSegments;
      uint32_t id = 0;
      std::memcpy(&id, key.data(), std::min(sizeof id, key.size()));
      if (segments_.count(id) == 0) ++out_->orphanSegments;
    });
  }

  StoreCheck* out_;
  std::string where_;
  std::map<uint32_t, Segment> segments_;  // of the table set being checked
  Bytes buffer_ = Bytes(mds::data::kSegmentBytes);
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
  Checker(&check).Instance(hdl);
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
