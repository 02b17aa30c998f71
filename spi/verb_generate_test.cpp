/*
 * Checks EdsVerb_Generate by building bound row tables in memory, pointing each at a registry
 * entry and comparing every text slot with the exact SQL expected. RowTable owns the strings and
 * column arrays that its MDS_RRS_TBL and MDS_RRS_PDEF point into, so it must outlive the call; its
 * destructor frees whatever texts the generator hung into the slots. Entry picks the dialect and
 * Generate wires it into the table before each call. The parameterized suites cover each verb and
 * marker style per source, and allocation failures at each step; the single tests cover aliases,
 * quoting, buffer growth, left-out counts, prepare state, identity texts, cursor room, slot
 * ownership, argument checks and selection overflow.
 */
#include "spi/verb_generate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spi/crt_alloc_testing.h"
#include "spi/ds_records.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/verb_text.h"

namespace {

using spi::testing::NewFeedback;

// Data sources: the relational types of the registry, and one of our own.
enum Source : uint8_t { kHvm = 1, kOra = 3, kSyb = 4, kMss = 5, kZqf = 6, kCtor = 99 };

// The registry entry of a source. No registered source asks for empty LOB
// constructors, so kCtor is the Oracle entry with only that property.
const MdsVector& Entry(Source source) {
  const MdsVector* entry = nullptr;
  // kCtor is not a registry type, so it reads the Oracle entry; every other source reads the entry
  // of its own type.
  const uint8_t type = source == kCtor ? kOra : source;
  EXPECT_EQ(Mds_DsVectorGet(1, type, &entry, nullptr), 0);
  if (source != kCtor) return *entry;
  // Built once and kept static, so the address later stored in pMdsVector stays valid for every
  // test that uses kCtor; it keeps the rest of the Oracle dialect.
  static MdsVector ctor = [entry] {
    MdsVector copy = *entry;
    copy.edsProp = 0x01000000;
    return copy;
  }();
  return ctor;
}

// kIdentity and kLobOutside carry the key and LOB bits as well, so RowTable counts an identity
// column as a key and an outside LOB in both LOB counts.
constexpr uint32_t kKey = MDS_COLOPT_KEY;
constexpr uint32_t kIdentity = MDS_COLOPT_KEY | MDS_COLOPT_IDENTITY;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kLobOutside = MDS_COLOPT_LOB | MDS_COLOPT_LOB_OUTSIDE;
constexpr uint8_t kAdtBlob = 150;
constexpr uint8_t kAdtClob = 146;

// The const char* constructor lets brace lists such as {"A", kKey} leave options, type and alias
// at their defaults; the std::string one takes generated names, as in the long-name tests.
struct Col {
  Col(const char* name, uint32_t options = 0, uint8_t adt = 0, std::string alias = {})
      : name(name), options(options), adt(adt), alias(std::move(alias)) {}
  Col(std::string name, uint32_t options, uint8_t adt, std::string alias)
      : name(std::move(name)), options(options), adt(adt), alias(std::move(alias)) {}

  std::string name;
  uint32_t options;
  uint8_t adt;
  std::string alias;  // empty: the name
};

// A bound row table over the given columns, with the arrays and counts the
// row-table binding fills; key columns form the key in column order.
class RowTable {
 public:
  // Fills one MDS_RRS_COL per column and the key, LOB and special pointer arrays a binding would
  // fill, then links the table to its prepare definition.
  RowTable(std::string schema, std::string table, std::vector<Col> cols)
      : schema_(std::move(schema)), table_(std::move(table)), cols_(std::move(cols)) {
    // Sized before any address is taken: keys_, lobs_ and specs_ keep pointers into desc_, and a
    // later growth would leave them dangling.
    desc_.resize(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      const Col& c = cols_[i];
      MDS_RRS_COL& d = desc_[i];
      // Name and alias pointers go into the strings of cols_, which no member changes after
      // construction, so they stay valid for the object's life.
      d.name = cols_[i].name.data();
      d.nameLen = static_cast<uint8_t>(c.name.size());
      // An empty alias falls back to the column name; the const_cast only fits the char* field.
      const std::string& alias = c.alias.empty() ? c.name : c.alias;
      d.aliasName = const_cast<char*>(alias.data());
      d.aliasLen = static_cast<uint8_t>(alias.size());
      // seqNo is 1-based and the named host markers carry it, so the third column gets :H0003 or
      // @H0003 even when the second is left out.
      d.seqNo = static_cast<uint16_t>(i + 1);
      d.colIndex = static_cast<uint16_t>(i);
      d.options = c.options;
      d.mdsAdt = c.adt;
      if (c.options & MDS_COLOPT_KEY) {
        keys_.push_back(&d);
        // keyPos counts key columns from 1 in column order; the :P0001, :P0002 markers of a keyed
        // where clause follow it.
        d.keyPos = static_cast<uint16_t>(keys_.size());
        t.flags |= 0x10000;
        if (c.options & MDS_COLOPT_IDENTITY) t.flags |= 0x800;
      }
      if (c.options & MDS_COLOPT_LOB) {
        lobs_.push_back(&d);
        // An outside LOB is in cntLobCol and cntLobEds, and storedLobCnt below is their
        // difference: for C and D stored and E outside it is 3 - 1 = 2.
        if (c.options & MDS_COLOPT_LOB_OUTSIDE) ++t.cntLobEds;
      }
      if (c.options & MDS_COLOPT_CAT16) specs_.push_back(&d);
      if (c.options & MDS_COLOPT_VIRTUAL) ++t.cntVirtCol;
    }
    // The generic format id; RefusesWhatItCannotRead shows the tied id is accepted too and the
    // prepare-definition id refused.
    t.FMTID = MDS_RRS_TBL_GEN_FMTID;
    t.vcolCnt = static_cast<uint16_t>(desc_.size());
    t.vcolSet = desc_.data();
    t.cntPkdCol = static_cast<uint16_t>(keys_.size());
    t.cntLobCol = static_cast<uint16_t>(lobs_.size());
    t.cntEvdCol = static_cast<uint16_t>(specs_.size());
    t.storedLobCnt = static_cast<uint8_t>(t.cntLobCol - t.cntLobEds);
    // Empty arrays are passed as null, not as the data() of an empty vector.
    t.ppKeyCols = keys_.empty() ? nullptr : keys_.data();
    t.ppLobCols = lobs_.empty() ? nullptr : lobs_.data();
    t.ppSpecCols = specs_.empty() ? nullptr : specs_.data();
    // Alias names start equal to the real ones; Alias() moves only the alias pair.
    t.pSchema = t.pAliasSchema = schema_.data();
    t.pTable = t.pAliasTable = table_.data();
    t.schemaLen = t.aliasSchemaLen = static_cast<uint8_t>(schema_.size());
    t.tableLen = t.aliasTableLen = static_cast<uint8_t>(table_.size());
    // The definition points back to its owner and the table to the definition; both are members,
    // so the cycle lives exactly as long as the RowTable.
    pdef.FMTID = MDS_RRS_PDEF_FMTID;
    pdef.pOwner = &t;
    t.pPdef = &pdef;
  }
  // Not copyable: the C structs hold pointers into this object's own strings and vectors, and a
  // copy would still point into the original.
  RowTable(const RowTable&) = delete;
  RowTable& operator=(const RowTable&) = delete;

  // Every slot text left at the end came from the generator's C-heap allocations; free on a null
  // slot does nothing.
  ~RowTable() {
    for (MDS_RRS_TEXT* slot : Slots()) std::free(slot->text);
  }

  // Target texts and the positioned update and delete are written with these names, while the
  // source select keeps pSchema and pTable.
  void Alias(std::string schema, std::string table) {
    aliasSchema_ = std::move(schema);
    aliasTable_ = std::move(table);
    t.pAliasSchema = aliasSchema_.data();
    t.pAliasTable = aliasTable_.data();
    t.aliasSchemaLen = static_cast<uint8_t>(aliasSchema_.size());
    t.aliasTableLen = static_cast<uint8_t>(aliasTable_.size());
  }

  // The recorded length leaves out the NUL; the generator appends the text as it stands.
  void Select(std::string text) {
    srcSel_ = std::move(text);
    t.SrcSel = {static_cast<int32_t>(srcSel_.size()), srcSel_.data()};
  }
  void TarSelect(std::string text) {
    tarSel_ = std::move(text);
    t.TarSel = {static_cast<int32_t>(tarSel_.size()), tarSel_.data()};
  }

  // seqNo names the column the text serves; the text is kept by pointer, so it must outlive the
  // call, which literals do.
  void IdentityText(int entry, uint16_t seqNo, const char* text) {
    pdef.flags |= MDS_PDEF_IDENTITY_TEXTS;
    pdef.idTexts[entry] = {seqNo, static_cast<uint16_t>(std::strlen(text)), const_cast<char*>(text)};
  }

  // The seven slots in the order that TextCase::want and the stored-text count of
  // AllocationFailure rely on.
  std::vector<MDS_RRS_TEXT*> Slots() {
    return {&t.EdsSrc, &t.EdsSrcPUPD, &t.EdsSrcPDEL, &t.EdsTar,
            &t.EdsTarLOB1, &t.EdsTarLOB2, &t.EdsTarAINS};
  }

  // Public so each test can set operators, modifiers and slots directly before the call.
  MDS_RRS_TBL t{};
  MDS_RRS_PDEF pdef{};

 private:
  std::string schema_, table_, aliasSchema_, aliasTable_, srcSel_, tarSel_;
  std::vector<Col> cols_;
  std::vector<MDS_RRS_COL> desc_;
  std::vector<MDS_RRS_COL*> keys_, lobs_, specs_;
};

// The text in a slot, checked against its recorded length.
std::string Text(const MDS_RRS_TEXT& slot) {
  if (slot.text == nullptr) return slot.len == 0 ? "<none>" : "<null with length>";
  const std::string text(slot.text);
  // The recorded length must equal strlen, which also catches a length that counts the cursor-name
  // room.
  EXPECT_EQ(static_cast<std::size_t>(slot.len), text.size()) << text;
  return text;
}


// The services vector and instance handle are passed as null, since the generator does not read
// them.
int32_t Generate(RowTable& rt, Source source, int32_t kind, MDS_FEEDBACK& fb) {
  rt.t.pMdsVector = &Entry(source);
  return EdsVerb_Generate(nullptr, nullptr, &rt.t, &fb, kind);
}

int32_t Generate(RowTable& rt, Source source, int32_t kind) {
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = Generate(rt, source, kind, fb);
  // The feedback must mirror the returned code and its message text must stay empty.
  EXPECT_EQ(fb.RCode, rc);
  EXPECT_STREQ(fb.MdsTxt, "");  // the caller builds the lines
  return rc;
}

// Key A and plain column B, the smallest table with both a where column and a set column.
std::unique_ptr<RowTable> KeyedST() {
  return std::make_unique<RowTable>("S", "T", std::vector<Col>{{"A", kKey}, {"B"}});
}

// --- Texts of each verb and marker style ----------------------------------

struct TextCase {
  const char* label;
  Source source;
  std::vector<Col> cols;
  int32_t kind;
  uint32_t oper;
  uint32_t mods;
  std::vector<std::string> want;  // EdsSrc, PUPD, PDEL, EdsTar, LOB1, LOB2, AINS
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class VerbTexts : public testing::TestWithParam<TextCase> {};

TEST_P(VerbTexts, AreWrittenWhole) {
  const TextCase& c = GetParam();
  RowTable rt("S", "T", c.cols);
  // Each case has exactly one kind bit, so operator and modifiers go to that side only and the
  // other side stays zero.
  if (c.kind == EDS_VERB_SOURCE) {
    rt.t.srcOper = c.oper;
    rt.t.srcMods = c.mods;
  } else {
    rt.t.tarOper = c.oper;
    rt.t.tarMods = c.mods;
  }
  ASSERT_EQ(Generate(rt, c.source, c.kind), MDS_RET_OK);
  const std::vector<MDS_RRS_TEXT*> slots = rt.Slots();
  const char* names[] = {"EdsSrc", "EdsSrcPUPD", "EdsSrcPDEL", "EdsTar",
                         "EdsTarLOB1", "EdsTarLOB2", "EdsTarAINS"};
  // All seven slots are compared, so a text written where it does not belong fails as surely as a
  // wrong one.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(Text(*slots[i]), c.want[i]) << names[i];
  }
}

const std::string N = "<none>";
const uint32_t kPkd = MDS_RRS_MOD_PKD;
const uint32_t kPos = MDS_RRS_MOD_POSITIONED;

// The expected texts show the dialects: kHvm, kMss and kZqf use ?; kOra names markers :H and :P;
// kSyb names them @H and @P but writes ? in its LOB selects and its keyed delete. kHvm and kZqf
// assign by row, the others by column. kSyb and kMss move LOBs to the end of the select, kMss
// putting special columns before them. Without a key no LOB select is built, and the last case's
// operator yields no text yet still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Generator, VerbTexts,
    testing::Values(
        TextCase{"select", kHvm, {{"A"}, {"B"}}, EDS_VERB_SOURCE, 10, 0,
                 {R"(select "A","B" from "S"."T" )", N, N, N, N, N, N}},
        TextCase{"selectLobsLast", kSyb, {{"A"}, {"L", kLob, kAdtBlob}, {"B"}}, EDS_VERB_SOURCE,
                 10, 0, {R"(select "A","B","L" from "S"."T" )", N, N, N, N, N, N}},
        TextCase{"selectSpecialApart",
                 kMss,
                 {{"A"}, {"L", kLob, kAdtBlob}, {"X", MDS_COLOPT_CAT16}, {"B"}},
                 EDS_VERB_SOURCE,
                 10,
                 0,
                 {R"(select "A","B","X","L" from "S"."T" )", N, N, N, N, N, N}},
        TextCase{"selectGroupsKeepColumnOrderElsewhere",
                 kZqf,
                 {{"A"}, {"L", kLob, kAdtBlob}, {"X", MDS_COLOPT_CAT16}, {"B"}},
                 EDS_VERB_SOURCE,
                 10,
                 0,
                 {R"(select "A","L","X","B" from "S"."T" )", N, N, N, N, N, N}},
        TextCase{"positionedKz4",
                 kHvm,
                 {{"A", kKey}, {"B"}},
                 EDS_VERB_SOURCE,
                 10,
                 kPos,
                 {R"(select "A","B" from "S"."T"  for update)",
                  R"(update "S"."T"  set ("B") = (?) WHERE CURRENT OF )",
                  R"(delete from "S"."T"  WHERE CURRENT OF )", N, N, N, N}},
        TextCase{"positionedMorvane",
                 kZqf,
                 {{"A"}, {"B"}},
                 EDS_VERB_SOURCE,
                 11,
                 kPos,
                 {R"(select "A","B" from "S"."T"  for update)",
                  R"(update "S"."T"  set ("A","B") = (?,?) WHERE CURRENT OF )",
                  R"(delete from "S"."T"  WHERE CURRENT OF )", N, N, N, N}},
        TextCase{"positionedOracleReturning",
                 kOra,
                 {{"A", kKey}, {"B"}, {"L", kLob, kAdtClob}},
                 EDS_VERB_SOURCE,
                 10,
                 kPos,
                 {R"(select "A","B","L" from "S"."T"  for update)",
                  R"(update "S"."T"  set "B" = :H0002,"L" = :H0003 WHERE ROWID = :RID  returning "L" into :R0001)",
                  R"(delete from "S"."T"  WHERE ROWID = :RID )", N, N, N, N}},
        TextCase{"positionedSybaseNoForUpdate",
                 kSyb,
                 {{"A", kKey}, {"B"}},
                 EDS_VERB_SOURCE,
                 10,
                 kPos,
                 {R"(select "A","B" from "S"."T" )",
                  R"(update "S"."T"  set "B" = ? WHERE CURRENT OF )",
                  R"(delete from "S"."T"  WHERE CURRENT OF )", N, N, N, N}},
        TextCase{"insertNoStyle", kHvm, {{"A", kKey}, {"B"}}, EDS_VERB_TARGET, 1, 0,
                 {N, N, N, R"(insert into "S"."T" ("A","B") values(?,?))", N, N, N}},
        TextCase{"insertStyle1", kOra, {{"A", kKey}, {"B"}}, EDS_VERB_TARGET, 1, 0,
                 {N, N, N, R"(insert into "S"."T" ("A","B") values(:H0001,:H0002))", N, N, N}},
        TextCase{"insertStyle2WithLobSelect",
                 kSyb,
                 {{"A", kKey}, {"L", kLob, kAdtBlob}, {"B"}},
                 EDS_VERB_TARGET,
                 1,
                 0,
                 {N, N, N, R"(insert into "S"."T" ("A","L","B") values(@H0001,@H0002,@H0003))",
                  R"(select "L" from "S"."T"  where "A" = ?)", N, N}},
        TextCase{"insertStyle3Constructors",
                 kCtor,
                 {{"A", kKey},
                  {"C", kLob, kAdtClob},
                  {"D", kLob, kAdtBlob},
                  {"E", kLobOutside, kAdtBlob}},
                 EDS_VERB_TARGET,
                 1,
                 0,
                 {N, N, N,
                  R"(insert into "S"."T" ("A","C","D","E") values(:H0001,EMPTY_CLOB(),EMPTY_BLOB(),:H0004))",
                  N, N, N}},
        TextCase{"insertStyle4Returning",
                 kOra,
                 {{"A", kKey}, {"C", kLob, kAdtClob}, {"E", kLobOutside}, {"D", kLob, kAdtBlob}},
                 EDS_VERB_TARGET,
                 1,
                 0,
                 {N, N, N,
                  R"(insert into "S"."T" ("A","C","E","D") values(:H0001,:H0002,:H0003,:H0004) returning "C","D" into :R0001,:R0002)",
                  N, N, N}},
        TextCase{"insertOutsideLobsOnlyStaysStyle1",
                 kOra,
                 {{"A", kKey}, {"E", kLobOutside}},
                 EDS_VERB_TARGET,
                 1,
                 0,
                 {N, N, N, R"(insert into "S"."T" ("A","E") values(:H0001,:H0002))", N, N, N}},
        TextCase{"updateByColumn", kMss, {{"A", kKey}, {"B"}}, EDS_VERB_TARGET, 2, kPkd,
                 {N, N, N, R"(update "S"."T"  set "B" = ? where "A" = ?)", N, N, N}},
        TextCase{"updateByRow", kHvm, {{"A", kKey}, {"B"}}, EDS_VERB_TARGET, 2, kPkd,
                 {N, N, N, R"(update "S"."T"  set ("B") = (?) where "A" = ?)", N, N, N}},
        TextCase{"updateStyle1TwoKeys",
                 kOra,
                 {{"A", kKey}, {"B"}, {"C", kKey}, {"D"}},
                 EDS_VERB_TARGET,
                 2,
                 kPkd,
                 {N, N, N,
                  R"(update "S"."T"  set "B" = :H0002,"D" = :H0004 where "A" = :P0001 and "C" = :P0002)",
                  N, N, N}},
        TextCase{"updateStyle2WithLobSelect",
                 kSyb,
                 {{"A", kKey}, {"L", kLob, kAdtBlob}},
                 EDS_VERB_TARGET,
                 2,
                 kPkd,
                 {N, N, N, R"(update "S"."T"  set "L" = @H0002 where "A" = @P0001)", N,
                  R"(select "L" from "S"."T"  where "A" = ?)", N}},
        TextCase{"updateStyle3",
                 kCtor,
                 {{"A", kKey}, {"C", kLob, kAdtClob}, {"B"}},
                 EDS_VERB_TARGET,
                 2,
                 kPkd,
                 {N, N, N,
                  R"(update "S"."T"  set ("C","B") = (EMPTY_CLOB(),:H0003) where "A" = :P0001)", N, N,
                  N}},
        TextCase{"updateStyle4",
                 kOra,
                 {{"A", kKey}, {"C", kLob, kAdtClob}},
                 EDS_VERB_TARGET,
                 2,
                 kPkd,
                 {N, N, N,
                  R"(update "S"."T"  set "C" = :H0002 where "A" = :P0001 returning "C" into :R0001)",
                  N, N, N}},
        TextCase{"deleteByKey", kHvm, {{"A", kKey}, {"B"}, {"C", kKey}}, EDS_VERB_TARGET, 3, kPkd,
                 {N, N, N, R"(delete from "S"."T"  where "A" = ? and "C" = ?)", N, N, N}},
        TextCase{"deleteTargetNamedWhereAllMarkersAre", kOra, {{"A", kKey}, {"B"}},
                 EDS_VERB_TARGET, 3, kPkd,
                 {N, N, N, R"(delete from "S"."T"  where "A" = :P0001)", N, N, N}},
        TextCase{"deleteTargetUnnamedWhereOnlyLobTablesAre", kSyb,
                 {{"A", kKey}, {"L", kLob, kAdtBlob}}, EDS_VERB_TARGET, 3, kPkd,
                 {N, N, N, R"(delete from "S"."T"  where "A" = ?)", N, N, N}},
        TextCase{"deleteAll", kHvm, {{"A", kKey}}, EDS_VERB_TARGET, 3, 0,
                 {N, N, N, R"(delete from "S"."T" )", N, N, N}},
        TextCase{"updateThenInsert",
                 kMss,
                 {{"A", kKey}, {"L", kLob, kAdtBlob}, {"B"}},
                 EDS_VERB_TARGET,
                 4,
                 kPkd,
                 {N, N, N, R"(update "S"."T"  set "L" = ?,"B" = ? where "A" = ?)",
                  R"(select "L" from "S"."T"  where "A" = ?)",
                  R"(select "L" from "S"."T"  where "A" = ?)",
                  R"(insert into "S"."T" ("A","L","B") values(?,?,?))"}},
        TextCase{"lastColumnLeftOut",
                 kHvm,
                 {{"A", kKey}, {"B"}, {"Z", MDS_COLOPT_NO_TEXT}},
                 EDS_VERB_TARGET,
                 1,
                 0,
                 {N, N, N, R"(insert into "S"."T" ("A","B") values(?,?))", N, N, N}},
        TextCase{"lobSelectNeedsKey", kMss, {{"A"}, {"L", kLob, kAdtBlob}}, EDS_VERB_TARGET, 1, 0,
                 {N, N, N, R"(insert into "S"."T" ("A","L") values(?,?))", N, N, N}},
        TextCase{"otherOperator", kHvm, {{"A", kKey}}, EDS_VERB_TARGET, 9, 0,
                 {N, N, N, N, N, N, N}}));

// --- Names ----------------------------------------------------------------

TEST(VerbGenerator, SourceUsesNamesAndTargetUsesAliases) {
  // Real names S.T, A and B differ from aliases AS.AT, a1 and b1, so every text shows which pair
  // it was written with.
  RowTable rt("S", "T", {{"A", kKey, 0, "a1"}, {"B", 0, 0, "b1"}});
  rt.Alias("AS", "AT");
  rt.t.srcMods = kPos;
  rt.t.tarOper = MDS_RRS_OPER_UPDATE_INSERT;
  rt.t.tarMods = kPkd;
  ASSERT_EQ(Generate(rt, kHvm, EDS_VERB_SOURCE | EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(Text(rt.t.EdsSrc), R"(select "A","B" from "S"."T"  for update)");
  // Under the positioned modifier the key a1 is left out of the set list, as in the target update
  // by key.
  EXPECT_EQ(Text(rt.t.EdsSrcPUPD), R"(update "AS"."AT"  set ("b1") = (?) WHERE CURRENT OF )");
  EXPECT_EQ(Text(rt.t.EdsSrcPDEL), R"(delete from "AS"."AT"  WHERE CURRENT OF )");
  EXPECT_EQ(Text(rt.t.EdsTar), R"(update "AS"."AT"  set ("b1") = (?) where "a1" = ?)");
  EXPECT_EQ(Text(rt.t.EdsTarAINS), R"(insert into "AS"."AT" ("a1","b1") values(?,?))");
}

TEST(VerbGenerator, ReturningListsAndLobSelectsUseAliases) {
  const struct {
    Source source;
    // A member pointer selects the slot each source puts its aliased text in: the insert for
    // Oracle, the first LOB select for Sybase.
    MDS_RRS_TEXT MDS_RRS_TBL::*slot;
    const char* want;
  } cases[] = {
      {kOra, &MDS_RRS_TBL::EdsTar,
       R"(insert into "AS"."AT" ("a1","l1") values(:H0001,:H0002) returning "l1" into :R0001)"},
      {kSyb, &MDS_RRS_TBL::EdsTarLOB1, R"(select "l1" from "AS"."AT"  where "a1" = ?)"},
  };
  for (const auto& c : cases) {
    RowTable rt("S", "T", {{"A", kKey, 0, "a1"}, {"L", kLob, kAdtClob, "l1"}});
    rt.Alias("AS", "AT");
    rt.t.tarOper = MDS_RRS_OPER_INSERT;
    ASSERT_EQ(Generate(rt, c.source, EDS_VERB_TARGET), MDS_RET_OK);
    EXPECT_EQ(Text(rt.t.*c.slot), c.want);
  }
}

TEST(VerbGenerator, QuotesInNamesAreDoubled) {
  // Names with blanks and quotes, one shaped like an added condition; doubling every quote keeps
  // each name inside one quoted identifier.
  RowTable rt("my schema", R"(t"x)", {{R"(k" or "1"="1)", kKey}, {"two words"}});
  // Without the positioned modifier the select ends after the table, with no for update.
  rt.t.srcMods = 0;
  ASSERT_EQ(Generate(rt, kOra, EDS_VERB_SOURCE), MDS_RET_OK);
  EXPECT_EQ(Text(rt.t.EdsSrc), R"(select "k"" or ""1""=""1","two words" from "my schema"."t""x" )");
  rt.t.tarOper = MDS_RRS_OPER_DELETE;
  rt.t.tarMods = kPkd;
  ASSERT_EQ(Generate(rt, kOra, EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(Text(rt.t.EdsTar), R"(delete from "my schema"."t""x"  where "k"" or ""1""=""1" = :P0001)");
}

TEST(VerbGenerator, LongestNamesOnManyColumnsOutgrowTheFirstBuffer) {
  // 255 quotes is the most an alias length byte holds; each is doubled and wrapped, 2 * 255 + 2 =
  // 512 characters per name.
  const std::string schema(128, 's'), table(128, 't');
  const std::string quotes(255, '"');
  std::vector<Col> cols;
  // The 128-character column names never appear, since the target update is written with aliases.
  for (int i = 0; i < 1024; ++i) cols.push_back({std::string(128, 'c'), 0, 0, quotes});
  RowTable rt(schema, table, cols);
  rt.t.tarOper = MDS_RRS_OPER_UPDATE;
  ASSERT_EQ(Generate(rt, kOra, EDS_VERB_TARGET), MDS_RET_OK);

  std::string want = "update \"" + schema + "\".\"" + table + "\"  set ";
  const std::string quoted = '"' + std::string(510, '"') + '"';
  // No key and no modifier, so the update has no where clause and every column is assigned; each
  // assignment is 512 + 3 + 6 characters, over 530000 in all.
  for (int i = 1; i <= 1024; ++i) {
    char marker[8];
    std::snprintf(marker, sizeof marker, ":H%04d", i);
    if (i > 1) want += ',';
    want += quoted + " = " + marker;
  }
  // Proves the expected text cannot fit the work buffer's first size, so the growth path is taken.
  ASSERT_GT(want.size(), spi::VerbText::kInitialCapacity);
  EXPECT_EQ(Text(rt.t.EdsTar), want);
}

// --- Counts and prepare state ---------------------------------------------

TEST(VerbGenerator, UpdateByKeyLeavesKeysOutWithoutCountingThem) {
  // The key goes to the where clause, not the set list, and is not counted as left out.
  auto rt = KeyedST();
  rt->t.tarOper = MDS_RRS_OPER_UPDATE;
  rt->t.tarMods = kPkd;
  ASSERT_EQ(Generate(*rt, kMss, EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(rt->t.leftOutTar, 0);
  EXPECT_EQ(rt->t.prepState, MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE);
}

// With a selection instead of the key modifier, key A is still kept out of the set list but
// counted in leftOutTar, and only KEY_OUT is recorded.
TEST(VerbGenerator, UpdateBySelectionCountsTheKeys) {
  auto rt = KeyedST();
  rt->t.tarOper = MDS_RRS_OPER_UPDATE;
  rt->t.tarMods = MDS_RRS_MOD_SEL;
  rt->TarSelect("where \"B\" > 0");
  ASSERT_EQ(Generate(*rt, kMss, EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(Text(rt->t.EdsTar), R"(update "S"."T"  set "B" = ? where "B" > 0)");
  EXPECT_EQ(rt->t.leftOutTar, 1);
  EXPECT_EQ(rt->t.prepState, MDS_RRS_STATE_KEY_OUT);
}

TEST(VerbGenerator, UpdateWithNothingToAssignIsRefused) {
  struct Case {
    const char* label;
    int32_t kind;
    uint32_t oper;
    std::vector<Col> cols;
  };
  // Only keys, a key plus a text-less column under update-then-insert, and a positioned update
  // over a lone key all leave nothing to assign.
  const Case cases[] = {
      {"keysOnly", EDS_VERB_TARGET, MDS_RRS_OPER_UPDATE, {{"A", kKey}, {"B", kKey}}},
      {"keyAndNoText", EDS_VERB_TARGET, MDS_RRS_OPER_UPDATE_INSERT,
       {{"A", kKey}, {"Z", MDS_COLOPT_NO_TEXT}}},
      {"positioned", EDS_VERB_SOURCE, 0, {{"A", kKey}}},
  };
  for (const Case& c : cases) {
    // kHvm assigns by row and kOra by column, so both update styles are refused.
    for (const Source source : {kHvm, kOra}) {  // by row and by column
      RowTable rt("S", "T", c.cols);
      rt.Alias("AS", "AT");
      rt.t.srcMods = kPos;
      rt.t.tarOper = c.oper;
      rt.t.tarMods = kPkd;
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(Generate(rt, source, c.kind, fb), MDS_RET_SPISPSUSYN) << c.label;
      // The detail names the alias pair, not the real S.T.
      EXPECT_STREQ(fb.MdsWrn, "No SET Columns AS.AT") << c.label;
      // No update or insert text is stored for a refused update.
      EXPECT_EQ(rt.t.EdsTar.text, nullptr) << c.label;
      EXPECT_EQ(rt.t.EdsSrcPUPD.text, nullptr) << c.label;
      EXPECT_EQ(rt.t.EdsTarAINS.text, nullptr) << c.label;
    }
  }
}

TEST(VerbGenerator, TargetSelectionStandsOneBlankBehindWhatPrecedesIt) {
  // Glued to a named marker, the selection's first word would lengthen the
  // marker's name.
  const struct {
    uint32_t oper;
    const char* want;
  } cases[] = {
      {MDS_RRS_OPER_UPDATE, R"(update "S"."T"  set "B" = :H0002 where "B" > 0)"},
      {MDS_RRS_OPER_DELETE, R"(delete from "S"."T" where "B" > 0)"},
  };
  // The update needs a blank after its last marker, :H0002, before the selection; the delete has
  // only the table before it and keeps one blank.
  for (const auto& c : cases) {
    auto rt = KeyedST();
    rt->t.tarOper = c.oper;
    rt->t.tarMods = MDS_RRS_MOD_SEL;
    rt->TarSelect("where \"B\" > 0");
    ASSERT_EQ(Generate(*rt, kOra, EDS_VERB_TARGET), MDS_RET_OK);
    EXPECT_EQ(Text(rt->t.EdsTar), c.want);
  }
}

TEST(VerbGenerator, SelectionAndForUpdateFollowTheTable) {
  auto rt = KeyedST();
  rt->t.srcMods = MDS_RRS_MOD_SEL | kPos;
  rt->Select("where \"A\" > 1");
  ASSERT_EQ(Generate(*rt, kZqf, EDS_VERB_SOURCE), MDS_RET_OK);
  // The caller's selection sits between the table and for update.
  EXPECT_EQ(Text(rt->t.EdsSrc), R"(select "A","B" from "S"."T" where "A" > 1 for update)");
}

TEST(VerbGenerator, ColumnsLeftOutOfEveryTextAreCounted) {
  // Two text-less columns, one of them a LOB, are left out of both the source and target texts and
  // counted on each side.
  RowTable rt("S", "T",
              {{"A", kKey}, {"Z", MDS_COLOPT_NO_TEXT}, {"B"}, {"Y", MDS_COLOPT_NO_TEXT | kLob}});
  rt.t.tarOper = MDS_RRS_OPER_INSERT;
  ASSERT_EQ(Generate(rt, kSyb, EDS_VERB_SOURCE | EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(Text(rt.t.EdsSrc), R"(select "A","B" from "S"."T" )");
  // B keeps its own seqNo, so its marker is @H0003.
  EXPECT_EQ(Text(rt.t.EdsTar), R"(insert into "S"."T" ("A","B") values(@H0001,@H0003))");
  EXPECT_EQ(rt.t.leftOutSrc, 2);
  EXPECT_EQ(rt.t.leftOutTar, 2);
}

TEST(VerbGenerator, VirtualColumnsLeftOutUnlessKept) {
  // Without KEEP_VIRTUAL the virtual column V is dropped from both the update and the alternate
  // insert, each drop counted and VIRTUAL_OUT recorded; with it V stays and the counts are zero.
  for (const uint32_t mods : {0u, MDS_RRS_MOD_KEEP_VIRTUAL}) {
    RowTable rt("S", "T", {{"A", kKey}, {"V", MDS_COLOPT_VIRTUAL}, {"B"}});
    rt.t.tarOper = MDS_RRS_OPER_UPDATE_INSERT;
    rt.t.tarMods = kPkd | mods;
    ASSERT_EQ(Generate(rt, kHvm, EDS_VERB_TARGET), MDS_RET_OK);
    if (mods == 0) {
      EXPECT_EQ(Text(rt.t.EdsTar), R"(update "S"."T"  set ("B") = (?) where "A" = ?)");
      EXPECT_EQ(Text(rt.t.EdsTarAINS), R"(insert into "S"."T" ("A","B") values(?,?))");
      EXPECT_EQ(rt.t.leftOutTar, 1);
      EXPECT_EQ(rt.t.leftOutTarAINS, 1);
      EXPECT_TRUE(rt.t.prepState & MDS_RRS_STATE_VIRTUAL_OUT);
    } else {
      EXPECT_EQ(Text(rt.t.EdsTar), R"(update "S"."T"  set ("V","B") = (?,?) where "A" = ?)");
      EXPECT_EQ(Text(rt.t.EdsTarAINS), R"(insert into "S"."T" ("A","V","B") values(?,?,?))");
      EXPECT_EQ(rt.t.leftOutTar, 0);
      EXPECT_EQ(rt.t.leftOutTarAINS, 0);
      EXPECT_FALSE(rt.t.prepState & MDS_RRS_STATE_VIRTUAL_OUT);
    }
  }
}

// --- Identity columns -----------------------------------------------------

TEST(VerbGenerator, IdentityColumnsLeftOutOnRequest) {
  struct Case {
    const char* label;
    Source source;
    uint32_t oper;
    const char* want;
  };
  // The kHvm insert drops identity column A; the kZqf update by key keeps A in the where clause
  // only.
  const Case cases[] = {
      {"kz4Insert", kHvm, MDS_RRS_OPER_INSERT, R"(insert into "S"."T" ("B") values(?))"},
      {"morvaneUpdate", kZqf, MDS_RRS_OPER_UPDATE, R"(update "S"."T"  set ("B") = (?) where "A" = ?)"},
  };
  for (const Case& c : cases) {
    RowTable rt("S", "T", {{"A", kIdentity}, {"B"}});
    rt.t.tarOper = c.oper;
    // Only the update needs the key modifier for its where clause.
    rt.t.tarMods = MDS_RRS_MOD_SKIP_IDENTITY | (c.oper == MDS_RRS_OPER_UPDATE ? kPkd : 0);
    ASSERT_EQ(Generate(rt, c.source, EDS_VERB_TARGET), MDS_RET_OK) << c.label;
    EXPECT_EQ(Text(rt.t.EdsTar), c.want) << c.label;
    EXPECT_TRUE(rt.t.prepState & MDS_RRS_STATE_IDENTITY) << c.label;
  }
  // Without the modifier the identity column stays.
  RowTable rt("S", "T", {{"A", kIdentity}, {"B"}});
  rt.t.tarOper = MDS_RRS_OPER_INSERT;
  ASSERT_EQ(Generate(rt, kHvm, EDS_VERB_TARGET), MDS_RET_OK);
  EXPECT_EQ(Text(rt.t.EdsTar), R"(insert into "S"."T" ("A","B") values(?,?))");
  EXPECT_FALSE(rt.t.prepState & MDS_RRS_STATE_IDENTITY);
}

TEST(VerbGenerator, IdentityValueTexts) {
  // Identity column A is second, seqNo 2; entry 0 serves seqNo 7, which names no column, and is
  // passed over, while entry 3 serves A.
  RowTable rt("S", "T", {{"B"}, {"A", kIdentity}});
  rt.IdentityText(0, 7, "\"OTHER\".NEXTVAL");
  rt.IdentityText(3, 2, "\"SEQ\".NEXTVAL");
  rt.t.tarOper = MDS_RRS_OPER_INSERT;
  ASSERT_EQ(Generate(rt, kOra, EDS_VERB_TARGET), MDS_RET_OK);
  // A's value is the identity text itself, not a marker; B keeps :H0001.
  EXPECT_EQ(Text(rt.t.EdsTar), R"(insert into "S"."T" ("B","A") values(:H0001,"SEQ".NEXTVAL))");
  EXPECT_TRUE(rt.t.prepState & MDS_RRS_STATE_IDENTITY);
}

TEST(VerbGenerator, IdentityValueTextsMissing) {
  struct Case {
    const char* label;
    uint32_t oper;
    bool someTexts;
    const char* detail;
  };
  // With no texts at all an insert reports the generic detail; texts that do not serve A report
  // A's seqNo, and update-then-insert reports that seqNo even with no texts.
  const Case cases[] = {
      {"noTexts", MDS_RRS_OPER_INSERT, false, "No IDENTITY Func Names"},
      {"notThisColumn", MDS_RRS_OPER_INSERT, true, "IDENTITY Func VCOL=2"},
      {"updateThenInsert", MDS_RRS_OPER_UPDATE_INSERT, false, "IDENTITY Func VCOL=2"},
  };
  for (const Case& c : cases) {
    RowTable rt("S", "T", {{"B"}, {"A", kIdentity}});
    if (c.someTexts) rt.IdentityText(0, 1, "\"SEQ\".NEXTVAL");
    rt.t.tarOper = c.oper;
    rt.t.tarMods = kPkd;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Generate(rt, kOra, EDS_VERB_TARGET, fb), MDS_RET_SPISPSISYN) << c.label;
    EXPECT_EQ(fb.RCode, MDS_RET_SPISPSISYN);
    EXPECT_STREQ(fb.MdsWrn, c.detail) << c.label;
    EXPECT_EQ(rt.t.EdsTarAINS.text, nullptr) << c.label;
    // The update of update-then-insert was stored before the insert failed.
    EXPECT_EQ(rt.t.EdsTar.text != nullptr, c.oper == MDS_RRS_OPER_UPDATE_INSERT) << c.label;
  }
}

// --- Cursor-name room -----------------------------------------------------

TEST(VerbGenerator, PositionedTextsLeaveRoomForTheCursorName) {
  // Each of these sources ends its positioned texts with a cursor clause, unlike Oracle below.
  for (const Source source : {kHvm, kSyb, kMss, kZqf}) {
    auto rt = KeyedST();
    rt->t.srcMods = kPos;
    ASSERT_EQ(Generate(*rt, source, EDS_VERB_SOURCE), MDS_RET_OK);
    const std::pair<MDS_RRS_TEXT*, char*> texts[] = {{&rt->t.EdsSrcPUPD, rt->t.EdsSrcPUPDCursor},
                                                      {&rt->t.EdsSrcPDEL, rt->t.EdsSrcPDELCursor}};
    for (const auto& [slot, cursor] : texts) {
      const std::string text = Text(*slot);
      ASSERT_NE(cursor, nullptr);
      // The cursor place starts right after the recorded text, so a driver writing the name there
      // appends it to the statement.
      EXPECT_EQ(cursor, slot->text + slot->len);
      const MdsVector& entry = Entry(source);
      // The recorded text ends in the entry's own positioned fragment.
      EXPECT_EQ(text.substr(text.size() - entry.lenPositioned), entry.fragPositioned);
      // The longest name fits with the NUL behind it; ASan watches the end.
      std::memset(cursor, 'C', MDS_RRS_CURSOR_NAME_ROOM);
      // After filling the room, strlen reaches len plus the room, so a NUL lies right behind it.
      EXPECT_EQ(std::strlen(slot->text), slot->len + MDS_RRS_CURSOR_NAME_ROOM);
    }
  }
}

TEST(VerbGenerator, OraclePositionedTextsRecordNoCursor) {
  auto rt = KeyedST();
  rt->t.srcMods = kPos;
  ASSERT_EQ(Generate(*rt, kOra, EDS_VERB_SOURCE), MDS_RET_OK);
  // Oracle positions by ROWID through a marker, so there is no place for a cursor name.
  EXPECT_EQ(Text(rt->t.EdsSrcPUPD), R"(update "S"."T"  set "B" = :H0002 WHERE ROWID = :RID )");
  EXPECT_EQ(rt->t.EdsSrcPUPDCursor, nullptr);
  EXPECT_EQ(rt->t.EdsSrcPDELCursor, nullptr);
}

// --- Failures -------------------------------------------------------------

TEST(VerbGenerator, TransferBuildingTheSecondLobSelectTwiceKeepsTheLaterText) {
  // Positioned source texts and an updating target both build the second LOB
  // select; the first text must be freed, not leaked (LeakSanitizer checks).
  RowTable rt("S", "T", {{"A", kKey}, {"L", kLob, kAdtBlob}, {"B"}});
  rt.t.srcOper = 10;
  rt.t.srcMods = kPos;
  rt.t.tarOper = 2;
  rt.t.tarMods = kPkd;
  ASSERT_EQ(Generate(rt, kSyb, EDS_VERB_SOURCE | EDS_VERB_TARGET), MDS_RET_OK);
  // Only presence is checked here; a leaked first text would show at process exit.
  EXPECT_NE(rt.t.EdsTarLOB2.text, nullptr);
  EXPECT_NE(rt.t.EdsTar.text, nullptr);
}

TEST(VerbGenerator, TextsAlreadyInTheSlotsAreTheRowTablesAndStayUntouched) {
  // The row-table release owns whatever a slot held before the call; here
  // those texts are not even heap blocks, so freeing one would abort.
  RowTable rt("S", "T", {{"A", kKey}, {"L", kLob, kAdtBlob}, {"B"}});
  rt.t.srcMods = kPos;
  rt.t.tarOper = MDS_RRS_OPER_UPDATE_INSERT;
  rt.t.tarMods = kPkd;
  // Seven stack buffers, "owned0" to "owned6", each with its NUL, recorded with length 6; none is
  // a heap block.
  char owned[7][8];
  const std::vector<MDS_RRS_TEXT*> slots = rt.Slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::memcpy(owned[i], "owned?", 7);
    owned[i][5] = static_cast<char>('0' + i);
    *slots[i] = {6, owned[i]};
  }
  ASSERT_EQ(Generate(rt, kSyb, EDS_VERB_SOURCE | EDS_VERB_TARGET), MDS_RET_OK);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Each slot now holds a new text, and the old buffer keeps its contents, so the generator
    // neither freed nor wrote through it.
    EXPECT_NE(slots[i]->text, owned[i]) << i;
    EXPECT_EQ(std::string(owned[i]), "owned" + std::to_string(i));
  }
  EXPECT_EQ(Text(rt.t.EdsTarLOB2), R"(select "L" from "S"."T"  where "A" = ?)");
}

TEST(VerbGenerator, RefusesWhatItCannotRead) {
  // Without a feedback record there is nowhere to report, so only the code comes back.
  EXPECT_EQ(EdsVerb_Generate(nullptr, nullptr, nullptr, nullptr, EDS_VERB_SOURCE),
            MDS_RET_IVL_EHR);
  MDS_FEEDBACK foreign = NewFeedback();
  // A feedback with another format id is refused the same way and left unwritten, RCode staying 0.
  foreign.FMTID = 0x01020180;
  EXPECT_EQ(EdsVerb_Generate(nullptr, nullptr, nullptr, &foreign, EDS_VERB_SOURCE),
            MDS_RET_IVL_EHR);
  EXPECT_EQ(foreign.RCode, 0);

  struct Case {
    const char* label;
    bool table;
    FMTID id;
    bool entry;
    int32_t rc;
    const char* detail;
  };
  // No table and no registry entry are both reference errors, a table with the definition's format
  // id a handle error; the tied format id is accepted. The no-table detail ends in a blank.
  const Case cases[] = {
      {"noTable", false, 0, true, MDS_RET_IVL_REF, "MDS_RRS_TBL "},
      {"foreignId", true, MDS_RRS_PDEF_FMTID, true, MDS_RET_IVL_HDL, "MDS_RRS_TBL FMTID"},
      {"noEntry", true, MDS_RRS_TBL_GEN_FMTID, false, MDS_RET_IVL_REF, "MdsVector"},
      {"tied", true, MDS_RRS_TBL_TIED_FMTID, true, MDS_RET_OK, ""},
  };
  for (const Case& c : cases) {
    auto rt = KeyedST();
    rt->t.FMTID = c.id;
    rt->t.pMdsVector = c.entry ? &Entry(kHvm) : nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(EdsVerb_Generate(nullptr, nullptr, c.table ? &rt->t : nullptr, &fb, EDS_VERB_SOURCE),
              c.rc)
        << c.label;
    EXPECT_EQ(fb.RCode, c.rc) << c.label;
    EXPECT_STREQ(fb.MdsWrn, c.detail) << c.label;
    // The select text is stored only when the call succeeds.
    EXPECT_EQ(rt->t.EdsSrc.text != nullptr, c.rc == MDS_RET_OK) << c.label;
  }
}

TEST(VerbGenerator, SelectionBeyondTheWorkBuffer) {
  struct Case {
    const char* label;
    int32_t kind;
    uint32_t oper;
  };
  // A 300000-blank selection overruns the work buffer for the select, the target update and the
  // target delete alike.
  for (const Case& c : {Case{"select", EDS_VERB_SOURCE, 10}, Case{"update", EDS_VERB_TARGET, 2},
                        Case{"delete", EDS_VERB_TARGET, 3}}) {
    auto rt = KeyedST();
    rt->Select(std::string(300000, ' '));
    rt->TarSelect(std::string(300000, ' '));
    rt->t.srcMods = MDS_RRS_MOD_SEL | kPos;
    rt->t.tarOper = c.oper;
    rt->t.tarMods = MDS_RRS_MOD_SEL;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Generate(*rt, kHvm, c.kind, fb), MDS_RET_SYS_STGOVRFLW) << c.label;
    EXPECT_STREQ(fb.MdsWrn, "SELECT CRITERIA");
    // No slot holds a text afterwards, not even the select for the target kinds.
    for (MDS_RRS_TEXT* slot : rt->Slots()) EXPECT_EQ(slot->text, nullptr) << c.label;
  }
  // A selection that just fits is taken, the blank an update puts before it
  // counted; one byte more is refused.
  constexpr std::size_t kLimit = spi::VerbText::kInitialCapacity - 2;
  const std::string selectHead = R"(select "A","B" from "S"."T" )";
  const std::string updateHead = R"(update "S"."T"  set ("B") = (?) )";
  // Each head plus kLimit - head.size() blanks makes a text of exactly kLimit characters; one more
  // blank is refused.
  for (const std::size_t more : {0, 1}) {
    auto rt = KeyedST();
    rt->Select(std::string(kLimit - selectHead.size() + more, ' '));
    rt->t.srcMods = MDS_RRS_MOD_SEL;
    rt->TarSelect(std::string(kLimit - updateHead.size() + more, ' '));
    rt->t.tarOper = MDS_RRS_OPER_UPDATE;
    rt->t.tarMods = MDS_RRS_MOD_SEL;
    // Both kinds run on the same table, the source select and target update each sized to the
    // limit.
    for (const int32_t kind : {EDS_VERB_SOURCE, EDS_VERB_TARGET}) {
      EXPECT_EQ(Generate(*rt, kHvm, kind), more == 0 ? MDS_RET_OK : MDS_RET_SYS_STGOVRFLW)
          << kind << " " << more;
    }
    if (more == 0) {
      EXPECT_EQ(rt->t.EdsSrc.len, static_cast<int32_t>(kLimit));
      EXPECT_EQ(rt->t.EdsTar.len, static_cast<int32_t>(kLimit));
    }
  }
}


struct AllocCase {
  const char* label;
  int32_t kind;
  uint32_t oper;
  // Which C-heap allocation fails, counting from 1 within the scope of FailingCHeap; the table
  // shows the scratch buffer is the first one.
  int failAt;
  const char* detail;
  int storedBefore;  // texts stored by the builders that ran before
};

void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.label; }

class AllocationFailure : public testing::TestWithParam<AllocCase> {};

TEST_P(AllocationFailure, ReportsTheBufferAndKeepsEarlierTexts) {
  const AllocCase& c = GetParam();
  // Key A and a LOB under Sybase, so the LOB selects are built and each step's allocation can be
  // reached.
  RowTable rt("S", "T", {{"A", kKey}, {"L", kLob, kAdtBlob}});
  rt.t.srcMods = kPos;
  rt.t.tarOper = c.oper;
  rt.t.tarMods = kPkd;
  MDS_FEEDBACK fb = NewFeedback();
  {
    spi::testing::FailingCHeap fail(c.failAt);
    EXPECT_EQ(Generate(rt, kSyb, c.kind, fb), MDS_RET_SYS_MALLOC);
  }
  EXPECT_EQ(fb.RCode, MDS_RET_SYS_MALLOC);
  EXPECT_STREQ(fb.MdsWrn, c.detail);
  EXPECT_STREQ(fb.MdsTxt, "");
  int stored = 0;
  // Counts every slot still holding a text, to show earlier builders' texts stay.
  for (MDS_RRS_TEXT* slot : rt.Slots()) stored += slot->text != nullptr;
  EXPECT_EQ(stored, c.storedBefore);
}

// After the scratch buffer, the source texts allocate select, positioned update, second LOB select
// and positioned delete in that order; a failure at the update leaves the select, at the delete
// three texts. The alternate insert fails at allocation 4 with two texts already stored.
INSTANTIATE_TEST_SUITE_P(
    Generator, AllocationFailure,
    testing::Values(AllocCase{"scratch", EDS_VERB_SOURCE, 0, 1, "EDS_VERB_TEMPCT_BUF", 0},
                    AllocCase{"select", EDS_VERB_SOURCE, 0, 2, "EDS_VERB_SELECT_BUF", 0},
                    AllocCase{"positionedUpdate", EDS_VERB_SOURCE, 0, 3, "EDS_VERB_UPDATE_BUF", 1},
                    AllocCase{"lob2AfterUpdate", EDS_VERB_SOURCE, 0, 4, "EDS_VERB_LOB2_BUF", 2},
                    AllocCase{"positionedDelete", EDS_VERB_SOURCE, 0, 5, "EDS_VERB_DELETE_BUF", 3},
                    AllocCase{"insert", EDS_VERB_TARGET, 1, 2, "EDS_VERB_INSERT_BUF", 0},
                    AllocCase{"lob1AfterInsert", EDS_VERB_TARGET, 1, 3, "EDS_VERB_LOB1_BUF", 1},
                    AllocCase{"update", EDS_VERB_TARGET, 2, 2, "EDS_VERB_UPDATE_BUF", 0},
                    AllocCase{"delete", EDS_VERB_TARGET, 3, 2, "EDS_VERB_DELETE_BUF", 0},
                    AllocCase{"alternateInsert", EDS_VERB_TARGET, 4, 4, "EDS_VERB_INSERT_BUF", 2}));

TEST(VerbGenerator, FailedGrowthOfTheWorkBuffer) {
  // 1024 aliases of 255 quotes, each written as 512 characters, overrun the scratch buffer's first
  // size.
  const std::string quotes(255, '"');
  std::vector<Col> cols;
  for (int i = 0; i < 1024; ++i) cols.push_back({"C", 0, 0, quotes});
  RowTable rt("S", "T", cols);
  rt.t.tarOper = MDS_RRS_OPER_INSERT;
  MDS_FEEDBACK fb = NewFeedback();
  {
    // Here the second allocation is the scratch buffer's growth, reported under the scratch
    // buffer's name, and no insert text is stored.
    spi::testing::FailingCHeap fail(2);
    EXPECT_EQ(Generate(rt, kHvm, EDS_VERB_TARGET, fb), MDS_RET_SYS_MALLOC);
  }
  EXPECT_STREQ(fb.MdsWrn, "EDS_VERB_TEMPCT_BUF");
  EXPECT_EQ(rt.t.EdsTar.text, nullptr);
}

}  // namespace
