// EdsZqf_SqldaBuild: the plan of a descriptor, its block, and the type map
// from the store's data types to the client's host types.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/sqlda.h"
#include "nds/morvane/sqlda_walk.h"

namespace nds::morvane {
namespace {

constexpr char kSqldaName[] = "VUM_NDS_ZQF_SQLDA";

// What a build mode resolves to: which holder gets the new block, where the selection is kept for
// EdsZqf_LobPut, the walk that picks the columns, the name letter, whether table columns use
// WorkArea2, whether entries point at the fetch-side fields, and which header flag to set when
// some column needs per-row work.
struct Plan {
  mrvc_sqlda** holder;
  ZqfSelection* pair;  // null: the output descriptor, completed after the fetch
  ZqfSelection selection;
  char letter;
  bool alternate;
  bool fetchSide;
  uint32_t workFlag;
};

// The plan of `mode` for `dsc`; nullopt when there is none.
std::optional<Plan> PlanOf(NDS_DSC_HEAD* dsc, uint32_t mode) {
  if (dsc->FMTID == SES_PSM_DSC_FMTID && (mode == kSqldaStatement || mode == kSqldaAlternate)) {
    auto* psm = reinterpret_cast<SES_PSM_DSC*>(dsc);
    MDS_RRS_TBL* tbl = psm->pRTbl;
    if (tbl == nullptr) return std::nullopt;
    ZqfStatementDescriptors* d = DescriptorsOf(psm);
    const bool alternate = mode == kSqldaAlternate;
    // Columns marked NO_TEXT are always skipped. Keys, virtual and identity columns are skipped
    // only when prepState says they are left out of the statement.
    uint32_t skip = MDS_COLOPT_NO_TEXT;
    if ((tbl->prepState & MDS_RRS_STATE_KEY_OUT) != 0) skip |= MDS_COLOPT_KEY;
    if ((tbl->prepState & MDS_RRS_STATE_VIRTUAL_OUT) != 0) skip |= MDS_COLOPT_VIRTUAL;
    if ((tbl->prepState & MDS_RRS_STATE_IDENTITY) != 0) skip |= MDS_COLOPT_IDENTITY;
    uint32_t groups = 0;
    // A delete gets no column group. The keys group and the target parameters exclude each other,
    // and keys win. So a delete with neither has no groups and is answered "No Mode".
    if ((tbl->tarOper & 0xFF) != MDS_RRS_OPER_DELETE) groups |= kGroupColumns;
    if ((tbl->prepState & MDS_RRS_STATE_KEY_WHERE) != 0) {
      groups |= kGroupKeys;
    } else if (tbl->pTarParm != nullptr) {
      groups |= kGroupTargetParams;
    }
    if (groups == 0) return std::nullopt;
    return Plan{alternate ? &d->alternate : &d->primary,
                alternate ? &d->alternatePair : &d->primaryPair,
                {skip, groups},
                'P',
                alternate,
                false,
                kDscRowWork};
  }
  if (dsc->FMTID != SES_QRY_DSC_FMTID) return std::nullopt;
  auto* qry = reinterpret_cast<SES_QRY_DSC*>(dsc);
  MDS_RRS_TBL* tbl = qry->pRTbl;
  if (tbl == nullptr) return std::nullopt;
  ZqfQueryDescriptors* d = DescriptorsOf(qry);
  // Keyed query parameters would need a selection the store never makes;
  // a query is never opened without its parameters.
  if ((mode & kSqldaKeyedParams) != 0) return std::nullopt;
  // The mode bits are tested in this order (parameters, update, output), so a mode carrying
  // several of them gets the first plan that matches.
  if ((mode & kSqldaQueryParams) != 0) {
    return Plan{&d->params, &d->paramPair, {0, kGroupQueryParams}, 'P', false, false,
                kDscRowWork};
  }
  if ((mode & kSqldaQueryUpdate) != 0) {
    // A positioned update always skips the keys, so a key column never becomes a SET entry.
    uint32_t skip = MDS_COLOPT_NO_TEXT | MDS_COLOPT_KEY;
    if ((tbl->prepState & MDS_RRS_STATE_VIRTUAL_OUT) != 0) skip |= MDS_COLOPT_VIRTUAL;
    return Plan{&d->update, &d->updatePair, {skip, kGroupUpdate}, 'U', false, false,
                kDscUpdateWork};
  }
  if ((mode & kSqldaQueryOutput) != 0) {
    // The output plan has no pair, which tells the build to set kDscFetchWork directly. Its
    // entries point at the fetch-side indicator and INT8 image.
    return Plan{&d->output, nullptr, {MDS_COLOPT_NO_TEXT, kGroupOutput}, 'R', false, true,
                kDscFetchWork};
  }
  return std::nullopt;
}

bool IsCharacterCategory(uint8_t category) {
  return category == 8 || category == 9 || category == 10 || category == 12 || category == 13 ||
         category == 14;
}

// Any one of these options means the column needs per-row work. The build counts such columns and
// sets the work flag only when the count is above zero.
bool NeedsWork(const MDS_RRS_COL* col) {
  return (col->options & (MDS_COLOPT_NULLABLE | MDS_COLOPT_SPECIAL | MDS_COLOPT_VARYING |
                          MDS_COLOPT_LOB)) != 0;
}

// The host type of the simple rows of the type map; 0 for none.
constexpr int16_t SimpleHostType(uint8_t adt) {
  switch (adt) {
    case 2: return MRVC_HOST_SMALLINT;
    case 3: return MRVC_HOST_INTEGER;
    case 11: return MRVC_HOST_SMALLFLOAT;
    case 12: return MRVC_HOST_FLOAT;
    case 51: return MRVC_HOST_BOOLEAN;
    case 64: return MRVC_HOST_DATE;
    case 106: return MRVC_HOST_FIXBINARY;
    case 112:
    case 117:
    case 122: return MRVC_HOST_CHAR;
    case 126: return MRVC_HOST_VARBINARY;
    case 137:
    case 142: return MRVC_HOST_VARCHAR;
    default: return 0;
  }
}

// The last field code a fraction-digit count stands for.
constexpr int kFractionField[] = {12, 11, 12, 13, 14, 15};

// The qualifier length code of a DATETIME (65) or INTERVAL (88, 89)
// column; -1 when its fraction digits lie outside the table.
int32_t QualifierLength(const MDS_RRS_COL* col) {
  // The first field code is the high nibble of decP and the last the low nibble. A last of 12 is
  // replaced by the table entry of the fraction digits in decS. For example, decP 0x6C and decS 3
  // give last 13, leading 2, so (13-6+2)<<8 | 0x60 | 13 = 2413. A DATETIME decP 0x0A gives
  // (10+4)<<8 | 10 = 3594.
  const int first = (col->decP >> 4) & 0xF;
  int last = col->decP & 0xF;
  const int fraction = col->decS & 0xF;
  if (last == 12) {
    if (fraction > 5) return -1;
    last = kFractionField[fraction];
  }
  // DATETIME counts 4 leading digits when the qualifier starts at field 0, and 2 otherwise.
  // INTERVAL takes its leading digits from the high nibble of decS.
  const int leading = col->mdsAdt == 65 ? (first == 0 ? 4 : 2) : (col->decS >> 4) & 0xF;
  return ((last - first + leading) << 8) | (first << 4) | last;
}

// Fills the entries one per walked column, in walk order. It takes one LOB record per LOB entry
// from the block behind the entries. The first refusal stores its code and returns false, which
// ends the walk.
class Builder {
 public:
  Builder(NDS_FEEDBACK* fb, const Plan& plan, mrvc_sqlda* da)
      : fb_(fb), plan_(plan), da_(da), records_(LobRecords(da)) {}

  int32_t code() const { return code_; }

  bool Fill(MDS_RRS_COL* col, uint32_t group) {
    // number_ is advanced before any refusal, so messages carry this entry's 1-based number: the
    // third column gives "COL=3".
    mrvc_sqlvar& e = da_->entries[number_++];
    // Only the table groups of an alternate descriptor use WorkArea2. Parameter elements keep
    // WorkArea1 even there, because the query's output and update descriptors share the table
    // columns.
    const bool second = plan_.alternate && IsTableGroup(group);
    ZqfWorkArea* wa = WorkAreaOf(col, second);
    e.length = col->valLen + (IsCharacterCategory(col->adtCat) ? 1 : 0);
    e.indicator = plan_.fetchSide ? &wa->fetchIndicator : &wa->paramIndicator;
    // A varying column's value starts with a 2-byte length word, which the entry skips.
    e.data = col->value + ((col->options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
    if (const int16_t simple = SimpleHostType(col->mdsAdt)) {
      e.type = simple;
      return true;
    }
    switch (col->mdsAdt) {
      case 4:
        // INT8 entries point at the work area's image, not the row value, and always have length
        // 12. EdsZqf_LobPut and EdsZqf_LobGet convert between the two.
        e.type = MRVC_HOST_INT8;
        e.length = 12;
        e.data = plan_.fetchSide ? &wa->fetchInt8 : &wa->paramInt8;
        return true;
      case 32:
      case 34:
        e.type = MRVC_HOST_DECIMAL;
        // Precision times 256 plus scale, with a scale of zero or less replaced by 255. So 10,2
        // gives 2562 and 10,0 gives 2815.
        e.length = col->decP * 256 + (col->decS <= 0 ? 255 : col->decS);
        return true;
      case 33:
        e.type = MRVC_HOST_MONEY;
        // MONEY uses the same layout without the 255 substitution: 10,0 gives 2560.
        e.length = col->decP * 256 + col->decS;
        return true;
      case 65:
      case 88:
      case 89: {
        e.type = col->mdsAdt == 65 ? MRVC_HOST_DATETIME : MRVC_HOST_INTERVAL;
        e.length = QualifierLength(col);
        // A fraction digit count above 5 makes QualifierLength return -1, and the build refuses it
        // with "QUALIFIER".
        if (e.length < 0) return Refuse(col, "QUALIFIER");
        return true;
      }
      case 132:
        // Type 132 becomes LVARCHAR only when the native type is 43, and VARCHAR otherwise.
        e.type = col->ntvAdt == 43 ? MRVC_HOST_LVARCHAR : MRVC_HOST_VARCHAR;
        return true;
      case 146:
      case 150: return FillLob(col, e);
      default: return Refuse(col, "UNKNOWN");
    }
  }

 private:
  bool Refuse(const MDS_RRS_COL* col, const char* what) {
    // Writes "COL=<entry> ADT=<type> <what>", for example "COL=1 ADT=146 NO_MDS_LOBL". Answer
    // makes it the feedback's warning text and stores the code.
    char item[64];
    std::snprintf(item, sizeof item, "COL=%hd ADT=%hd %s", static_cast<short>(number_),
                  static_cast<short>(col->mdsAdt), what);
    code_ = Answer(fb_, NDS_RET_EDS_DTYPE, item);
    return false;
  }

  bool FillLob(MDS_RRS_COL* col, mrvc_sqlvar& e) {
    // With LOB_SECOND set the column streams from its update list, otherwise from its read list. A
    // column with neither list is refused.
    MDS_STBL_LOBL* handle =
        (col->options & MDS_COLOPT_LOB_SECOND) != 0 ? col->pLobUpd : col->pLobRead;
    if (handle == nullptr) return Refuse(col, "NO_MDS_LOBL");
    ZqfLobRecord& r = records_[record_++];
    r.handle = handle;
    r.column = col;
    r.entry = &e;
    r.smartLob = -1;
    r.entryNumber = static_cast<int16_t>(number_);
    // The entry's data is the record's locator union, so RecordOfLocator can get from the locator
    // the client hands back to this record.
    e.data = &r.locator;
    // Native type 41 is a smart LOB. Its locator gets no callbacks and stays as calloc left it.
    // Type 146 gives the CLOB xid and any other type the BLOB xid.
    if (col->ntvAdt == 41) {
      e.type = MRVC_HOST_SMART_LOB;
      e.xid = col->mdsAdt == 146 ? MRVC_XID_CLOB : MRVC_XID_BLOB;
      e.length = sizeof(mrvc_smart_locator);
      return true;
    }
    e.type = MRVC_HOST_LOCATOR;
    e.length = sizeof(mrvc_user_locator);
    mrvc_user_locator& l = r.locator.user;
    l.kind = MRVC_LOC_USER;
    l.type = col->mdsAdt == 146 ? MRVC_LOC_CHARACTER : MRVC_LOC_BINARY;
    l.user = &r;
    l.open = &EdsZqf_LocOpenCb;
    l.close = &EdsZqf_LocCloseCb;
    // The fetch side may be written to any length, up to 0x7FFFFFFF. The parameter side only
    // reads, and EdsZqf_LobPut sets its size from the list. The unused callback stays null from
    // calloc.
    if (plan_.fetchSide) {
      l.write = &EdsZqf_LocWriteCb;
      l.size = 0x7FFFFFFF;
    } else {
      l.read = &EdsZqf_LocReadCb;
    }
    return true;
  }

  NDS_FEEDBACK* fb_;
  // This is a reference: the Builder must not outlive the Plan it was given. In the build, the
  // plan lives in the optional for the whole call.
  const Plan& plan_;
  mrvc_sqlda* da_;
  ZqfLobRecord* records_;
  int number_ = 0;  // entries filled; the entry number in messages is the next
  int record_ = 0;
  int32_t code_ = NDS_RET_OK;
};

std::size_t EntriesBytes(int entries) {
  return sizeof(mrvc_sqlda) + sizeof(mrvc_sqlvar) * static_cast<std::size_t>(entries);
}

// The records sit at the first multiple of their alignment behind the
// entries.
std::size_t RecordsOffset(int entries) {
  const std::size_t a = alignof(ZqfLobRecord);
  // Rounds up to the records' alignment. For example, 100 bytes of entries with an alignment of 8
  // put the records at 104.
  return (EntriesBytes(entries) + a - 1) / a * a;
}

}  // namespace

ZqfLobRecord* LobRecords(mrvc_sqlda* da) {
  return reinterpret_cast<ZqfLobRecord*>(reinterpret_cast<char*>(da) + RecordsOffset(da->count));
}

int LobRecordCount(const mrvc_sqlda* da) {
  int n = 0;
  // Counts the entries whose type is a locator or a smart LOB, the same entries the Builder gave
  // records to.
  for (int i = 0; i < da->count; ++i) {
    const int16_t type = da->entries[i].type;
    if (type == MRVC_HOST_LOCATOR || type == MRVC_HOST_SMART_LOB) ++n;
  }
  return n;
}

void SetLobFeedback(mrvc_sqlda* da, NDS_FEEDBACK* fb) {
  // A descriptor that was never built is a null holder, and it is skipped.
  if (da == nullptr) return;
  ZqfLobRecord* records = LobRecords(da);
  for (int i = 0, n = LobRecordCount(da); i < n; ++i) records[i].feedback = fb;
}

void FreeSqlda(mrvc_sqlda*& holder) {
  // std::free of a null pointer does nothing, so holders that were never built can be freed as
  // well.
  std::free(holder);
  holder = nullptr;
}

}  // namespace nds::morvane

using namespace nds::morvane;

extern "C" int32_t EdsZqf_SqldaBuild(NDS_SES_DSC*, NDS_DSC_HEAD* dsc, NDS_FEEDBACK* fb,
                                     uint32_t mode) {
  // A null header or a mode without a plan gets NDS_RET_FAIL with "No Mode", before anything is
  // allocated.
  const std::optional<Plan> plan = dsc != nullptr ? PlanOf(dsc, mode) : std::nullopt;
  if (!plan) return Answer(fb, NDS_RET_FAIL, "No Mode");
  MDS_RRS_TBL* tbl = dsc->FMTID == SES_PSM_DSC_FMTID
                         ? reinterpret_cast<SES_PSM_DSC*>(dsc)->pRTbl
                         : reinterpret_cast<SES_QRY_DSC*>(dsc)->pRTbl;
  // The entries the groups yield, counted by the walk the fill takes.
  int entries = 0;
  int lobs = 0;
  int work = 0;
  // The first walk uses the same selection as the fill, so the block is sized for exactly the
  // entries and LOB records the fill will use.
  WalkEntries(tbl, plan->selection, [&](MDS_RRS_COL* col, uint32_t) {
    ++entries;
    if ((col->options & MDS_COLOPT_LOB) != 0) ++lobs;
    if (NeedsWork(col)) ++work;
    return true;
  });
  // Entries, then the aligned records, then the total rounded up to a multiple of 8.
  const std::size_t bytes =
      (RecordsOffset(entries) + sizeof(ZqfLobRecord) * static_cast<std::size_t>(lobs) + 7) / 8 *
      8;
  // calloc zeroes the block, so locator fields and callbacks the Builder does not set read as
  // null.
  auto* da = static_cast<mrvc_sqlda*>(std::calloc(1, bytes));
  if (da == nullptr) return Answer(fb, NDS_RET_OS_MALLOC, "SES_ZQF");
  // The old descriptor is freed only after the new block exists, so an allocation failure leaves
  // the old one in place. From here on the holder names the new block, also when the fill below
  // refuses a column.
  FreeSqlda(*plan->holder);
  *plan->holder = da;
  da->count = static_cast<int16_t>(entries);
  da->entries = reinterpret_cast<mrvc_sqlvar*>(reinterpret_cast<char*>(da) + sizeof(mrvc_sqlda));
  std::snprintf(da->name, sizeof da->name, "%s%c", kSqldaName, plan->letter);
  // The size word is 16 bits wide; a block of more columns than it counts
  // says its largest value (nothing reads the word back).
  da->size = static_cast<int16_t>(std::min<std::size_t>(bytes, INT16_MAX));

  Builder builder(fb, *plan, da);
  // On a refusal the builder's code is returned, and no flag or pair is set.
  if (!WalkEntries(tbl, plan->selection,
                   [&](MDS_RRS_COL* col, uint32_t group) { return builder.Fill(col, group); })) {
    return builder.code();
  }
  // Flags are only ever added, never cleared. A statement or query descriptor also stores its
  // selection, so EdsZqf_LobPut can walk the columns the same way.
  if (work > 0) {
    if (plan->pair == nullptr) {
      dsc->Flags |= kDscFetchWork;
    } else {
      *plan->pair = plan->selection;
      dsc->Flags |= plan->workFlag;
    }
  }
  return Answer(fb, NDS_RET_OK);
}
