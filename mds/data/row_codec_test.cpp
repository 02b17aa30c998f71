#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/data/row_lobs.h"
#include "mds/data/row_record.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/testing/fault_injection.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::rowtable::testing::DraftedTable;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::NewFeedback;
using ::testing::HasSubstr;

using Bytes = std::vector<uint8_t>;

// One column of every class but LOB: a run of two plain columns, a
// nullable fixed column, a varying column and a nullable varying one.
TableSketch Mixed() {
  return Table("S", "MIXED",
               {{"ID", "INTEGER"}, {"QTY", "SMALLINT"}, {"NOTE", "CHAR", 5, 0x1},
                {"NAME", "VARCHAR", 10}, {"TAG", "VARCHAR", 4, 0x1}});
}

// Where the stored record of Mixed() keeps each column: the null vector
// of 8 bytes, the slots without alignment, the varying bytes from 27 on.
constexpr uint16_t kId = 8, kQty = 12, kNote = 14, kName = 19, kTag = 23, kFixed = 27;

struct RowValues {
  const char* name;
  int32_t id;
  int16_t qty;
  const char* note;  // null: NULL
  const char* nameText;
  const char* tag;   // null: NULL
};

class RowCodec : public ::testing::Test {
 protected:
  explicit RowCodec(const TableSketch& sketch = Mixed()) : table_(sketch) {}
  void TearDown() override { Free(); }

  const DIR_TBLDEF& def() const { return *table_.def; }
  const DIR_TBLCOL& col(int i) const { return *def().columns[i]; }

  SES_ROWREC* Make(bool deflated) {
    Free();
    image_.assign(def().fields.extRowLen, 0);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(NewRowRecord(def(), image_.data(), deflated, &rec_, &fb), 0) << fb.MdsTxt;
    return rec_;
  }
  void Free() {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(FreeRowRecord(rec_, &fb), 0) << fb.MdsTxt;
    rec_ = nullptr;
  }

  void SetNull(int i, bool null) {
    uint8_t& byte = image_[col(i).nullByte];
    byte = null ? (byte | col(i).nullBit) : (byte & ~col(i).nullBit);
  }
  void SetFixed(int i, const void* bytes, std::size_t n) {
    std::memcpy(image_.data() + col(i).extOffset, bytes, n);
  }
  void SetVarying(int i, std::string_view text) {
    const auto n = static_cast<uint16_t>(text.size());
    std::memcpy(image_.data() + col(i).extOffset, &n, 2);
    std::memcpy(image_.data() + col(i).extOffset + 2, text.data(), text.size());
  }
  void Fill(const RowValues& v) {
    std::fill(image_.begin(), image_.end(), 0);
    SetFixed(0, &v.id, 4);
    SetFixed(1, &v.qty, 2);
    SetNull(2, v.note == nullptr);
    if (v.note) SetFixed(2, v.note, 5);
    SetVarying(3, v.nameText);
    SetNull(4, v.tag == nullptr);
    if (v.tag) SetVarying(4, v.tag);
  }
  // The stored record of `v`, byte by byte.
  static Bytes Expected(const RowValues& v) {
    Bytes r(kFixed, 0);
    if (v.note == nullptr) r[0] |= 0x20;
    if (v.tag == nullptr) r[0] |= 0x08;
    std::memcpy(&r[kId], &v.id, 4);
    std::memcpy(&r[kQty], &v.qty, 2);
    if (v.note) std::memcpy(&r[kNote], v.note, 5);
    auto putVarying = [&](uint16_t slot, const char* text) {
      const auto n = static_cast<uint32_t>(std::strlen(text));
      spi::PutLE32(&r[slot], static_cast<uint32_t>(r.size()) << 16 | n);
      r.insert(r.end(), text, text + n);
    };
    putVarying(kName, v.nameText);
    if (v.tag) putVarying(kTag, v.tag);
    return r;
  }
  // The record the encoder stored, inflated by zlib itself when deflated.
  Bytes Stored() const {
    if ((rec_->flags & SES_ROW_DEFLATED) == 0) {
      return Bytes(rec_->record, rec_->record + rec_->storedLength);
    }
    Bytes out(rec_->recordSize);
    uLongf n = out.size();
    EXPECT_EQ(uncompress(out.data(), &n, rec_->packed, rec_->storedLength), Z_OK);
    out.resize(n);
    return out;
  }
  Bytes StoredBytes() const {
    const uint8_t* from = (rec_->flags & SES_ROW_DEFLATED) ? rec_->packed : rec_->record;
    return Bytes(from, from + rec_->storedLength);
  }

  DraftedTable table_;
  Bytes image_;
  SES_ROWREC* rec_ = nullptr;
};

TEST_F(RowCodec, TheDefinitionLaysOutTheRecordAsTheTestReadsIt) {
  ASSERT_EQ(def().fields.nullVecLen, 8);
  const uint16_t slots[] = {kId, kQty, kNote, kName, kTag};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(col(i).intOffset, slots[i]) << i;
  EXPECT_EQ(def().fields.intFixLen, kFixed);
  EXPECT_EQ(col(2).nullBit, 0x20);
  EXPECT_EQ(col(4).nullBit, 0x08);
  SES_ROWREC* r = Make(false);
  // The two plain columns move as one piece.
  ASSERT_EQ(r->xferCount, 4);
  EXPECT_EQ(r->xfer[0].length, 6);
  EXPECT_EQ(r->xfer[1].kind, SES_XFER_FIXED | SES_XFER_NULLABLE);
  EXPECT_EQ(r->xfer[2].kind, SES_XFER_VARYING);
  EXPECT_EQ(r->xfer[3].kind, SES_XFER_VARYING | SES_XFER_NULLABLE);
}

const RowValues kRows[] = {
    {"every value", 7, -2, "abcde", "alpha", "tg"},
    {"nulls", -1, 300, nullptr, "b", nullptr},
    {"empty varying values", 0, 0, "     ", "", ""},
    {"longest varying values", 0x7FFFFFFF, -32768, "zzzzz", "0123456789", "wxyz"},
};

TEST_F(RowCodec, RowsRoundTripThroughTheStoredLayout) {
  for (const bool deflated : {false, true}) {
    for (const RowValues& v : kRows) {
      SCOPED_TRACE(std::string(v.name) + (deflated ? " deflated" : " plain"));
      Make(deflated);
      Fill(v);
      const Bytes original = image_;
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
      EXPECT_EQ(Stored(), Expected(v));
      EXPECT_EQ(rec_->recordLength, Expected(v).size());

      const Bytes stored = StoredBytes();
      std::fill(image_.begin(), image_.end(), 0xA5);
      ASSERT_EQ(ReadStoredRow(rec_, stored, &fb), 0) << fb.MdsTxt;
      EXPECT_EQ(image_, original);

      // Read where it lies: the record buffer plays no part.
      std::fill(image_.begin(), image_.end(), 0xA5);
      std::memset(rec_->record, 0xEE, rec_->recordSize);
      ASSERT_EQ(ReadStoredRowInPlace(rec_, stored, &fb), 0) << fb.MdsTxt;
      EXPECT_EQ(image_, original);
      EXPECT_EQ(rec_->storedLength, stored.size());
    }
  }
}

// The streams serve row after row: a row read between two others does not
// leave anything behind in them.
TEST_F(RowCodec, StreamsAreResetBetweenRows) {
  Make(true);
  std::vector<Bytes> stored;
  for (const RowValues& v : kRows) {
    Fill(v);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
    stored.push_back(StoredBytes());
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(ReadStoredRow(rec_, stored[i], &fb), 0) << fb.MdsTxt;
      Bytes expected = image_;
      Fill(kRows[i]);
      EXPECT_EQ(expected, image_) << kRows[i].name;
    }
  }
}

// One row record serves row after row: a null value's slot is zeros again
// where the row before had a value, so nothing of one row is stored with
// the next.
TEST_F(RowCodec, ARowKeepsNothingOfTheRowEncodedBeforeIt) {
  const RowValues* order[] = {&kRows[0], &kRows[1], &kRows[3], &kRows[2], &kRows[1]};
  for (const bool deflated : {false, true}) {
    Make(deflated);
    for (const RowValues* v : order) {
      SCOPED_TRACE(std::string(v->name) + (deflated ? " deflated" : " plain"));
      Fill(*v);
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
      EXPECT_EQ(Stored(), Expected(*v));
    }
  }
}

// Rows are encoded and read with what the row record set up: with every
// allocation of the store failing, rows still pass both ways.
TEST_F(RowCodec, RowsAllocateNothing) {
  for (const bool deflated : {false, true}) {
    Make(deflated);
    mds::testing::FaultGuard noMemory(mds::storage::Fault::kAlloc, 1, /*sticky=*/true);
    for (const RowValues& v : kRows) {
      SCOPED_TRACE(v.name);
      Fill(v);
      const Bytes original = image_;
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
      ASSERT_EQ(ReadStoredRow(rec_, StoredBytes(), &fb), 0) << fb.MdsTxt;
      EXPECT_EQ(image_, original);
    }
    EXPECT_EQ(noMemory.fired(), 0u);
  }
}

TEST_F(RowCodec, AVaryingValueLongerThanItsColumnIsRefused) {
  Make(false);
  Fill(kRows[0]);
  SetVarying(3, "0123456789X");  // 11 bytes in a column of 10
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(EncodeRow(rec_, &fb, 0), MDS_RET_SESVARYLEN);
  EXPECT_THAT(fb.MdsTxt, HasSubstr("Aro=2 sl=11 ml=10"));
}

// Stray null bits of non-nullable columns are stored as given and do not
// make their column null when read.
TEST_F(RowCodec, StrayNullBitsAreKeptAndIgnored) {
  Make(false);
  Fill(kRows[0]);
  image_[0] |= 0x80 | 0x10 | 0x01;  // ID, NAME and a bit no column owns
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0);
  EXPECT_EQ(rec_->record[0], 0x80 | 0x10 | 0x01);
  const Bytes original = image_;
  ASSERT_EQ(ReadStoredRow(rec_, StoredBytes(), &fb), 0) << fb.MdsTxt;
  EXPECT_EQ(image_, original);
}

// A stored record is outside input: every damage is answered with a code,
// nothing read past the record and nothing written past the image.
TEST_F(RowCodec, DamagedRecordsAreAnsweredWithCodes) {
  struct Damage {
    const char* name;
    void (*apply)(Bytes& record);
    int32_t code;
    const char* detail;
  };
  const Damage cases[] = {
      {"shorter than the fixed part", [](Bytes& r) { r.resize(kFixed - 1); }, MDS_RET_SESVARYLEN,
       "Len=26 Fix=27"},
      {"empty", [](Bytes& r) { r.clear(); }, MDS_RET_SESVARYLEN, "Len=0"},
      {"varying bytes cut off", [](Bytes& r) { r.resize(r.size() - 1); }, MDS_RET_SESVARYLEN,
       "Aro=3"},
      {"descriptor past the end",
       [](Bytes& r) { spi::PutLE32(&r[kName], 0xFFF00005); }, MDS_RET_SESVARYLEN, "Aro=2 off=65520"},
      {"descriptor into the fixed part",
       [](Bytes& r) { spi::PutLE32(&r[kName], 2u << 16 | 5); }, MDS_RET_SESVARYLEN, "Aro=2 off=2"},
      {"descriptor on the fixed part's last byte",
       [](Bytes& r) { spi::PutLE32(&r[kName], uint32_t{kFixed - 1} << 16 | 5); },
       MDS_RET_SESVARYLEN, "Aro=2 off=26"},
      {"length above the column's maximum",
       [](Bytes& r) { spi::PutLE32(&r[kName], uint32_t{kFixed} << 16 | 11); }, MDS_RET_SESVARYLEN,
       "Aro=2 sl=11 ml=10"},
      {"longer than any record", [](Bytes& r) { r.resize(70000, 0); }, MDS_RET_SESVARYLEN, "Len="},
  };
  Make(false);
  Fill(kRows[0]);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0);
  const Bytes good = StoredBytes();
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    Bytes bad = good;
    d.apply(bad);
    fb = NewFeedback();
    EXPECT_EQ(ReadStoredRow(rec_, bad, &fb), d.code);
    EXPECT_THAT(fb.MdsTxt, HasSubstr(d.detail));
    // Read where it lies, nothing is read past the record either.
    fb = NewFeedback();
    EXPECT_EQ(ReadStoredRowInPlace(rec_, bad, &fb), d.code);
    EXPECT_THAT(fb.MdsTxt, HasSubstr(d.detail));
  }
}

TEST_F(RowCodec, DamagedStreamsAreAnsweredWithCodes) {
  Make(true);
  Fill(kRows[0]);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0);
  const Bytes good = StoredBytes();
  struct Damage {
    const char* name;
    Bytes bytes;
  };
  Bytes flipped = good;
  flipped[good.size() / 2] ^= 0x5A;
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes plainRecord(kFixed, 0);
  // A stream that inflates to more than the longest record.
  Bytes big(def().fields.intRowLen + 1, 'x');
  Bytes tooLong(compressBound(big.size()));
  uLongf n = tooLong.size();
  ASSERT_EQ(compress(tooLong.data(), &n, big.data(), big.size()), Z_OK);
  tooLong.resize(n);
  const Damage cases[] = {
      {"cut short", Bytes(good.begin(), good.end() - 3)},
      {"a flipped byte", flipped},
      {"bytes after the stream", trailing},
      {"not a stream", plainRecord},
      {"nothing", {}},
      {"more than the longest record", tooLong},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    for (const auto read : {&ReadStoredRow, &ReadStoredRowInPlace}) {
      fb = NewFeedback();
      const int32_t rc = read(rec_, d.bytes, &fb);
      EXPECT_GE(rc, 2);
      EXPECT_TRUE(rc == MDS_RET_SESZLIBIERR || rc == MDS_RET_SESVARYLEN) << rc;
    }
  }
  // The stream still serves the next good row.
  fb = NewFeedback();
  EXPECT_EQ(ReadStoredRow(rec_, good, &fb), 0) << fb.MdsTxt;
}

// A definition whose slots would leave the record is refused when the row
// record is built, so no row can write past it.
TEST_F(RowCodec, ADefinitionWhoseSlotsLeaveTheRecordIsRefused) {
  DraftedTable damaged(Mixed());
  damaged.def->columns[3]->intOffset = static_cast<uint16_t>(damaged.def->fields.intFixLen - 2);
  Bytes image(damaged.def->fields.extRowLen);
  SES_ROWREC* r = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(NewRowRecord(*damaged.def, image.data(), false, &r, &fb), MDS_RET_IVL_REF);
  EXPECT_EQ(r, nullptr);
}

// A secured table's record begins with 8 zero bytes before the null vector.
TEST_F(RowCodec, ASecuredRecordHasItsPrefix) {
  DIR_TBLDEF_FIELDS& f = table_.def->fields;
  f.flags |= MDS_TBLFLG_SECURED;
  f.prefixLength = static_cast<uint8_t>(f.prefixLength + 8);
  f.intFixLen = static_cast<uint16_t>(f.intFixLen + 8);
  f.intRowLen = static_cast<uint16_t>(f.intRowLen + 8);
  for (int i = 0; i < 5; ++i) table_.def->columns[i]->intOffset += 8;
  Make(false);
  Fill(kRows[1]);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
  Bytes expected = Expected(kRows[1]);
  // The varying offsets count from the record's start, so they grow too.
  spi::PutLE32(&expected[kName], spi::GetLE32(&expected[kName]) + (8u << 16));
  expected.insert(expected.begin(), 8, 0);
  EXPECT_EQ(Stored(), expected);
  const Bytes original = image_;
  ASSERT_EQ(ReadStoredRow(rec_, StoredBytes(), &fb), 0) << fb.MdsTxt;
  EXPECT_EQ(image_, original);

  // A record read with bytes in its prefix leaves none in the next row.
  Bytes foreign = expected;
  std::fill(foreign.begin(), foreign.begin() + 8, 0xEE);
  ASSERT_EQ(ReadStoredRow(rec_, foreign, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
  EXPECT_EQ(Stored(), expected);
}

// A varying column longer than the longest value the codec moves without a
// call, and a long fixed column: values of every length up to the column's
// are stored and read back byte for byte.
class RowCodecLengths : public RowCodec {
 protected:
  RowCodecLengths()
      : RowCodec(Table("S", "LENGTHS",
                       {{"ID", "INTEGER"}, {"TEXT", "VARCHAR", 100}, {"CODE", "CHAR", 70}})) {}
};

TEST_F(RowCodecLengths, ValuesOfEveryLengthKeepTheirBytes) {
  const uint16_t fixed = def().fields.intFixLen;
  for (const bool deflated : {false, true}) {
    Make(deflated);
    for (uint16_t n = 0; n <= 100; ++n) {
      SCOPED_TRACE(std::to_string(n) + (deflated ? " deflated" : " plain"));
      std::fill(image_.begin(), image_.end(), 0);
      std::string text(n, '\0');
      for (uint16_t k = 0; k < n; ++k) text[k] = static_cast<char>('a' + (k * 7 + n) % 26);
      uint8_t code[70];
      for (int k = 0; k < 70; ++k) code[k] = static_cast<uint8_t>(n + 3 * k);
      const int32_t id = n;
      SetFixed(0, &id, 4);
      SetVarying(1, text);
      SetFixed(2, code, sizeof code);

      Bytes expected(fixed, 0);
      std::memcpy(expected.data(), image_.data(), def().fields.nullVecLen);
      std::memcpy(&expected[col(0).intOffset], &id, 4);
      spi::PutLE32(&expected[col(1).intOffset], uint32_t{fixed} << 16 | n);
      std::memcpy(&expected[col(2).intOffset], code, sizeof code);
      expected.insert(expected.end(), text.begin(), text.end());

      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(EncodeRow(rec_, &fb, 0), 0) << fb.MdsTxt;
      EXPECT_EQ(Stored(), expected);
      const Bytes original = image_;
      std::fill(image_.begin(), image_.end(), 0xA5);
      ASSERT_EQ(ReadStoredRow(rec_, StoredBytes(), &fb), 0) << fb.MdsTxt;
      EXPECT_EQ(image_, original);
    }
  }
}

}  // namespace
}  // namespace mds::data
