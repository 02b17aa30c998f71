// The Morvane back end's descriptors: the build's plans and type map, the
// per-row preparation, the completion of fetched rows and the locator
// callbacks, over rows built by hand and LOB lists in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"

namespace nds::morvane {
namespace {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

// Short names for the option bits used in the column lists below.
constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kSpecial = MDS_COLOPT_SPECIAL;

struct Descriptors {
  // A statement header and a query header over the same row table, so every build mode can be
  // tried on one row. Value-initialization leaves all five holders null.
  explicit Descriptors(MDS_RRS_TBL* table) {
    psm.Head.FMTID = SES_PSM_DSC_FMTID;
    psm.pRTbl = table;
    qry.Head.FMTID = SES_QRY_DSC_FMTID;
    qry.pRTbl = table;
  }
  ~Descriptors() {
    // FreeSqlda of a null holder does nothing, so modes that were never built are freed too.
    FreeSqlda(DescriptorsOf(&psm)->primary);
    FreeSqlda(DescriptorsOf(&psm)->alternate);
    FreeSqlda(DescriptorsOf(&qry)->output);
    FreeSqlda(DescriptorsOf(&qry)->params);
    FreeSqlda(DescriptorsOf(&qry)->update);
  }
  mrvc_sqlda* primary() { return DescriptorsOf(&psm)->primary; }
  mrvc_sqlda* output() { return DescriptorsOf(&qry)->output; }
  SES_PSM_DSC psm{};
  SES_QRY_DSC qry{};
};

int32_t Build(NDS_DSC_HEAD* dsc, NDS_FEEDBACK& fb, uint32_t mode) {
  // Each call gets a fresh feedback record, so RCode and NdsWrn come from this build alone. The
  // session argument is null because the build does not use it.
  fb = PrivateFeedback();
  return EdsZqf_SqldaBuild(nullptr, dsc, &fb, mode);
}

// The type map and its lengths: one column a case.
TEST(SqldaBuild, TypeMapGivesHostTypesAndLengths) {
  // Each case is one column, given as type, category, length, options, native type, decP and decS.
  // Examples: DECIMAL 10,2 gives 10*256+2 = 2562, and scale 0 or -1 both give 2815. DATETIME 0x6C
  // with fraction 3 gives 2413. Characters gain a terminator byte. INT8 is 12 whatever the column
  // length.
  const struct {
    ColumnSpec column;
    int16_t type;
    int32_t length;
  } cases[] = {
      {{32, 3, 17, 0, 0, 10, 2}, MRVC_HOST_DECIMAL, 2562},
      {{32, 3, 17, 0, 0, 10, 0}, MRVC_HOST_DECIMAL, 2815},
      {{34, 3, 17, 0, 0, 10, -1}, MRVC_HOST_DECIMAL, 2815},
      {{33, 3, 17, 0, 0, 10, 0}, MRVC_HOST_MONEY, 2560},
      {{65, 5, 11, 0, 0, (0 << 4) | 10, 0}, MRVC_HOST_DATETIME, 3594},
      {{65, 5, 11, 0, 0, (6 << 4) | 12, 3}, MRVC_HOST_DATETIME, 2413},
      {{65, 5, 11, 0, 0, (6 << 4) | 12, 0}, MRVC_HOST_DATETIME, ((12 - 6 + 2) << 8) | 0x6C},
      {{89, 6, 12, 0, 0, (4 << 4) | 10, 3 << 4}, MRVC_HOST_INTERVAL, 2378},
      {{112, 8, 10}, MRVC_HOST_CHAR, 11},
      {{122, 10, 20}, MRVC_HOST_CHAR, 21},
      {{106, 7, 10}, MRVC_HOST_FIXBINARY, 10},
      {{132, 12, 30, kVary, 43}, MRVC_HOST_LVARCHAR, 31},
      {{132, 12, 30, kVary, 13}, MRVC_HOST_VARCHAR, 31},
      {{137, 13, 30, kVary}, MRVC_HOST_VARCHAR, 31},
      {{126, 11, 30, kVary}, MRVC_HOST_VARBINARY, 30},
      {{2, 1, 2}, MRVC_HOST_SMALLINT, 2},
      {{3, 1, 4}, MRVC_HOST_INTEGER, 4},
      {{4, 1, 8, kSpecial}, MRVC_HOST_INT8, 12},
      {{11, 2, 4}, MRVC_HOST_SMALLFLOAT, 4},
      {{12, 2, 8}, MRVC_HOST_FLOAT, 8},
      {{51, 4, 1}, MRVC_HOST_BOOLEAN, 1},
      {{64, 5, 4}, MRVC_HOST_DATE, 4},
  };
  for (const auto& c : cases) {
    // A new row and new descriptors for each case, so no block or flag carries over.
    ExchangeRow row({c.column});
    Descriptors d(row.table());
    NDS_FEEDBACK fb;
    ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK) << int(c.column.adt);
    const mrvc_sqlvar& e = d.primary()->entries[0];
    EXPECT_EQ(e.type, c.type) << int(c.column.adt);
    EXPECT_EQ(e.length, c.length) << int(c.column.adt);
    ZqfWorkArea* wa = WorkAreaOf(&row.col(0), false);
    // A statement descriptor is a parameter side, so the entry's indicator is the parameter
    // indicator of WorkArea1.
    EXPECT_EQ(e.indicator, &wa->paramIndicator);
    if (c.type == MRVC_HOST_INT8) {
      EXPECT_EQ(e.data, &wa->paramInt8);
    } else {
      // A varying column's data begins behind its 2-byte length word.
      EXPECT_EQ(e.data, row.value(0) + ((c.column.options & kVary) != 0 ? 2 : 0));
    }
  }
}

TEST(SqldaBuild, UnmappedTypesAndQualifiersAreRefusedWithTheEntryNumber) {
  const struct {
    std::vector<ColumnSpec> specs;
    const char* item;
  } cases[] = {
      {{{3, 1, 4}, {3, 1, 4}, {166, 16, 8}}, "COL=3 ADT=166 UNKNOWN"},
      {{{200, 1, 4}}, "COL=1 ADT=200 UNKNOWN"},
      {{{3, 1, 4}, {65, 5, 11, 0, 0, (6 << 4) | 12, 6}}, "COL=2 ADT=65 QUALIFIER"},
      {{{146, 15, 4, kLob}}, "COL=1 ADT=146 NO_MDS_LOBL"},
  };
  for (const auto& c : cases) {
    ExchangeRow row(c.specs);
    Descriptors d(row.table());
    NDS_FEEDBACK fb;
    // The code is returned and also kept in RCode. The message is the warning text.
    EXPECT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_EDS_DTYPE) << c.item;
    EXPECT_STREQ(fb.NdsWrn, c.item);
    EXPECT_EQ(fb.RCode, NDS_RET_EDS_DTYPE);
  }
}

// The plans: the header, the groups and their order, the flags and pairs.
TEST(SqldaBuild, PlansGiveTheirGroupsLettersFlagsAndPairs) {
  // Key columns at 0 and 3, a NO_TEXT column at 1, and a nullable varying column at 2.
  ExchangeRow row({{3, 1, 4, MDS_COLOPT_KEY},
                   {3, 1, 4, MDS_COLOPT_NO_TEXT},
                   {137, 13, 10, kVary | kNull},
                   {3, 1, 4, MDS_COLOPT_KEY},
                   {2, 1, 2}});
  // The key list names column 3 before column 0, and the keys group follows this list, not the
  // column order.
  MDS_RRS_COL* keys[] = {&row.col(3), &row.col(0)};
  MDS_RRS_TBL* t = row.table();
  t->ppKeyCols = keys;
  t->cntPkdCol = 2;
  Descriptors d(t);
  NDS_FEEDBACK fb;

  // The output descriptor: every column but the one in no text, in order.
  ASSERT_EQ(Build(&d.qry.Head, fb, kSqldaQueryOutput), NDS_RET_OK);
  mrvc_sqlda* out = d.output();
  EXPECT_EQ(out->count, 4);
  EXPECT_STREQ(out->name, "VUM_NDS_ZQF_SQLDAR");
  EXPECT_EQ(out->entries, reinterpret_cast<mrvc_sqlvar*>(out + 1));
  const void* expected[] = {row.value(0), row.value(2) + 2, row.value(3), row.value(4)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out->entries[i].data, expected[i]) << i;
  EXPECT_EQ(out->entries[1].indicator, &WorkAreaOf(&row.col(2), false)->fetchIndicator);
  // Column 2 is nullable and varying, so it needs work and sets the fetch flag.
  EXPECT_EQ(d.qry.Head.Flags, kDscFetchWork);

  // A delete without a key condition or target parameters has no plan.
  t->tarOper = MDS_RRS_OPER_DELETE;
  // A delete without a key condition or target parameters has no groups.
  EXPECT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_FAIL);
  EXPECT_STREQ(fb.NdsWrn, "No Mode");
  // With the key condition: the two keys in key order.
  t->prepState = MDS_RRS_STATE_KEY_WHERE;
  // A delete with KEY_WHERE gets only the keys group.
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  EXPECT_EQ(d.primary()->count, 2);
  EXPECT_EQ(d.primary()->entries[0].data, row.value(3));
  EXPECT_EQ(d.primary()->entries[1].data, row.value(0));
  EXPECT_STREQ(d.primary()->name, "VUM_NDS_ZQF_SQLDAP");

  // An update leaving keys out, with target parameters: SET columns, then
  // the elements; the alternate takes the second work area.
  t->tarOper = MDS_RRS_OPER_UPDATE;
  t->prepState = MDS_RRS_STATE_KEY_OUT;
  ExchangeRow params({{3, 1, 4, kNull}});
  MDS_RRS_PARM parm{};
  parm.peleCnt = 1;
  parm.peleSet = &params.col(0);
  t->pTarParm = &parm;
  // The build only adds flags, so they are cleared here to see what this build sets.
  d.psm.Head.Flags = 0;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaAlternate), NDS_RET_OK);
  mrvc_sqlda* alt = DescriptorsOf(&d.psm)->alternate;
  ASSERT_EQ(alt->count, 3);
  EXPECT_EQ(alt->entries[0].data, row.value(2) + 2);
  EXPECT_EQ(alt->entries[0].indicator, &WorkAreaOf(&row.col(2), true)->paramIndicator);
  EXPECT_EQ(alt->entries[1].data, row.value(4));
  EXPECT_EQ(alt->entries[2].data, params.value(0));
  EXPECT_EQ(alt->entries[2].indicator, &WorkAreaOf(&params.col(0), false)->paramIndicator);
  EXPECT_EQ(d.psm.Head.Flags, kDscRowWork);
  EXPECT_EQ(DescriptorsOf(&d.psm)->alternatePair.groups, kGroupColumns | kGroupTargetParams);
  EXPECT_EQ(DescriptorsOf(&d.psm)->alternatePair.skipMask,
            MDS_COLOPT_NO_TEXT | MDS_COLOPT_KEY);

  // Keyed query parameters and an unknown mode are refused.
  EXPECT_EQ(Build(&d.qry.Head, fb, kSqldaKeyedParams | kSqldaQueryParams), NDS_RET_FAIL);
  EXPECT_EQ(Build(&d.qry.Head, fb, 0x1), NDS_RET_FAIL);
  EXPECT_STREQ(fb.NdsWrn, "No Mode");
}

TEST(SqldaBuild, ARowWithoutWorkSetsNoFlag) {
  // An integer and a CHAR column carry none of the work options, so no flag is set and the pair
  // stays as zero-initialized.
  ExchangeRow row({{3, 1, 4}, {112, 8, 5}});
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  EXPECT_EQ(d.psm.Head.Flags, 0u);
  EXPECT_EQ(DescriptorsOf(&d.psm)->primaryPair.groups, 0u);
}

class Prepared : public ::testing::Test {
 protected:
  // Mode 0 goes to the statement header and every other mode to the query header, so only mode 0
  // and the query modes are used here.
  int32_t Put(Descriptors& d, uint32_t mode = kSqldaStatement) {
    fb_ = PrivateFeedback();
    return EdsZqf_LobPut(nullptr, mode == kSqldaStatement ? &d.psm.Head : &d.qry.Head, &fb_,
                         mode);
  }
  NDS_FEEDBACK fb_{};
};

TEST_F(Prepared, NullsLengthsAndInt8ImagesFollowTheRow) {
  // A nullable DECIMAL, a nullable INT8, two INT8s, a VARCHAR and a VARBINARY.
  ExchangeRow row({{32, 3, 17, kNull, 0, 10, 2},
                   {4, 1, 8, kNull | kSpecial},
                   {4, 1, 8, kSpecial},
                   {137, 13, 10, kVary},
                   {126, 11, 10, kVary},
                   {4, 1, 8, kSpecial}});
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  row.SetNull(0, true);
  row.SetNull(1, true);
  row.PutValue<int64_t>(2, -5);
  row.PutVarying(3, "abcdefgXYZ");  // then a shorter value over it
  row.PutValue<uint16_t>(3, 7);
  row.PutVarying(4, "abcdefg");
  row.PutValue<int64_t>(5, INT64_MIN);
  ASSERT_EQ(Put(d), NDS_RET_OK);
  mrvc_sqlvar* e = d.primary()->entries;
  // A null column sets its indicator to -1, and also writes -1 into the two bytes at offset 2 of
  // the DECIMAL value.
  EXPECT_EQ(*e[0].indicator, -1);
  int16_t nullWord;
  std::memcpy(&nullWord, row.value(0) + 2, 2);
  EXPECT_EQ(nullWord, -1);
  EXPECT_EQ(*e[1].indicator, -1);
  // A null INT8 leaves its image with sign 0.
  EXPECT_EQ(static_cast<mrvc_int8*>(e[1].data)->sign, 0);
  const auto* minus5 = static_cast<mrvc_int8*>(e[2].data);
  EXPECT_EQ(*e[2].indicator, 0);
  // -5 goes out as magnitude 5 with sign -1.
  EXPECT_EQ(minus5->low, 5u);
  EXPECT_EQ(minus5->high, 0u);
  EXPECT_EQ(minus5->sign, -1);
  EXPECT_EQ(e[3].length, 8);
  EXPECT_EQ(row.value(3)[2 + 7], 0);  // the terminator the client reads up to
  EXPECT_EQ(e[4].length, 7);
  const auto* smallest = static_cast<mrvc_int8*>(e[5].data);
  // INT64_MIN has the magnitude 2^63, which has only the top bit of the high word set.
  EXPECT_EQ(smallest->high, 0x80000000u);
  EXPECT_EQ(smallest->low, 0u);

  // A length prefix above the column's length is refused.
  row.PutValue<uint16_t>(3, 11);
  EXPECT_EQ(Put(d), NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(fb_.NdsWrn, "COL=4 ADT=137 LENGTH");
}

TEST_F(Prepared, TextLobsPrepareTheirLocatorAndRefuseAListBeingWritten) {
  MemoryLobList list("hello");
  ExchangeRow row({{146, 15, 4, kLob | kNull}});
  row.col(0).pLobRead = list.handle();
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  const mrvc_sqlvar& e = d.primary()->entries[0];
  ASSERT_EQ(e.type, MRVC_HOST_LOCATOR);
  auto* locator = static_cast<mrvc_user_locator*>(e.data);
  EXPECT_EQ(locator->kind, MRVC_LOC_USER);
  EXPECT_EQ(locator->type, MRVC_LOC_CHARACTER);
  EXPECT_EQ(locator->read, &EdsZqf_LocReadCb);
  EXPECT_EQ(locator->write, nullptr);
  ZqfLobRecord* r = RecordOfLocator(locator);
  EXPECT_EQ(locator->user, r);
  EXPECT_EQ(r->handle, list.handle());

  // Preparing the row rewinds the list, takes the size of "hello" (5), clears the indicator and
  // stores the running feedback in the record.
  ASSERT_EQ(Put(d), NDS_RET_OK);
  EXPECT_EQ(locator->size, 5);
  EXPECT_EQ(locator->indicator, 0);
  EXPECT_EQ(r->feedback, &fb_);
  EXPECT_EQ(list.actions, std::vector<int32_t>{MDS_LOB_REWIND});

  row.SetNull(0, true);
  ASSERT_EQ(Put(d), NDS_RET_OK);
  EXPECT_EQ(locator->indicator, -1);
  row.SetNull(0, false);

  // A list in the PUT state is refused with the entry's number. A rewind the list refuses gives
  // PSMRESETLOB, with the list's code and text.
  list.handle()->state = MDS_LOB_PUT;
  EXPECT_EQ(Put(d), NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(fb_.NdsWrn, "COL=1 ADT=146 LOB.STATE_PUT");
  list.handle()->state = MDS_LOB_EOL;
  list.controlFailAction = MDS_LOB_REWIND;
  EXPECT_EQ(Put(d), NDS_RET_PSMRESETLOB);
  EXPECT_EQ(fb_.ICode, 310);
  EXPECT_STREQ(fb_.IntTxt, "control refused");
}

// Query parameters and the positioned update are prepared as well.
TEST_F(Prepared, QueryParametersAndPositionedUpdatesArePrepared) {
  ExchangeRow row({{3, 1, 4, MDS_COLOPT_KEY}, {4, 1, 8, kSpecial | kNull}});
  ExchangeRow params({{4, 1, 8, kSpecial}});
  MDS_RRS_PARM parm{};
  parm.peleCnt = 1;
  parm.peleSet = &params.col(0);
  row.table()->pSrcParm = &parm;
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  // Both query modes are built on the same header, and each adds its own flag.
  ASSERT_EQ(Build(&d.qry.Head, fb, kSqldaQueryParams), NDS_RET_OK);
  ASSERT_EQ(Build(&d.qry.Head, fb, kSqldaQueryUpdate), NDS_RET_OK);
  EXPECT_EQ(d.qry.Head.Flags, kDscRowWork | kDscUpdateWork);
  params.PutValue<int64_t>(0, -7);
  // 2^40 puts 2^8 in the high word of the update image.
  row.PutValue<int64_t>(1, 1LL << 40);
  ASSERT_EQ(Put(d, kSqldaQueryParams), NDS_RET_OK);
  ASSERT_EQ(Put(d, kSqldaQueryUpdate), NDS_RET_OK);
  const auto* p = static_cast<mrvc_int8*>(DescriptorsOf(&d.qry)->params->entries[0].data);
  EXPECT_EQ(p->low, 7u);
  EXPECT_EQ(p->sign, -1);
  mrvc_sqlda* u = DescriptorsOf(&d.qry)->update;
  ASSERT_EQ(u->count, 1);  // the key is no SET column
  EXPECT_EQ(static_cast<mrvc_int8*>(u->entries[0].data)->high, 1u << 8);
  row.SetNull(1, true);
  ASSERT_EQ(Put(d, kSqldaQueryUpdate), NDS_RET_OK);
  EXPECT_EQ(*u->entries[0].indicator, -1);
}

class Completed : public ::testing::Test {
 protected:
  int32_t Get(Descriptors& d) {
    // A fresh feedback record for each completion.
    fb_ = PrivateFeedback();
    return EdsZqf_LobGet(nullptr, &d.qry, &fb_);
  }
  NDS_FEEDBACK fb_{};
};

TEST_F(Completed, NullBitsLengthWordsInt8AndLobSlots) {
  MemoryLobList list;
  ExchangeRow row({{3, 1, 4, kNull},
                   {132, 12, 10, kVary},
                   {137, 13, 10, kVary},
                   {4, 1, 8, kSpecial},
                   {4, 1, 8, kSpecial},
                   {150, 15, 4, kLob}});
  row.col(5).pLobRead = list.handle();
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.qry.Head, fb, kSqldaQueryOutput), NDS_RET_OK);
  mrvc_sqlvar* e = d.output()->entries;
  *e[0].indicator = -1;
  // A value of the column's whole length: measured within the length,
  // never into the bytes behind it.
  std::memcpy(row.value(1) + 2, "abcdefghijkl", 12);
  *e[2].indicator = 25;  // cut: the client says the whole length
  // An indicator above the column length means the value was cut, so the length word becomes the
  // column length, 10.
  std::memcpy(row.value(2) + 2, "abcdefghij", 10);
  *static_cast<mrvc_int8*>(e[3].data) = {5, 0, -1, 0};
  *static_cast<mrvc_int8*>(e[4].data) = {5, 1, 1, 0};
  ASSERT_EQ(Get(d), NDS_RET_OK);
  EXPECT_TRUE(row.IsNull(0));
  EXPECT_EQ(row.Value<uint16_t>(1), 10);
  EXPECT_EQ(row.Value<uint16_t>(2), 10);
  EXPECT_EQ(row.Value<int64_t>(3), -5);
  EXPECT_EQ(row.Value<int64_t>(4), (1LL << 32) + 5);
  // The LOB slot of the row receives the token of the column's read list.
  EXPECT_EQ(mds::rowtable::LobSlotToken(row.value(5)), list.handle()->token);
}

TEST_F(Completed, CallbacksStreamIntoAndOutOfTheLists) {
  MemoryLobList fetched;
  // A 70000-byte parameter, more than one read of 40000 holds.
  MemoryLobList param(std::string(70000, 'p'));
  ExchangeRow row({{150, 15, 4, kLob}});
  row.col(0).pLobRead = fetched.handle();
  row.col(0).pLobUpd = param.handle();
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.qry.Head, fb, kSqldaQueryOutput), NDS_RET_OK);
  auto* out = static_cast<mrvc_user_locator*>(d.output()->entries[0].data);
  EXPECT_EQ(out->size, 0x7FFFFFFF);
  NDS_FEEDBACK op = PrivateFeedback();
  // The callbacks report into the record's feedback, so it is stored before any callback runs.
  SetLobFeedback(d.output(), &op);

  // Open with flags 0 is refused.
  EXPECT_EQ(EdsZqf_LocOpenCb(out, 0), -1);
  EXPECT_EQ(op.RCode, NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(op.NdsWrn, "LOBOPEN");
  // A fetched value: open for writing, pieces, close sets indicator and size.
  out->open_flags = MRVC_LOC_WRITE;
  // Two writes of 10 and 4 bytes, then close, which sets the indicator to 0, the size to 14 and
  // finishes the list.
  ASSERT_EQ(EdsZqf_LocOpenCb(out, MRVC_LOC_WRITE), 0);
  char piece[] = "0123456789";
  EXPECT_EQ(EdsZqf_LocWriteCb(out, piece, 10), 10);
  EXPECT_EQ(EdsZqf_LocWriteCb(out, piece, 4), 4);
  out->indicator = -1;
  ASSERT_EQ(EdsZqf_LocCloseCb(out), 0);
  EXPECT_EQ(out->indicator, 0);
  EXPECT_EQ(out->size, 14);
  EXPECT_EQ(fetched.data, "01234567890123");
  EXPECT_EQ(fetched.actions.back(), MDS_LOB_FINISH);
  // Once the list failed, every write is refused without touching it.
  fetched.handle()->state = MDS_LOB_FAIL;
  EXPECT_EQ(EdsZqf_LocWriteCb(out, piece, 10), -1);
  EXPECT_EQ(op.RCode, NDS_RET_OK);
  EXPECT_EQ(fetched.data.size(), 14u);
  fetched.handle()->state = MDS_LOB_ACQ;
  // The next piece written is made to fail, which gives QRYPUTLOB with ICode 311.
  fetched.writeFailAt = static_cast<int>(fetched.pieces.size());
  EXPECT_EQ(EdsZqf_LocWriteCb(out, piece, 10), -1);
  EXPECT_EQ(op.RCode, NDS_RET_QRYPUTLOB);
  EXPECT_EQ(op.ICode, 311);

  // A parameter: reads up to the client's size, the end, then a rewind.
  row.col(0).options |= MDS_COLOPT_LOB_SECOND;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  auto* in = static_cast<mrvc_user_locator*>(d.primary()->entries[0].data);
  SetLobFeedback(d.primary(), &op);
  in->open_flags = MRVC_LOC_READ;
  ASSERT_EQ(EdsZqf_LocOpenCb(in, MRVC_LOC_READ), 0);
  std::vector<char> buffer(40000);
  // The 70000 bytes come back as 40000, then 30000, then 0 at the end. Closing rewinds the list.
  EXPECT_EQ(EdsZqf_LocReadCb(in, buffer.data(), 40000), 40000);
  EXPECT_EQ(EdsZqf_LocReadCb(in, buffer.data(), 40000), 30000);
  EXPECT_EQ(EdsZqf_LocReadCb(in, buffer.data(), 40000), 0);  // the end: 1 with WCode 2
  ASSERT_EQ(EdsZqf_LocCloseCb(in), 0);
  EXPECT_EQ(param.actions.back(), MDS_LOB_REWIND);
  // Any other answer of the list fails the read, also a warning.
  param.readFailAfter = param.reads;
  param.readFailCode = 1;
  param.readFailWarning = 1;
  EXPECT_EQ(EdsZqf_LocReadCb(in, buffer.data(), 40000), -1);
  EXPECT_EQ(op.RCode, NDS_RET_PSMGETLOB);
}

// The INT8 image a parameter goes out as: the magnitude in two words, low
// first, and the sign 1 for zero and above, -1 below.
TEST_F(Prepared, Int8ParametersCarryTheirSignAndMagnitude) {
  // Each case gives the sign and the two words of the magnitude. Zero counts as positive, and
  // INT64_MIN+1 has magnitude 2^63-1.
  struct Case {
    int64_t value;
    int16_t sign;
    uint32_t high;
    uint32_t low;
  } const kCases[] = {
      {0, 1, 0, 0},
      {1, 1, 0, 1},
      {-1, -1, 0, 1},
      {int64_t{1} << 32, 1, 1, 0},
      {INT64_MAX, 1, 0x7FFFFFFFu, 0xFFFFFFFFu},
      {INT64_MIN + 1, -1, 0x7FFFFFFFu, 0xFFFFFFFFu},
      {INT64_MIN, -1, 0x80000000u, 0},
  };
  ExchangeRow row({{4, 1, 8, kSpecial}});
  Descriptors d(row.table());
  NDS_FEEDBACK fb;
  ASSERT_EQ(Build(&d.psm.Head, fb, kSqldaStatement), NDS_RET_OK);
  // One descriptor serves every value, and each Put rewrites the same image.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    row.PutValue<int64_t>(0, c.value);
    ASSERT_EQ(Put(d), NDS_RET_OK);
    const mrvc_sqlvar& e = d.primary()->entries[0];
    const auto* image = static_cast<const mrvc_int8*>(e.data);
    EXPECT_EQ(*e.indicator, 0);
    EXPECT_EQ(image->sign, c.sign);
    EXPECT_EQ(image->high, c.high);
    EXPECT_EQ(image->low, c.low);
  }
}

}  // namespace
}  // namespace nds::morvane
