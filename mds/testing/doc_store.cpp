#include "mds/testing/doc_store.h"

#include <cstring>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/instance/instance_testing.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/session_open.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"

namespace mds::testing {
namespace {

constexpr char kContainer[] = "DOCS";
constexpr uint8_t kDsVersion = 1;
constexpr int kId = 0, kName = 1, kDoc = 2;

TableSketch Docs() {
  TableSketch sketch = Table("S", "DOCS",
                         {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 40}, {"DOC", "BLOB", 0, 0x1}});
  sketch.key = KeySketch{"PK_DOCS", {1}};
  sketch.indexes = {IndexSketch{"IX_NAME", {2}}};
  return sketch;
}

std::string Failed(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  return std::string(step) + ": rc " + std::to_string(rc) + " " + fb.MdsTxt + " " + fb.IntTxt;
}

template <typename Fn>
Fn SesSlot(MDS_SES_HDL* ses, int position) {
  return reinterpret_cast<Fn>(MdsSesSlot(*ses, position));
}

MDS_RRS_COL& Col(MDS_STBL_ROWHDL& head, int i) { return head.columns[i]; }

bool IsNull(const MDS_RRS_COL& col) {
  return col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0;
}

}  // namespace

std::vector<uint8_t> DocLob(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

std::string DocStore::Create(const std::string& location, const CheckOpen& how,
                             const std::string& folder) {
  const std::string uri =
      mds::instance::testing::CreateUri(how.mode, location, "opt=dsk;" + std::string(how.extra));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  if (int32_t rc = mds::instance::testing::Start(uri, &hdl, &fb); rc >= 2) {
    return Failed("instance create", rc, fb);
  }
  std::string error;
  MDS_INP_CTN ctn{};
  ctn.name.nameLength = sizeof kContainer - 1;
  std::memcpy(ctn.name.name, kContainer, sizeof kContainer - 1);
  const std::string& files = folder.empty() ? location : folder;
  ctn.locationLength = static_cast<uint16_t>(files.size());
  std::memcpy(ctn.location, files.data(), files.size());
  auto input = MakeCreateInput(Docs());
  MDS_INP_CTS cts{};
  cts.container.nameLength = sizeof kContainer - 1;
  std::memcpy(cts.container.name, kContainer, sizeof kContainer - 1);
  FillTableRef(&cts.table, 0x01, "S", "DOCS", 1);
  cts.dsVersion = kDsVersion;
  cts.charsetLength = 5;
  std::memcpy(cts.charset, "UTF-8", 5);
  if (int32_t rc = AdmCreCtn(hdl, &ctn, &fb, 0); rc >= 2) {
    error = Failed("container create", rc, fb);
  } else if (rc = AdmCreTbl(hdl, input.get(), &fb, 0); rc >= 2) {
    error = Failed("table create", rc, fb);
  } else if (rc = AdmAddCTS(hdl, &cts, &fb, 0); rc >= 2) {
    error = Failed("table-set create", rc, fb);
  }
  fb = spi::testing::NewFeedback();
  if (int32_t rc = mds::instance::testing::Terminate(hdl, &fb); rc >= 2 && error.empty()) {
    error = Failed("instance end", rc, fb);
  }
  return error;
}

DocStore::~DocStore() { Close(); }

std::string DocStore::Open(const std::string& location, const CheckOpen& how) {
  const std::string uri = mds::instance::testing::OpenUri(how.mode, location, how.extra);
  fb_ = spi::testing::NewFeedback();
  if (int32_t rc = mds::instance::testing::Start(uri, &hdl_, &fb_); rc >= 2) {
    hdl_ = nullptr;
    return Failed("instance open", rc, fb_);
  }
  const std::string options = std::string("wqlmds:") + kContainer + ";";
  // Through the handle's slot, as a caller that links only MDS_Initialize
  // reaches it.
  const auto sesOpen = reinterpret_cast<PFN_Mds_SesOpen>(hdl_->slots[MDS_CTL_SLOT_SESOPEN]);
  if (int32_t rc = sesOpen(hdl_, static_cast<uint16_t>(options.size()), options.data(), &ses_,
                           &fb_, 0);
      rc >= 2) {
    ses_ = nullptr;
    return Failed("session open", rc, fb_);
  }
  return AcquireStatement();
}

std::string DocStore::AcquireStatement() {
  const MDS_EXT_TBLREF ref = TableRef(Docs());
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_STATEMENT);
  fb_ = spi::testing::NewFeedback();
  if (int32_t rc = acquire(ses_, &ref, kDsVersion, &stmt_, &fb_, 0); rc >= 2) {
    stmt_ = nullptr;
    return Failed("statement acquire", rc, fb_);
  }
  return "";
}

std::string DocStore::ReleaseStatement() {
  if (stmt_ == nullptr) return "";
  fb_ = spi::testing::NewFeedback();
  const int32_t rc = stmt_->release(stmt_, &fb_, 0);
  stmt_ = nullptr;
  return rc >= 2 ? Failed("release", rc, fb_) : "";
}

const char* DocStore::ContainerName() { return kContainer; }
MDS_EXT_TBLREF DocStore::TableReference() { return TableRef(Docs()); }

std::string DocStore::Close() {
  std::string error;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (stmt_ != nullptr) {
    if (int32_t rc = stmt_->release(stmt_, &fb, 0); rc >= 2) error = Failed("release", rc, fb);
    stmt_ = nullptr;
  }
  if (ses_ != nullptr) {
    auto close = SesSlot<PFN_MdsSesClose>(ses_, MDS_SES_SLOT_CLOSE);
    if (int32_t rc = close(ses_, &fb, 0); rc >= 2 && error.empty()) {
      error = Failed("session close", rc, fb);
    }
    ses_ = nullptr;
  }
  if (hdl_ != nullptr) {
    if (int32_t rc = mds::instance::testing::Terminate(hdl_, &fb); rc >= 2 && error.empty()) {
      error = Failed("instance end", rc, fb);
    }
    hdl_ = nullptr;
  }
  return error;
}

int32_t DocStore::Begin() {
  fb_ = spi::testing::NewFeedback();
  return SesSlot<PFN_MdsSesTxn>(ses_, MDS_SES_SLOT_BEGIN)(ses_, &fb_, 0);
}
int32_t DocStore::Commit() {
  fb_ = spi::testing::NewFeedback();
  return SesSlot<PFN_MdsSesTxn>(ses_, MDS_SES_SLOT_COMMIT)(ses_, &fb_, 0);
}
int32_t DocStore::Abort() {
  fb_ = spi::testing::NewFeedback();
  return SesSlot<PFN_MdsSesTxn>(ses_, MDS_SES_SLOT_ABORT)(ses_, &fb_, 0);
}

// The row buffer for `row`, its LOB written into the column's second list.
int32_t DocStore::SetRow(const DocRow& row) {
  MDS_STBL_ROWHDL& head = stmt_->head;
  std::memset(head.rowBuffer, 0, head.table->rowLen);
  std::memcpy(Col(head, kId).value, &row.id, sizeof row.id);
  const auto n = static_cast<uint16_t>(row.name.size());
  std::memcpy(Col(head, kName).value, &n, 2);
  std::memcpy(Col(head, kName).value + 2, row.name.data(), n);
  MDS_RRS_COL& doc = Col(head, kDoc);
  fb_ = spi::testing::NewFeedback();
  if (row.lobNull) {
    *doc.nullByte |= doc.mapBit;
    return 0;
  }
  MDS_STBL_LOBL* second = doc.pLobUpd;
  if (int32_t rc = second->control(second, MDS_LOB_RESET, &fb_, 0); rc >= 2) return rc;
  const std::vector<uint8_t> bytes = DocLob(row.lobLength, row.lobSeed);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(second->exchangeCapacity, bytes.size() - at);
    std::memcpy(second->exchange, bytes.data() + at, piece);
    second->exchangeLength = static_cast<uint16_t>(piece);
    if (int32_t rc = second->write(second, &fb_, 0); rc >= 2) return rc;
    at += piece;
  }
  if (int32_t rc = second->control(second, MDS_LOB_FINISH, &fb_, 0); rc >= 2) return rc;
  mds::rowtable::PutLobSlot(doc.value, second->token);
  return 0;
}

int32_t DocStore::Insert(const DocRow& row) {
  if (int32_t rc = SetRow(row)) return rc;
  return stmt_->insert(stmt_, &fb_);
}

int32_t DocStore::InsertStaged() { return stmt_->insert(stmt_, &fb_); }

int32_t DocStore::SettleLob() {
  MDS_STBL_LOBL* second = Col(stmt_->head, kDoc).pLobUpd;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (second->control(second, MDS_LOB_RESET, &fb, 0) != MDS_RET_SESLOBSTATE) return 0;
  fb = spi::testing::NewFeedback();
  return second->control(second, MDS_LOB_PURGE, &fb, 0);
}

int32_t DocStore::Update(const DocRow& row) {
  if (int32_t rc = SetRow(row)) return rc;
  return stmt_->update(stmt_, &fb_);
}

int32_t DocStore::Delete(int32_t id) {
  DocRow row;
  row.id = id;
  if (int32_t rc = SetRow(row)) return rc;
  return stmt_->remove(stmt_, &fb_);
}

std::map<int32_t, StoredDoc> DocStore::ReadAll(std::string* error) {
  std::map<int32_t, StoredDoc> rows;
  const MDS_EXT_TBLREF ref = TableRef(Docs());
  MDS_STBL_QUERY* q = nullptr;
  fb_ = spi::testing::NewFeedback();
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_QUERY);
  if (int32_t rc = acquire(ses_, &ref, kDsVersion, &q, &fb_, 0); rc >= 2) {
    *error = Failed("query acquire", rc, fb_);
    return rows;
  }
  int32_t rc = q->open(q, &fb_);
  if (rc >= 2) *error = Failed("query open", rc, fb_);
  while (rc < 2) {
    fb_ = spi::testing::NewFeedback();
    rc = q->fetch(q, &fb_);
    if (rc != 0) {
      if (rc >= 2 || fb_.WCode != 2) *error = Failed("fetch", rc, fb_);
      break;
    }
    MDS_STBL_ROWHDL& head = q->head;
    int32_t id = 0;
    std::memcpy(&id, Col(head, kId).value, sizeof id);
    StoredDoc& doc = rows[id];
    uint16_t n = 0;
    std::memcpy(&n, Col(head, kName).value, 2);
    doc.name.assign(reinterpret_cast<const char*>(Col(head, kName).value + 2), n);
    const MDS_RRS_COL& lob = Col(head, kDoc);
    doc.lobNull = IsNull(lob);
    if (doc.lobNull) continue;
    // A LOB that does not read whole is kept as far as it read, and the
    // rows after it are read all the same: one damaged LOB does not pass
    // for every later row missing. The first failure is the answer.
    MDS_STBL_LOBL* first = lob.pLobRead;
    for (;;) {
      MDS_FEEDBACK lobFb = spi::testing::NewFeedback();
      const int32_t read = first->read(first, &lobFb, 0);
      if (read != 0) {
        if (read >= 2 && error->empty()) *error = Failed("LOB read", read, lobFb);
        break;
      }
      doc.lob.insert(doc.lob.end(), first->exchange, first->exchange + first->exchangeLength);
    }
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  q->close(q, &fb);
  q->release(q, &fb, 0);
  return rows;
}

std::string DocStore::Differs(const std::vector<DocRow>& expected) {
  std::string error;
  const std::map<int32_t, StoredDoc> rows = ReadAll(&error);
  if (!error.empty()) return error;
  if (rows.size() != expected.size()) {
    return std::to_string(rows.size()) + " rows read, " + std::to_string(expected.size()) +
           " expected";
  }
  for (const DocRow& row : expected) {
    const auto it = rows.find(row.id);
    if (it == rows.end()) return "row " + std::to_string(row.id) + " missing";
    const StoredDoc& doc = it->second;
    const bool same = doc.name == row.name && doc.lobNull == row.lobNull &&
                      (row.lobNull || doc.lob == DocLob(row.lobLength, row.lobSeed));
    if (!same) return "row " + std::to_string(row.id) + " read with other bytes";
  }
  return "";
}

}  // namespace mds::testing
