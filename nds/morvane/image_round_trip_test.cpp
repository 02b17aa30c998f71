// DECIMAL, MONEY, DATE, DATETIME and INTERVAL columns through the back
// end's descriptors and the stand-in client: row images written by the
// store's own conversion (Mds_ImgCvt) go in by an execute with the prepared
// descriptor, are checked with an independent SQLite read, come back by a
// fetch completed by EdsZqf_LobGet byte for byte, and read back through
// Mds_ImgCvt to the values written. Edge values of every type and a row of
// NULLs, in a table the client made with its own type names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "mds/convert/dec_testing.h"
#include "mds/convert/dtm_testing.h"
#include "mds/convert/img_cvt.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"
#include "nds/morvane/testing/morvane_fixture.h"
#include "nds/testing/exchange_row.h"

namespace nds::morvane::testing {
namespace {

using mds::convert::testing::Bytes;
using mds::convert::testing::CvtInstance;
using mds::convert::testing::DayTime;
using mds::convert::testing::HostTextImage;
using mds::convert::testing::Interval;
using mds::convert::testing::Time;
using mds::convert::testing::Timestamp;
using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr mrvc_fetch_request kNext{0, 1, 0};

// The columns as the store's registry settles them: DECIMAL(32,10),
// MONEY(16,2), DATE, DATETIME YEAR TO FRACTION(3), INTERVAL DAY(3) TO
// SECOND, INTERVAL YEAR(4) TO MONTH, DATETIME HOUR TO SECOND, YEAR TO DAY
// and SECOND TO FRACTION(5), and DECIMAL(16) (a floating decimal for the
// client), each with the length of its row form; the last one ends the row
// buffer.
const std::vector<ColumnSpec> kColumns = {
    {3, 1, 4},
    {32, 3, 22, kNull, 0, 32, 10},
    {33, 3, 15, kNull, 0, 16, 2},
    {64, 5, 4, kNull},
    {65, 5, 18, kNull, 0, 0x0D, 3},
    {89, 6, 14, kNull, 0, 0x4A, 0x30},
    {88, 6, 12, kNull, 0, 0x02, 0x40},
    {65, 5, 12, kNull, 0, 0x6A, 0},
    {65, 5, 13, kNull, 0, 0x04, 0},
    {65, 5, 13, kNull, 0, 0xAF, 5},
    {32, 3, 15, kNull, 0, 16, 0},
};
constexpr int kValueColumns = 10;
constexpr const char* kNames[kValueColumns] = {"d",   "m",  "dt", "ts", "dti",
                                               "ymi", "hs", "yd", "sf", "fd"};
// The host image each column is written from and read back into.
constexpr uint8_t kHostAdt[kValueColumns] = {221, 221, 223, 222, 226, 225, 222, 222, 222, 221};
constexpr uint8_t kReadAdt[kValueColumns] = {220, 220, 223, 222, 226, 225, 222, 222, 222, 220};

struct ImageRow {
  const char* label;
  Bytes host[kValueColumns];          // empty: NULL
  const char* stored[kValueColumns];  // the file's text
};

const ImageRow kRows[] = {
    {"largest magnitudes",
     {HostTextImage(32, 10, "+1234567890123456789012.1234567891"),
      HostTextImage(16, 2, "-12345678901234.56"), Timestamp(1, 1, 1),
      Timestamp(9999, 12, 31, 23, 59, 59, 999000000), DayTime(1, 999, 23, 59, 59),
      Interval(1, 9999, 11), Time(23, 59, 59), Timestamp(9999, 12, 31), Time(0, 0, 59, 999990000),
      HostTextImage(16, 0, "-9999999999999999")},
     {"1234567890123456789012.1234567891", "-12345678901234.56", "0001-01-01",
      "9999-12-31 23:59:59.999", "999 23:59:59", "9999-11", "23:59:59", "9999-12-31", "59.99999",
      "-9999999999999999"}},
    {"small and negative",
     {HostTextImage(32, 10, "-0.0000000001"), HostTextImage(16, 2, "+0.00"), Timestamp(2024, 2, 29),
      Timestamp(2024, 2, 29, 13, 45, 10, 123000000), DayTime(0, 5, 10, 11, 12), Interval(0, 0, 1),
      Time(13, 45, 10), Timestamp(2024, 2, 29), Time(0, 0, 7, 123450000),
      HostTextImage(16, 0, "+0")},
     {"-0.0000000001", "0", "2024-02-29", "2024-02-29 13:45:10.123", "-5 10:11:12", "-0-01",
      "13:45:10", "2024-02-29", "07.12345", "0"}},
    {"precision limits and zeros",
     {HostTextImage(32, 10, "+9999999999999999999999.9999999999"),
      HostTextImage(16, 2, "+99999999999999.99"), Timestamp(9999, 12, 31),
      Timestamp(1, 1, 1, 0, 0, 0, 0), DayTime(1, 0, 0, 0, 0), Interval(1, 0, 0), Time(0, 0, 0),
      Timestamp(1, 1, 1), Time(0, 0, 0), HostTextImage(16, 0, "+1234567890123456")},
     {"9999999999999999999999.9999999999", "99999999999999.99", "9999-12-31",
      "0001-01-01 00:00:00.000", "0 00:00:00", "0-00", "00:00:00", "0001-01-01", "00.00000",
      "1234567890123456"}},
    {"NULLs",
     {},
     {"<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>",
      "<null>"}},
};

MDS_IMG_CVTDESC HostToColumn(uint8_t adt, uint8_t* host, MDS_RRS_COL* col) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 2;
  req.InpValue = host;
  req.InpCat = MDS_CAT_HOST;
  req.InpAdt = adt;
  req.OModeId = 1;
  req.OutColumn = col;
  return req;
}

MDS_IMG_CVTDESC ColumnToHost(MDS_RRS_COL* col, uint8_t adt, uint8_t* host) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.InpColumn = col;
  req.OModeId = 2;
  req.OutValue = host;
  req.OutCat = MDS_CAT_HOST;
  req.OutAdt = adt;
  return req;
}

class ImageRoundTrip : public MorvaneTest {
 protected:
  void SetUp() override {
    MorvaneTest::SetUp();
    con_ = Connect();
    ASSERT_NE(con_, nullptr) << fb_.NdsTxt;
    ses_ = con_->pSes;
    // The client's own DDL: every digit and field is the table's to keep.
    ASSERT_EQ(Command(con_,
                      "create table x (id integer, d decimal(32,10), m money(16,2), dt date, "
                      "ts datetime year to fraction(3), dti interval day(3) to second, "
                      "ymi interval year(4) to month, hs datetime hour to second, "
                      "yd datetime year to day, sf datetime second to fraction(5), "
                      "fd decimal(16))"),
              0);
    ASSERT_EQ(Commit(con_), 0);
  }
  void TearDown() override {
    Disconnect(con_);
    MorvaneTest::TearDown();
  }
  void Current() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(EdsZqf_ConCurrent(ses_, &fb, 0), 0);
  }
  // The row's values from `r`'s host images through the store's conversion.
  void Fill(ExchangeRow& row, const ImageRow& r) {
    for (int i = 0; i < kValueColumns; ++i) {
      const std::size_t column = static_cast<std::size_t>(i + 1);
      if (r.host[i].empty()) {
        row.SetNull(column, true);
        continue;
      }
      Bytes host = r.host[i];
      host.resize(248);
      MDS_IMG_CVTDESC req = HostToColumn(kHostAdt[i], host.data(), &row.col(column));
      MDS_FEEDBACK fb = spi::PrivateFeedback();
      ASSERT_EQ(Mds_ImgCvt(inst_.hdl(), 4, &req, &fb, 0), 0) << i << " " << fb.MdsTxt;
    }
  }
  // The column's value read back through the store's conversion.
  Bytes ReadBack(ExchangeRow& row, int i) {
    Bytes host(248, 0);
    MDS_IMG_CVTDESC req =
        ColumnToHost(&row.col(static_cast<std::size_t>(i + 1)), kReadAdt[i], host.data());
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    EXPECT_EQ(Mds_ImgCvt(inst_.hdl(), 3, &req, &fb, 0), 0) << i << " " << fb.MdsTxt;
    return host;
  }
  std::string Stored(int id, const char* column) const {
    return scratch_.ReadOne("ldb.sqlite",
                            std::string("select coalesce(") + column +
                                ", '<null>') from x where id = " + std::to_string(id));
  }

  CvtInstance inst_;
  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

TEST_F(ImageRoundTrip, EachTypeGoesInAsItsTextAndComesBackAsTheStoresImage) {
  std::vector<std::unique_ptr<ExchangeRow>> written;
  int id = 0;
  for (const ImageRow& r : kRows) {
    SCOPED_TRACE(r.label);
    auto row = std::make_unique<ExchangeRow>(kColumns, true);
    row->table()->tarOper = MDS_RRS_OPER_INSERT;
    row->PutValue<int32_t>(0, ++id);
    Fill(*row, r);
    SES_PSM_DSC psm{};
    psm.Head.FMTID = SES_PSM_DSC_FMTID;
    psm.Head.pSes = ses_;
    psm.pRTbl = row->table();
    fb_ = PrivateFeedback();
    ASSERT_EQ(EdsZqf_SqldaBuild(ses_, &psm.Head, &fb_, kSqldaStatement), 0) << fb_.NdsWrn;
    Current();
    ASSERT_EQ(EdsZqf_LobPut(ses_, &psm.Head, &fb_, kSqldaStatement), 0) << fb_.NdsWrn;
    const MrvcImports& call = Imports();
    call.Prepare(MRVC_VERSION, "ins", "insert into x values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", 0,
                 0, -1, 0, 0);
    call.Execute(MRVC_VERSION, call.LocateName(MRVC_VERSION, "ins", MRVC_NAME_EXECUTE),
                 DescriptorsOf(&psm)->primary, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Sqlcode(), 0);
    call.CommitWork();
    FreeSqlda(DescriptorsOf(&psm)->primary);
    for (int i = 0; i < kValueColumns; ++i) EXPECT_EQ(Stored(id, kNames[i]), r.stored[i]) << i;
    written.push_back(std::move(row));
  }

  ExchangeRow out(kColumns, true);
  SES_QRY_DSC qry{};
  qry.Head.FMTID = SES_QRY_DSC_FMTID;
  qry.Head.pSes = ses_;
  qry.pRTbl = out.table();
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsZqf_SqldaBuild(ses_, &qry.Head, &fb_, kSqldaQueryOutput), 0);
  Current();
  const MrvcImports& call = Imports();
  call.Prepare(MRVC_VERSION, "sel",
               "select id, d, m, dt, ts, dti, ymi, hs, yd, sf, fd from x order by id", 0, 0, -1, 0,
               0);
  const int32_t cursor = call.LocateName(MRVC_VERSION, "cur", MRVC_NAME_DECLARE);
  call.DeclareCursor(MRVC_VERSION, cursor, "cur",
                     call.LocateName(MRVC_VERSION, "sel", MRVC_NAME_CURSOR_SOURCE), 0, 0);
  call.OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
  ASSERT_EQ(Sqlcode(), 0);
  for (std::size_t n = 0; n < written.size(); ++n) {
    SCOPED_TRACE(kRows[n].label);
    ExchangeRow& in = *written[n];
    out.Clear();
    call.Fetch(MRVC_VERSION, cursor, 0, DescriptorsOf(&qry)->output, 0, &kNext);
    ASSERT_EQ(Sqlcode(), 0);
    NDS_FEEDBACK op = PrivateFeedback();
    ASSERT_EQ(EdsZqf_LobGet(ses_, &qry, &op), 0) << op.NdsWrn;
    EXPECT_TRUE(out.GuardIntact());
    for (int i = 0; i < kValueColumns; ++i) {
      const std::size_t column = static_cast<std::size_t>(i + 1);
      ASSERT_EQ(out.IsNull(column), in.IsNull(column)) << i;
      if (in.IsNull(column)) continue;
      const std::size_t length = in.col(column).valLen;
      EXPECT_EQ(out.Bytes(column, length), in.Bytes(column, length)) << i;
      EXPECT_EQ(ReadBack(out, i), ReadBack(in, i)) << i;
      if (kReadAdt[i] == kHostAdt[i]) {
        const Bytes back = ReadBack(out, i);
        const Bytes& host = kRows[n].host[i];
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(host.size())), host) << i;
      }
    }
  }
  call.CloseCursor(MRVC_VERSION, cursor);
  FreeSqlda(DescriptorsOf(&qry)->output);
}

}  // namespace
}  // namespace nds::morvane::testing
