#include "nds/testing/store_tables.h"

#include <cstring>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/session_open.h"
#include "nds/testing/row_values.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

constexpr uint8_t kDsVersion = 1;

template <typename Fn>
Fn SesSlot(MDS_SES_HDL* ses, int position) {
  return reinterpret_cast<Fn>(MdsSesSlot(*ses, position));
}

template <typename Byte, std::size_t N>
uint8_t PutName(Byte (&to)[N], const std::string& name) {
  std::memcpy(to, name.data(), name.size());
  return static_cast<uint8_t>(name.size());
}

}  // namespace

StoreTables::~StoreTables() { Close(); }

MDS_EXT_TBLREF StoreTables::Reference(std::size_t table) const {
  return mds::testing::TableRef(layout_.tables[table]);
}

std::string StoreTables::Declare(const mds::testing::TableSketch& table) {
  auto input = mds::testing::MakeCreateInput(table);
  MDS_INP_CTS cts{};
  cts.container.nameLength = PutName(cts.container.name, layout_.container);
  cts.table = mds::testing::TableRef(table);
  cts.dsVersion = kDsVersion;
  cts.charsetLength = 5;
  std::memcpy(cts.charset, "UTF-8", 5);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (int32_t rc = AdmCreTbl(hdl_, input.get(), &fb, 0); rc >= 2) return Failed("table", rc, fb);
  if (int32_t rc = AdmAddCTS(hdl_, &cts, &fb, 0); rc >= 2) return Failed("table set", rc, fb);
  return "";
}

std::string StoreTables::Create(const std::string& location, StoreLayout layout) {
  layout_ = std::move(layout);
  const std::string uri = mds::instance::testing::CreateUri("prv", location, "opt=dsk;");
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (int32_t rc = mds::instance::testing::Start(uri, &hdl_, &fb); rc >= 2) {
    hdl_ = nullptr;
    return Failed("instance create", rc, fb);
  }
  MDS_INP_CTN ctn{};
  ctn.name.nameLength = PutName(ctn.name.name, layout_.container);
  ctn.locationLength = static_cast<uint16_t>(location.size());
  std::memcpy(ctn.location, location.data(), location.size());
  if (int32_t rc = AdmCreCtn(hdl_, &ctn, &fb, 0); rc >= 2) return Failed("container", rc, fb);
  for (const auto* tables : {&layout_.tables, &layout_.declared}) {
    for (const mds::testing::TableSketch& table : *tables) {
      if (std::string error = Declare(table); !error.empty()) return error;
    }
  }
  const std::string options = "wqlmds:" + layout_.container + ";";
  if (int32_t rc = Mds_SesOpen(hdl_, static_cast<uint16_t>(options.size()), options.data(), &ses_,
                               &fb, 0);
      rc >= 2) {
    ses_ = nullptr;
    return Failed("session open", rc, fb);
  }
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_STATEMENT);
  for (std::size_t table = 0; table < layout_.tables.size(); ++table) {
    const MDS_EXT_TBLREF ref = Reference(table);
    MDS_STBL_STMT* stmt = nullptr;
    if (int32_t rc = acquire(ses_, &ref, kDsVersion, &stmt, &fb, 0); rc >= 2) {
      return Failed("statement acquire", rc, fb);
    }
    stmts_.push_back(stmt);
  }
  return "";
}

std::string StoreTables::Close() {
  std::string error;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  for (MDS_STBL_QUERY* q : queries_) q->release(q, &fb, MDS_QRY_RELEASE_FORCED);
  queries_.clear();
  for (MDS_STBL_STMT* stmt : stmts_) {
    if (int32_t rc = stmt->release(stmt, &fb, 0); rc >= 2) error = Failed("release", rc, fb);
  }
  stmts_.clear();
  if (ses_ != nullptr) {
    if (int32_t rc = SesSlot<PFN_MdsSesClose>(ses_, MDS_SES_SLOT_CLOSE)(ses_, &fb, 0);
        rc >= 2 && error.empty()) {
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

MDS_STBL_QUERY* StoreTables::Query(std::size_t table) {
  const MDS_EXT_TBLREF ref = Reference(table);
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_QUERY);
  MDS_STBL_QUERY* q = nullptr;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (acquire(ses_, &ref, kDsVersion, &q, &fb, 0) >= 2) return nullptr;
  queries_.push_back(q);
  return q;
}

void StoreTables::ReadEach(std::size_t table, std::string* error,
                           const std::function<void(MDS_STBL_QUERY& q)>& row) {
  MDS_STBL_QUERY* q = Query(table);
  if (q == nullptr) {
    *error = "query acquire failed";
    return;
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  int32_t rc = q->open(q, &fb);
  if (rc >= 2) *error = Failed("query open", rc, fb);
  while (rc < 2 && error->empty()) {
    fb = spi::testing::NewFeedback();
    rc = q->fetch(q, &fb);
    if (rc != 0) {
      if (rc >= 2 || fb.WCode != 2) *error = Failed("fetch", rc, fb);
      break;
    }
    row(*q);
  }
  fb = spi::testing::NewFeedback();
  q->close(q, &fb);
}

}  // namespace nds::testing
