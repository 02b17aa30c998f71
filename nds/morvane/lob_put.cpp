// EdsZqf_LobPut: before each execution, the entries of a descriptor are
// brought up to the current row: null indicators and null forms, the
// lengths of varying values, INT8 images, and LOBs (a new smart LOB, or a
// TEXT or BYTE locator the client reads through the read callback).
#include <cstdio>
#include <cstring>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"
#include "nds/morvane/sqlda_walk.h"

namespace nds::morvane {
namespace {

constexpr int16_t kOpLoDefCreateSpec = 20;
constexpr int16_t kOpLoCreate = 22;
constexpr int16_t kOpLoWrite = 25;

struct Target {
  mrvc_sqlda* da = nullptr;
  ZqfSelection pair{};
  MDS_RRS_TBL* tbl = nullptr;
};

// Picks the statement descriptor's primary or alternate client descriptor, or the query
// descriptor's params or update one, with that descriptor's group selection and the row table. A
// null dsc, or any other pairing of format and mode, gives false, which EdsZqf_LobPut answers as
// "No Mode".
bool TargetOf(NDS_DSC_HEAD* dsc, uint32_t mode, Target& t) {
  if (dsc == nullptr) return false;
  if (dsc->FMTID == SES_PSM_DSC_FMTID && (mode == kSqldaStatement || mode == kSqldaAlternate)) {
    auto* psm = reinterpret_cast<SES_PSM_DSC*>(dsc);
    ZqfStatementDescriptors* d = DescriptorsOf(psm);
    const bool alternate = mode == kSqldaAlternate;
    t = {alternate ? d->alternate : d->primary, alternate ? d->alternatePair : d->primaryPair,
         psm->pRTbl};
    return true;
  }
  if (dsc->FMTID == SES_QRY_DSC_FMTID &&
      (mode == kSqldaQueryParams || mode == kSqldaQueryUpdate)) {
    auto* qry = reinterpret_cast<SES_QRY_DSC*>(dsc);
    ZqfQueryDescriptors* d = DescriptorsOf(qry);
    const bool update = mode == kSqldaQueryUpdate;
    t = {update ? d->update : d->params, update ? d->updatePair : d->paramPair, qry->pRTbl};
    return true;
  }
  return false;
}

// A list read answers good with 0, or 1 with WCode 2 at the end of the
// value; anything else is a failure, so a cut value is never sent whole.
bool GoodRead(int32_t rc, const MDS_FEEDBACK& mfb) {
  return rc == 0 || (rc == 1 && mfb.WCode == 2);
}

// Copies the list's own return code and text into the framework feedback before answering, so the
// caller sees both the driver's code and the list's reason.
int32_t StoreFailure(NDS_FEEDBACK* fb, int32_t code, const MDS_FEEDBACK& mfb) {
  fb->ICode = mfb.RCode;
  SetIntText(fb, mfb.MdsTxt);
  return Answer(fb, code);
}

// Walks in step with the descriptor: number_ counts every column WalkEntries hands over, so the
// n-th column pairs with entries[n-1]. code_ keeps the answer of the first failure, and that
// failure's false stops the walk.
class Preparer {
 public:
  Preparer(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, NDS_FEEDBACK* fb, mrvc_sqlda* da)
      : ses_(ses), dsc_(dsc), fb_(fb), da_(da) {}
  int32_t code() const { return code_; }

  // LOB options are worked only in the column, query-parameter and update groups. A column with
  // none of the worked options keeps its entry exactly as built.
  bool Entry(MDS_RRS_COL* col, uint32_t group) {
    const int number = ++number_;
    // More columns than entries means the descriptor and the row table no longer match.
    if (number > da_->count) return Fail(NDS_RET_FAIL, "No Mode");
    mrvc_sqlvar& e = da_->entries[number - 1];
    const bool lobsTaken =
        group == kGroupColumns || group == kGroupQueryParams || group == kGroupUpdate;
    uint32_t work = MDS_COLOPT_NULLABLE | MDS_COLOPT_SPECIAL | MDS_COLOPT_VARYING;
    if (lobsTaken) work |= MDS_COLOPT_LOB;
    if ((col->options & work) == 0) return true;
    return Prepare(col, e, number);
  }

 private:
  bool Fail(int32_t code, const char* item) {
    code_ = Answer(fb_, code, item);
    return false;
  }
  bool FailColumn(int number, const MDS_RRS_COL* col, const char* what) {
    char item[64];
    std::snprintf(item, sizeof item, "COL=%hd ADT=%hd %s", static_cast<short>(number),
                  static_cast<short>(col->mdsAdt), what);
    return Fail(NDS_RET_EDS_DTYPE, item);
  }

  // Null is tested first, so a null varying or LOB value is never measured or read. The indicator
  // is reset to 0 first so that a value that was null at the last execution is sent as a value
  // now.
  bool Prepare(MDS_RRS_COL* col, mrvc_sqlvar& e, int number) {
    *e.indicator = 0;
    const uint8_t adt = col->mdsAdt;
    if ((col->options & MDS_COLOPT_NULLABLE) != 0 && col->nullByte != nullptr &&
        (*col->nullByte & col->mapBit) != 0) {
      *e.indicator = -1;
      const int16_t nullWord = -1;
      // Each of these type groups gets its null form: an INT8 sign of 0, a -1 word after the first
      // 2 or 4 bytes of the value, or indicator -1 in a TEXT or BYTE locator.
      if (adt == 4) {
        static_cast<mrvc_int8*>(e.data)->sign = 0;
      } else if (adt == 32 || adt == 33 || adt == 34) {
        std::memcpy(col->value + 2, &nullWord, 2);
      } else if (adt == 65 || adt == 88 || adt == 89) {
        std::memcpy(col->value + 4, &nullWord, 2);
      } else if ((adt == 146 || adt == 150) && col->ntvAdt != 41 &&
                 e.type == MRVC_HOST_LOCATOR) {
        static_cast<mrvc_user_locator*>(e.data)->indicator = -1;
      }
      return true;
    }
    if ((col->options & MDS_COLOPT_VARYING) != 0) {
      // The first two bytes hold the value's length; one above valLen is refused as "LENGTH".
      // Example: prefix 3 on a character value gives e.length 4 and a 0 written at value[5].
      uint16_t prefix;
      std::memcpy(&prefix, col->value, 2);
      if (prefix > col->valLen) return FailColumn(number, col, "LENGTH");
      const bool binary = col->adtCat == 11;
      e.length = prefix + (binary ? 0 : 1);
      // The client reads a character value up to its terminator; the row
      // image keeps a byte behind each character value's longest form.
      if (!binary) col->value[2 + prefix] = 0;
      return true;
    }
    if ((col->options & MDS_COLOPT_LOB) != 0) return Lob(col, e, number);
    // Example: v = -5 gives magnitude 5, low 5, high 0, sign -1. The negation is done unsigned, so
    // the most negative value gives magnitude 2^63 (low 0, high 0x80000000) without overflow.
    if (adt == 4) {
      int64_t v;
      std::memcpy(&v, col->value, sizeof v);
      const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      auto* image = static_cast<mrvc_int8*>(e.data);
      image->low = static_cast<uint32_t>(magnitude);
      image->high = static_cast<uint32_t>(magnitude >> 32);
      image->sign = v < 0 ? -1 : 1;
    }
    return true;
  }

  // The entry must be a locator or smart-LOB host type whose record has a list handle, and a list
  // already in MDS_LOB_PUT is refused. Any state but MDS_LOB_ACQ is rewound first, so the read
  // starts at the first byte; a rewind answering 2 or more fails.
  bool Lob(MDS_RRS_COL* col, mrvc_sqlvar& e, int number) {
    if (e.type != MRVC_HOST_LOCATOR && e.type != MRVC_HOST_SMART_LOB) {
      return FailColumn(number, col, "NO_MDS_LOBL");
    }
    ZqfLobRecord* r = RecordOfLocator(e.data);
    MDS_STBL_LOBL* h = r->handle;
    if (h == nullptr) return FailColumn(number, col, "NO_MDS_LOBL");
    if (h->state == MDS_LOB_PUT) return FailColumn(number, col, "LOB.STATE_PUT");
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    if (h->state != MDS_LOB_ACQ && h->control(h, MDS_LOB_REWIND, &mfb, 0) >= 2) {
      code_ = StoreFailure(fb_, NDS_RET_PSMRESETLOB, mfb);
      return false;
    }
    // The record carries this call's feedback, so a later failure can be reported into it.
    r->feedback = fb_;
    // A TEXT or BYTE locator only gets its size and a 0 indicator here; its bytes are read later
    // through the read callback.
    if (col->ntvAdt != 41) {
      r->locator.user.size = static_cast<int32_t>(h->length);
      r->locator.user.indicator = 0;
      return true;
    }
    return SmartLob(r, h);
  }

  // A failed smart-LOB call: its text and the client's diagnostics.
  bool ClientFailure(const char* format, int32_t value, int16_t operation) {
    char item[64];
    std::snprintf(item, sizeof item, format, value);
    Answer(fb_, NDS_RET_EDS_STMEXEC, item);
    EdsZqf_DiagCollect(ses_, dsc_, operation, fb_, kCollectToDescriptor);
    code_ = Answer(fb_, NDS_RET_EDS_STMEXEC);
    return false;
  }

  // Creates the smart LOB with default options and copies the list into it piece by piece. Once
  // the LOB exists, it is closed and the options freed on every path, including read and write
  // failures. If creation fails, only the options are freed. Only after a whole copy is the list
  // rewound with MDS_LOBOPT_MODIFY.
  bool SmartLob(ZqfLobRecord* r, MDS_STBL_LOBL* h) {
    const MrvcImports& call = Imports();
    mrvc_lo_create_options* createOptions = nullptr;
    const int32_t createRc = call.LoDefCreateSpec(&createOptions);
    if (createRc < 0) return ClientFailure("lo_def_cre rc=%d", createRc, kOpLoDefCreateSpec);
    int32_t error = 0;
    const int32_t lob = call.LoCreate(createOptions, MRVC_LO_WRITE, &r->locator.smart, &error);
    if (lob < 0) {
      ClientFailure("lo_create rc=%d", error, kOpLoCreate);
      call.LoSpecFree(createOptions);
      return false;
    }
    r->smartLob = lob;
    bool ok = true;
    MDS_FEEDBACK mfb;
    for (;;) {
      ResetMdsFeedback(&mfb);
      // Each read leaves a piece of exchangeLength bytes in h->exchange. A read answering 1 ends
      // the copy, and an empty piece writes nothing.
      const int32_t rc = h->read(h, &mfb, 0);
      if (!GoodRead(rc, mfb)) {
        code_ = StoreFailure(fb_, NDS_RET_PSMGETLOB, mfb);
        ok = false;
        break;
      }
      if (rc == 1) break;
      if (h->exchangeLength > 0 &&
          call.LoWrite(lob, reinterpret_cast<const char*>(h->exchange), h->exchangeLength,
                       &error) < 0) {
        ok = ClientFailure("lo_write rc=%d", error, kOpLoWrite);
        break;
      }
    }
    call.LoClose(lob);
    // -1 marks the record as holding no open smart LOB.
    r->smartLob = -1;
    call.LoSpecFree(createOptions);
    if (!ok) return false;
    ResetMdsFeedback(&mfb);
    if (h->control(h, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) >= 2) {
      code_ = StoreFailure(fb_, NDS_RET_PSMRESETLOB, mfb);
      return false;
    }
    return true;
  }

  NDS_SES_DSC* ses_;
  NDS_DSC_HEAD* dsc_;
  NDS_FEEDBACK* fb_;
  mrvc_sqlda* da_;
  int number_ = 0;
  int32_t code_ = NDS_RET_OK;
};

}  // namespace
}  // namespace nds::morvane

using namespace nds;
using namespace nds::morvane;

// Without a client descriptor or any selected group there is nothing to prepare, and the answer is
// OK. Otherwise the walk stops at the first entry that fails, and that entry's code is returned.
extern "C" int32_t EdsZqf_LobPut(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, NDS_FEEDBACK* fb,
                                 uint32_t mode) {
  Target t;
  if (!TargetOf(dsc, mode, t) || t.tbl == nullptr) return Answer(fb, NDS_RET_FAIL, "No Mode");
  if (t.da == nullptr || t.pair.groups == 0) return Answer(fb, NDS_RET_OK);
  Preparer preparer(ses, dsc, fb, t.da);
  if (!WalkEntries(t.tbl, t.pair, [&](MDS_RRS_COL* col, uint32_t group) {
        return preparer.Entry(col, group);
      })) {
    return preparer.code();
  }
  return Answer(fb, NDS_RET_OK);
}
