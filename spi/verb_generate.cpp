#include "spi/verb_generate.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "spi/ds_records.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/return_codes.h"
#include "spi/verb_text.h"

namespace spi {
namespace {

// edsProp bits of a data source that shape its texts.
constexpr uint32_t kPropAssignByColumn = 0x20000;
constexpr uint32_t kPropForUpdate = 0x40000;
constexpr uint32_t kPropNamedMarkers = 0x80000;
constexpr uint32_t kPropNamedWithLobs = 0x100000;
constexpr uint32_t kPropInsertSkipsIdentity = 0x200000;
constexpr uint32_t kPropIdentityTexts = 0x400000;
constexpr uint32_t kPropReturning = 0x800000;
constexpr uint32_t kPropLobConstructors = 0x1000000;
constexpr uint32_t kPropLobSelects = 0x2000000;
constexpr uint32_t kPropLobsLast = 0x4000000;
constexpr uint32_t kPropSpecialApart = 0x8000000;
constexpr uint32_t kPropCursorPosition = 0x10000000;
constexpr uint32_t kPropUpdateSkipsIdentity = 0x20000000;

// Table definition flags.
constexpr uint32_t kTableHasIdentity = 0x800;
constexpr uint32_t kTableHasKey = 0x10000;

constexpr uint8_t kAdtBlob = 150;

// A text that takes in the caller's selection text may not pass the first
// work buffer's size less its two closing bytes; only generated text makes
// the buffer grow.
constexpr std::size_t kSelectionLimit = VerbText::kInitialCapacity - 2;

// What the generator reads of a data source's registry entry.
struct VerbDialect {
  uint32_t edsProp;
  char marker;
  std::string_view returning;   // before a returning list
  std::string_view emptyClob;   // empty character LOB constructor
  std::string_view emptyBlob;   // empty binary LOB constructor
  std::string_view positioned;  // the positioned clause
};

enum class Style {
  kNone,             // every marker "?"
  kNamed,            // named markers
  kNamedLobs,        // named markers, the table has LOB columns
  kLobConstructors,  // named markers, stored LOBs take an empty constructor
  kReturning,        // named markers and a returning list
};

bool Has(uint32_t word, uint32_t bits) { return (word & bits) != 0; }

std::string_view Text(const char* text, std::size_t length) {
  return text != nullptr ? std::string_view(text, length) : std::string_view();
}

VerbDialect DialectOf(const MdsVector& entry) {
  return {entry.edsProp,
          entry.marker,
          Text(entry.fragReturning, entry.lenReturning),
          Text(entry.fragEmptyClob, entry.lenEmptyClob),
          Text(entry.fragEmptyBlob, entry.lenEmptyBlob),
          Text(entry.fragPositioned, entry.lenPositioned)};
}

std::string_view Name(const MDS_RRS_COL& col) { return Text(col.name, col.nameLen); }
std::string_view Alias(const MDS_RRS_COL& col) { return Text(col.aliasName, col.aliasLen); }
using NameOf = std::string_view (*)(const MDS_RRS_COL&);

// The column arrays hold descriptors or pointers to them.
const MDS_RRS_COL& Deref(const MDS_RRS_COL& col) { return col; }
const MDS_RRS_COL& Deref(const MDS_RRS_COL* col) { return *col; }

bool NoText(const MDS_RRS_COL& col) { return Has(col.options, MDS_COLOPT_NO_TEXT); }
bool None(const MDS_RRS_COL&) { return false; }

// One comma-separated list, which may be written in several runs.
class CommaList {
 public:
  explicit CommaList(VerbText& w) : w_(w) {}
  // Starts an item: a comma before every item but the first.
  void Next() {
    if (count_++ > 0) w_.Append(',');
  }
  uint16_t count() const { return count_; }

 private:
  VerbText& w_;
  uint16_t count_ = 0;
};

template <typename T>
std::span<T> Array(T* first, std::size_t count) {
  return first != nullptr ? std::span<T>(first, count) : std::span<T>();
}

class Generator {
 public:
  Generator(MDS_RRS_TBL& table, const VerbDialect& dialect, MDS_FEEDBACK* fb, VerbText& work)
      : t_(table), ds_(dialect), fb_(fb), w_(work) {}

  int32_t Source();
  int32_t Target();

 private:
  int32_t Select();
  int32_t Insert(MDS_RRS_TEXT& slot, uint16_t& leftOutCount);
  int32_t Update(bool positioned);
  int32_t Delete(bool positioned);
  int32_t LobSelect(MDS_RRS_TEXT& slot, std::string_view failDetail);

  void DecideStyle();
  template <typename Cols, typename LeftOut>
  void Names(CommaList& list, Cols cols, NameOf nameOf, LeftOut leftOut);
  template <typename LeftOut, typename Write>
  int32_t Values(LeftOut leftOut, Write write);
  int32_t RowsClause(bool positioned, bool blankBeforeSelection, std::size_t& cursorAt);
  void KeyWhere();
  void Returning();
  void Value(const MDS_RRS_COL& col, uint16_t ordinal);
  void QualifiedTable(std::string_view schema, std::string_view table);
  void AliasTable();
  int32_t Selection(const MDS_RRS_TEXT& selection, bool blankFirst);
  std::string_view IdentityText(uint16_t seqNo) const;
  int32_t Store(MDS_RRS_TEXT& slot, std::string_view failDetail, char** cursor = nullptr,
                std::size_t cursorAt = 0);
  int32_t Failure(int32_t code, std::string_view detail) {
    SetDetail(fb_, detail);
    return code;
  }

  std::span<MDS_RRS_COL> Columns() const { return Array(t_.vcolSet, t_.vcolCnt); }
  std::span<MDS_RRS_COL*> KeyColumns() const { return Array(t_.ppKeyCols, t_.cntPkdCol); }
  std::span<MDS_RRS_COL*> LobColumns() const { return Array(t_.ppLobCols, t_.cntLobCol); }
  std::span<MDS_RRS_COL*> SpecialColumns() const { return Array(t_.ppSpecCols, t_.cntEvdCol); }
  int StoredLobs() const { return std::max(0, t_.cntLobCol - t_.cntLobEds); }
  bool Prop(uint32_t bits) const { return Has(ds_.edsProp, bits); }

  MDS_RRS_TBL& t_;
  const VerbDialect& ds_;
  MDS_FEEDBACK* fb_;
  VerbText& w_;
  Style style_ = Style::kNone;
  // The slots this call has filled so far.
  std::array<const MDS_RRS_TEXT*, 7> filled_{};
  std::size_t filledCount_ = 0;
};

// The later rules win.
void Generator::DecideStyle() {
  style_ = Style::kNone;
  if (Prop(kPropNamedMarkers)) style_ = Style::kNamed;
  if (Prop(kPropNamedWithLobs) && t_.cntLobCol > 0) style_ = Style::kNamedLobs;
  if (Prop(kPropLobConstructors) && StoredLobs() > 0) style_ = Style::kLobConstructors;
  if (Prop(kPropReturning) && !Prop(kPropLobConstructors) && StoredLobs() > 0) {
    style_ = Style::kReturning;
  }
}

void Generator::QualifiedTable(std::string_view schema, std::string_view table) {
  w_.AppendName(schema);
  w_.Append('.');
  w_.AppendName(table);
}

void Generator::AliasTable() {
  QualifiedTable(Text(t_.pAliasSchema, t_.aliasSchemaLen), Text(t_.pAliasTable, t_.aliasTableLen));
}

// The names of the columns of `cols` that are not left out, each an item
// of `list`.
template <typename Cols, typename LeftOut>
void Generator::Names(CommaList& list, Cols cols, NameOf nameOf, LeftOut leftOut) {
  for (const auto& entry : cols) {
    const MDS_RRS_COL& col = Deref(entry);
    if (leftOut(col)) continue;
    list.Next();
    w_.AppendName(nameOf(col));
  }
}

// One comma-separated item per column not left out, in column order, each
// written by write(column, ordinal); the ordinal counts every column from 1,
// so the columns left out keep their numbers. The first item that fails
// ends the list with its code.
template <typename LeftOut, typename Write>
int32_t Generator::Values(LeftOut leftOut, Write write) {
  CommaList list(w_);
  uint16_t ordinal = 0;
  for (const MDS_RRS_COL& col : Columns()) {
    ++ordinal;
    if (leftOut(col)) continue;
    list.Next();
    if (const int32_t rc = write(col, ordinal); rc != MDS_RET_OK) return rc;
  }
  return MDS_RET_OK;
}

// What picks the rows of an update or delete: the positioned clause (with
// the place behind it for the cursor name), the key condition or the
// caller's selection text, which starts with its own first word.
int32_t Generator::RowsClause(bool positioned, bool blankBeforeSelection, std::size_t& cursorAt) {
  if (positioned) {
    w_.Append(ds_.positioned);
    cursorAt = w_.size();
  } else if (Has(t_.tarMods, MDS_RRS_MOD_PKD)) {
    KeyWhere();
  } else if (Has(t_.tarMods, MDS_RRS_MOD_SEL)) {
    return Selection(t_.TarSel, blankBeforeSelection);
  }
  return MDS_RET_OK;
}

void Generator::Value(const MDS_RRS_COL& col, uint16_t ordinal) {
  if (style_ == Style::kNone) {
    w_.Append('?');
  } else if (style_ == Style::kLobConstructors && Has(col.options, MDS_COLOPT_LOB) &&
             !Has(col.options, MDS_COLOPT_LOB_OUTSIDE)) {
    w_.Append(col.mdsAdt == kAdtBlob ? ds_.emptyBlob : ds_.emptyClob);
  } else {
    w_.AppendMarker(ds_.marker, 'H', ordinal);
  }
}

void Generator::KeyWhere() {
  t_.prepState |= MDS_RRS_STATE_KEY_WHERE;
  w_.Append(" where ");
  uint16_t ordinal = 0;
  for (const MDS_RRS_COL* key : KeyColumns()) {
    if (ordinal++ > 0) w_.Append(" and ");
    w_.AppendName(Alias(*key));
    w_.Append(" = ");
    if (style_ == Style::kNone) {
      w_.Append('?');
    } else {
      w_.AppendMarker(ds_.marker, 'P', ordinal);
    }
  }
}

void Generator::Returning() {
  w_.Append(ds_.returning);
  CommaList stored(w_);
  Names(stored, LobColumns(), Alias,
        [](const MDS_RRS_COL& lob) { return Has(lob.options, MDS_COLOPT_LOB_OUTSIDE); });
  w_.Append(" into ");
  CommaList markers(w_);
  for (uint16_t ordinal = 1; ordinal <= stored.count(); ++ordinal) {
    markers.Next();
    w_.AppendMarker(ds_.marker, 'R', ordinal);
  }
}

int32_t Generator::Selection(const MDS_RRS_TEXT& selection, bool blankFirst) {
  if (selection.len <= 0 || selection.text == nullptr) return MDS_RET_OK;
  const std::size_t length = static_cast<std::size_t>(selection.len) + (blankFirst ? 1 : 0);
  if (w_.size() + length > kSelectionLimit) {
    return Failure(MDS_RET_SYS_STGOVRFLW, "SELECT CRITERIA");
  }
  if (blankFirst) w_.Append(' ');
  w_.Append(std::string_view(selection.text, static_cast<std::size_t>(selection.len)));
  return MDS_RET_OK;
}

std::string_view Generator::IdentityText(uint16_t seqNo) const {
  if (t_.pPdef == nullptr) return {};
  for (const MDS_RRS_IDTEXT& entry : t_.pPdef->idTexts) {
    if (entry.seqNo == seqNo && entry.len > 0 && entry.text != nullptr) {
      return {entry.text, entry.len};
    }
  }
  return {};
}

int32_t Generator::Store(MDS_RRS_TEXT& slot, std::string_view failDetail, char** cursor,
                         std::size_t cursorAt) {
  if (w_.failed()) return Failure(MDS_RET_SYS_MALLOC, "EDS_VERB_TEMPCT_BUF");
  char* text = StoreText(w_.view(), cursor != nullptr ? MDS_RRS_CURSOR_NAME_ROOM : 0);
  if (text == nullptr) return Failure(MDS_RET_SYS_MALLOC, failDetail);
  // A text the slot held before the call belongs to the row table, whose
  // release frees it: it is replaced, never freed here. A transfer whose
  // source asks for positioned texts and whose target updates builds the
  // second LOB select twice in one call; the later text wins and the earlier
  // one, this call's own, must not be leaked.
  const auto filledEnd = filled_.begin() + filledCount_;
  if (std::find(filled_.begin(), filledEnd, &slot) != filledEnd) {
    std::free(slot.text);
  } else if (filledCount_ < filled_.size()) {
    filled_[filledCount_++] = &slot;
  }
  slot.text = text;
  slot.len = static_cast<int32_t>(w_.size());
  if (cursor != nullptr) *cursor = text + cursorAt;
  return MDS_RET_OK;
}

int32_t Generator::Select() {
  const bool lobsLast = Prop(kPropLobsLast) && t_.cntLobCol > 0;
  const bool specialApart = Prop(kPropSpecialApart) && t_.cntEvdCol > 0;

  w_.Clear();
  w_.Append("select ");
  CommaList names(w_);
  Names(names, Columns(), Name, [&](const MDS_RRS_COL& col) {
    return NoText(col) || (lobsLast && Has(col.options, MDS_COLOPT_LOB)) ||
           (specialApart && Has(col.options, MDS_COLOPT_CAT16));
  });
  if (specialApart) Names(names, SpecialColumns(), Name, NoText);
  if (lobsLast) Names(names, LobColumns(), Name, NoText);
  w_.Append(" from ");
  QualifiedTable(Text(t_.pSchema, t_.schemaLen), Text(t_.pTable, t_.tableLen));
  w_.Append(' ');
  if (Has(t_.srcMods, MDS_RRS_MOD_SEL)) {
    if (const int32_t rc = Selection(t_.SrcSel, false); rc != MDS_RET_OK) return rc;
  }
  if (Has(t_.srcMods, MDS_RRS_MOD_POSITIONED) && Prop(kPropForUpdate)) w_.Append(" for update");

  if (const int32_t rc = Store(t_.EdsSrc, "EDS_VERB_SELECT_BUF"); rc != MDS_RET_OK) return rc;
  t_.leftOutSrc = static_cast<uint16_t>(std::count_if(Columns().begin(), Columns().end(), NoText));
  return MDS_RET_OK;
}

int32_t Generator::Insert(MDS_RRS_TEXT& slot, uint16_t& leftOutCount) {
  const bool skipIdentity =
      Prop(kPropInsertSkipsIdentity) && Has(t_.tarMods, MDS_RRS_MOD_SKIP_IDENTITY);
  if (skipIdentity && Has(t_.flags, kTableHasIdentity)) t_.prepState |= MDS_RRS_STATE_IDENTITY;
  const bool skipVirtual = t_.cntVirtCol >= 1 && !Has(t_.tarMods, MDS_RRS_MOD_KEEP_VIRTUAL);
  if (skipVirtual) t_.prepState |= MDS_RRS_STATE_VIRTUAL_OUT;
  DecideStyle();
  auto leftOut = [&](const MDS_RRS_COL& col) {
    return Has(col.options, MDS_COLOPT_NO_TEXT) ||
           (skipIdentity && Has(col.options, MDS_COLOPT_IDENTITY)) ||
           (skipVirtual && Has(col.options, MDS_COLOPT_VIRTUAL));
  };

  w_.Clear();
  w_.Append("insert into ");
  AliasTable();
  w_.Append(" (");
  CommaList names(w_);
  Names(names, Columns(), Alias, leftOut);
  w_.Append(") values(");
  const int32_t rc = Values(leftOut, [&](const MDS_RRS_COL& col, uint16_t ordinal) {
    if (!Prop(kPropIdentityTexts) || !Has(col.options, MDS_COLOPT_IDENTITY)) {
      Value(col, ordinal);
      return MDS_RET_OK;
    }
    const std::string_view text = IdentityText(col.seqNo);
    if (text.empty()) {
      SetDetailF(fb_, "IDENTITY Func VCOL=%hd", static_cast<short>(ordinal));
      return MDS_RET_SPISPSISYN;
    }
    w_.Append(text);
    t_.prepState |= MDS_RRS_STATE_IDENTITY;
    return MDS_RET_OK;
  });
  if (rc != MDS_RET_OK) return rc;
  w_.Append(')');
  if (style_ == Style::kReturning) Returning();

  if (const int32_t stored = Store(slot, "EDS_VERB_INSERT_BUF"); stored != MDS_RET_OK) {
    return stored;
  }
  leftOutCount = static_cast<uint16_t>(std::count_if(Columns().begin(), Columns().end(), leftOut));
  if (Prop(kPropLobSelects) && t_.cntLobCol > 0) {
    return LobSelect(t_.EdsTarLOB1, "EDS_VERB_LOB1_BUF");
  }
  return MDS_RET_OK;
}

int32_t Generator::Update(bool positioned) {
  const bool hasKey = Has(t_.flags, kTableHasKey);
  const bool skipVirtual = t_.cntVirtCol >= 1 && !Has(t_.tarMods, MDS_RRS_MOD_KEEP_VIRTUAL);
  const bool skipIdentity =
      Prop(kPropUpdateSkipsIdentity) && Has(t_.tarMods, MDS_RRS_MOD_SKIP_IDENTITY);
  auto leftOut = [&](const MDS_RRS_COL& col) {
    return NoText(col) || (hasKey && Has(col.options, MDS_COLOPT_KEY)) ||
           (skipIdentity && Has(col.options, MDS_COLOPT_IDENTITY)) ||
           (skipVirtual && Has(col.options, MDS_COLOPT_VIRTUAL));
  };
  // With nothing to assign the text would be no statement at all.
  if (std::all_of(Columns().begin(), Columns().end(), leftOut)) {
    SetDetailF(fb_, "No SET Columns %.*s.%.*s", int{t_.aliasSchemaLen},
               t_.pAliasSchema != nullptr ? t_.pAliasSchema : "", int{t_.aliasTableLen},
               t_.pAliasTable != nullptr ? t_.pAliasTable : "");
    return MDS_RET_SPISPSUSYN;
  }
  if (hasKey) t_.prepState |= MDS_RRS_STATE_KEY_OUT;
  if (skipVirtual) t_.prepState |= MDS_RRS_STATE_VIRTUAL_OUT;
  if (skipIdentity && Has(t_.flags, kTableHasIdentity)) t_.prepState |= MDS_RRS_STATE_IDENTITY;
  DecideStyle();
  // Keys addressed by the key condition are not missing from the row.
  const bool keysAddressed = hasKey && Has(t_.tarMods, MDS_RRS_MOD_PKD);
  uint16_t leftOutCount = 0;
  for (const MDS_RRS_COL& col : Columns()) {
    if (leftOut(col) && !(keysAddressed && Has(col.options, MDS_COLOPT_KEY))) ++leftOutCount;
  }

  w_.Clear();
  w_.Append("update ");
  AliasTable();
  w_.Append(' ');
  if (Prop(kPropAssignByColumn)) {
    w_.Append(" set ");
    Values(leftOut, [&](const MDS_RRS_COL& col, uint16_t ordinal) {
      w_.AppendName(Alias(col));
      w_.Append(" = ");
      Value(col, ordinal);
      return MDS_RET_OK;
    });
  } else {
    w_.Append(" set (");
    CommaList names(w_);
    Names(names, Columns(), Alias, leftOut);
    w_.Append(") = (");
    Values(leftOut, [&](const MDS_RRS_COL& col, uint16_t ordinal) {
      Value(col, ordinal);
      return MDS_RET_OK;
    });
    w_.Append(')');
  }
  const bool recordCursor = positioned && Prop(kPropCursorPosition);
  std::size_t cursorAt = 0;
  // The set list ends on a value, so a selection text needs a blank first.
  if (const int32_t rc = RowsClause(positioned, true, cursorAt); rc != MDS_RET_OK) return rc;
  if (style_ == Style::kReturning) Returning();

  MDS_RRS_TEXT& slot = positioned ? t_.EdsSrcPUPD : t_.EdsTar;
  const int32_t rc = Store(slot, "EDS_VERB_UPDATE_BUF",
                           recordCursor ? &t_.EdsSrcPUPDCursor : nullptr, cursorAt);
  if (rc != MDS_RET_OK) return rc;
  t_.leftOutTar = leftOutCount;
  if (Prop(kPropLobSelects) && t_.cntLobCol > 0) {
    return LobSelect(t_.EdsTarLOB2, "EDS_VERB_LOB2_BUF");
  }
  return MDS_RET_OK;
}

int32_t Generator::Delete(bool positioned) {
  // The positioned delete keeps the style of its call. A target delete binds
  // its key columns by name where the dialect names every marker, and by
  // "?" elsewhere, also where only tables with LOB columns get named ones.
  if (!positioned) style_ = Prop(kPropNamedMarkers) ? Style::kNamed : Style::kNone;
  w_.Clear();
  w_.Append("delete from ");
  AliasTable();
  w_.Append(' ');
  const bool recordCursor = positioned && Prop(kPropCursorPosition);
  std::size_t cursorAt = 0;
  if (const int32_t rc = RowsClause(positioned, false, cursorAt); rc != MDS_RET_OK) return rc;
  MDS_RRS_TEXT& slot = positioned ? t_.EdsSrcPDEL : t_.EdsTar;
  return Store(slot, "EDS_VERB_DELETE_BUF", recordCursor ? &t_.EdsSrcPDELCursor : nullptr,
               cursorAt);
}

int32_t Generator::LobSelect(MDS_RRS_TEXT& slot, std::string_view failDetail) {
  style_ = Style::kNone;
  // Without key columns there is no way to find the row again: no text.
  if (KeyColumns().empty()) return MDS_RET_OK;
  w_.Clear();
  w_.Append("select ");
  CommaList names(w_);
  Names(names, LobColumns(), Alias, None);
  w_.Append(" from ");
  AliasTable();
  w_.Append(' ');
  KeyWhere();
  return Store(slot, failDetail);
}

int32_t Generator::Source() {
  if (const int32_t rc = Select(); rc != MDS_RET_OK) return rc;
  if (!Has(t_.srcMods, MDS_RRS_MOD_POSITIONED)) return MDS_RET_OK;
  if (const int32_t rc = Update(true); rc != MDS_RET_OK) return rc;
  return Delete(true);
}

int32_t Generator::Target() {
  style_ = Style::kNone;
  switch (t_.tarOper) {
    case MDS_RRS_OPER_INSERT:
      if (Has(t_.flags, kTableHasIdentity) && Prop(kPropIdentityTexts) &&
          (t_.pPdef == nullptr || !Has(t_.pPdef->flags, MDS_PDEF_IDENTITY_TEXTS))) {
        return Failure(MDS_RET_SPISPSISYN, "No IDENTITY Func Names");
      }
      return Insert(t_.EdsTar, t_.leftOutTar);
    case MDS_RRS_OPER_UPDATE:
      return Update(false);
    case MDS_RRS_OPER_DELETE:
      return Delete(false);
    case MDS_RRS_OPER_UPDATE_INSERT:
      if (const int32_t rc = Update(false); rc != MDS_RET_OK) return rc;
      return Insert(t_.EdsTarAINS, t_.leftOutTarAINS);
    default:
      return MDS_RET_OK;
  }
}

int32_t Generate(MDS_RRS_TBL& table, const VerbDialect& dialect, MDS_FEEDBACK* fb,
                 int32_t kind) {
  VerbText work;
  if (!work.Init()) {
    SetDetail(fb, "EDS_VERB_TEMPCT_BUF");
    return MDS_RET_SYS_MALLOC;
  }
  Generator generator(table, dialect, fb, work);
  const auto kinds = static_cast<uint32_t>(kind);
  int32_t rc = MDS_RET_OK;
  if (Has(kinds, EDS_VERB_SOURCE)) rc = generator.Source();
  if (rc == MDS_RET_OK && Has(kinds, EDS_VERB_TARGET)) rc = generator.Target();
  return rc;
}

int32_t Checked(MDS_RRS_TBL* table, MDS_FEEDBACK* fb, int32_t kind) {
  if (table == nullptr) {
    SetDetail(fb, "MDS_RRS_TBL ");
    return MDS_RET_IVL_REF;
  }
  if (!IdWordIs(table, MDS_RRS_TBL_GEN_FMTID) && !IdWordIs(table, MDS_RRS_TBL_TIED_FMTID)) {
    SetDetail(fb, "MDS_RRS_TBL FMTID");
    return MDS_RET_IVL_HDL;
  }
  // The binding does not check its registry lookup, so an unknown source
  // arrives here without an entry.
  if (table->pMdsVector == nullptr) {
    SetDetail(fb, "MdsVector");
    return MDS_RET_IVL_REF;
  }
  return Generate(*table, DialectOf(*table->pMdsVector), fb, kind);
}

}  // namespace
}  // namespace spi

extern "C" int32_t EdsVerb_Generate(MDS_SPI_DSC* /*dsc*/, MDS_CTL_HDL* /*ctl*/,
                                    MDS_RRS_TBL* table, MDS_FEEDBACK* fb, int32_t kind) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  // The caller builds the message lines, so only the code is stored here.
  return spi::StoreCode(fb, spi::Checked(table, fb, kind));
}
