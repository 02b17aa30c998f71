/*
 * Frees what a prepare attached to a row table and clears every pointer that aims into memory
 * about to be freed. `Within` tests an address against a byte range, and `ClearPointersInto` uses
 * it to empty selection and identity texts and to point aliases back at the names.
 * `FreePrepareParts` runs `ClearPointersInto` over the prepare definition and each dynamic buffer
 * while they are still allocated, then frees them. This leaves the table with no prepare
 * definition and all prepare state zero.
 */
#include "mds/rowtable/rrs_prepare_parts.h"

#include <cstring>

#include "spi/crt_alloc.h"
#include "spi/fmtid.h"

namespace mds::rowtable {
namespace {

// The range is half-open. Subtracting only after `at >= from` never forms `begin + length`, so it
// cannot overflow. A null pointer or a zero length never matches.
bool Within(const void* p, const void* begin, std::size_t length) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto from = reinterpret_cast<uintptr_t>(begin);
  return p != nullptr && at >= from && at - from < length;
}

void FreeText(MDS_RRS_TEXT& slot) {
  spi::CrtFree(slot.text);
  // Zeroing the slot leaves null text and zero length, so a later free of the same slot frees
  // nothing.
  slot = {};
}

}  // namespace

std::array<MDS_RRS_TEXT*, 11> OwnedTexts(MDS_RRS_TBL& t) {
  return {&t.TextSpare[0], &t.TextSpare[1], &t.MdsSrc,     &t.MdsTar,
          &t.EdsSrc,       &t.EdsSrcPUPD,   &t.EdsSrcPDEL, &t.EdsTar,
          &t.EdsTarLOB1,   &t.EdsTarLOB2,   &t.EdsTarAINS};
}

// Nothing here is freed. Each pointer that matches is only reset.
void ClearPointersInto(MDS_RRS_TBL& t, const void* begin, std::size_t length) {
  if (Within(t.SrcSel.text, begin, length)) t.SrcSel = {};
  if (Within(t.TarSel.text, begin, length)) t.TarSel = {};
  // A matching alias falls back to the name rather than to null, so readers of the alias still get
  // a valid text.
  if (Within(t.pAliasSchema, begin, length)) {
    t.pAliasSchema = t.pSchema;
    t.aliasSchemaLen = t.schemaLen;
  }
  if (Within(t.pAliasTable, begin, length)) {
    t.pAliasTable = t.pTable;
    t.aliasTableLen = t.tableLen;
  }
  for (uint16_t i = 0; i < t.vcolCnt; ++i) {
    MDS_RRS_COL& c = t.vcolSet[i];
    if (Within(c.aliasName, begin, length)) {
      c.aliasName = c.name;
      c.aliasLen = c.nameLen;
      c.options &= ~MDS_COLOPT_ALIAS;
    }
  }
  // Runs on the prepare definition only when the table has one.
  if (MDS_RRS_PDEF* pdef = t.pPdef) {
    if (Within(pdef->pSrcSel, begin, length)) {
      pdef->pSrcSel = nullptr;
      pdef->srcSelLen = 0;
    }
    if (Within(pdef->pTarSel, begin, length)) {
      pdef->pTarSel = nullptr;
      pdef->tarSelLen = 0;
    }
    for (MDS_RRS_IDTEXT& entry : pdef->idTexts) {
      if (Within(entry.text, begin, length)) entry = {};
    }
  }
}

void FreePrepareParts(MDS_RRS_TBL& t) {
  spi::CrtFree(t.pSrcParm);
  spi::CrtFree(t.pTarParm);
  t.pSrcParm = nullptr;
  t.pTarParm = nullptr;
  for (MDS_RRS_TEXT* slot : OwnedTexts(t)) FreeText(*slot);
  // The cursors are only forgotten here, not freed.
  t.EdsSrcPUPDCursor = nullptr;
  t.EdsSrcPDELCursor = nullptr;
  // The selection slots are cleared without a free because the table does not own their texts.
  t.SrcSel = {};
  t.TarSel = {};
  if (MDS_RRS_PDEF* pdef = t.pPdef) {
    // This must come before the frees below, since it reads `pdef` and its buffer fields.
    ClearPointersInto(t, pdef, sizeof *pdef);
    if (pdef->pSrcDyn != nullptr) ClearPointersInto(t, pdef->pSrcDyn, pdef->srcDynLen);
    if (pdef->pTarDyn != nullptr) ClearPointersInto(t, pdef->pTarDyn, pdef->tarDynLen);
    spi::CrtFree(pdef->pSrcDyn);
    spi::CrtFree(pdef->pTarDyn);
    spi::ClearIdWord(pdef);
    spi::CrtFree(pdef);
    t.pPdef = nullptr;
  }
  // Zeroing the prepared-half bits lets a tied table be prepared anew.
  t.prepState = 0;
  t.srcOper = t.srcMods = t.tarOper = t.tarMods = 0;
  t.leftOutSrc = t.leftOutTar = t.leftOutTarAINS = 0;
}

}  // namespace mds::rowtable
