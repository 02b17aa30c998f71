/*
 * Checks a store parameter definition before a build, picks an element's encDtg, and finds the
 * longest element value.
 */
#include "jmr/parameter_row_shape.h"

#include <algorithm>

namespace jmr {
namespace {

constexpr uint8_t kCatDateTime = 5;
constexpr uint8_t kCatInterval = 6;
constexpr uint8_t kAdtDate56 = 56;

}  // namespace

const char* DefinitionRefusal(const MDS_RRS_PARM* d) {
  if (d == nullptr) return "JMR - RPRM definition is NULL";
  if (d->FMTID != MDS_RRS_PARM_FMTID) return "JMR - RPRM definition FMTID invalid";
  // The checks run in order and the first failing one is reported; a count of zero with a null
  // element array passes.
  if (d->peleCnt > kMaxParameterElements) return "JMR - RPRM element count invalid";
  if (d->peleCnt != 0 && d->peleSet == nullptr) return "JMR - RPRM element array is NULL";
  if (d->bufLen != 0 && d->pBuf == nullptr) return "JMR - RPRM parameter buffer is NULL";
  return nullptr;
}

EncDtg ElementEncDtgOf(uint8_t category, uint8_t adt, int16_t precision, int16_t scale) {
  if (category != kCatDateTime && category != kCatInterval) return {};
  // Category 5 or 6 with ADT 56 gets count 1 and sets no value here.
  if (adt == kAdtDate56) {
    EncDtg e;
    e.count = 1;
    return e;
  }
  // Otherwise as a column's; no element is a LOB here.
  return EncDtgOf(category, adt, precision, scale, -1);
}

int32_t LongestElementBytes(const MDS_RRS_PARM& d) {
  int32_t longest = 0;
  // With value lengths 4, 10 and 8 this gives 10; a definition with no elements gives 0.
  for (uint16_t i = 0; i < d.peleCnt; ++i) longest = std::max<int32_t>(longest, d.peleSet[i].valLen);
  return longest;
}

}  // namespace jmr
