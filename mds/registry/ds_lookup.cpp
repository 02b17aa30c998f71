// Lookups in the data-source registry.

#include "mds/registry/ds_registry.h"
#include "spi/feedback.h"

namespace mds {
namespace {

// Packs category into bits 8-15 and type into bits 0-7 of one word, so category 1, type 10 gives
// the detail 0000010A.
void SetWordDetail(MDS_FEEDBACK* fb, const char* format, uint8_t category, uint8_t type) {
  if (spi::IsFeedback(fb))
    spi::SetDetailF(fb, format, static_cast<unsigned>(category) << 8 | type);
}

}  // namespace

int32_t FindDsEntry(std::span<const MDS_DSCAT* const, kDsCategories> registry, uint8_t category,
                    uint8_t type, const MdsVector** entry, MDS_FEEDBACK* fb) {
  // Cleared first, so every failing return leaves the caller's pointer null.
  if (entry != nullptr) *entry = nullptr;
  int32_t rc = MDS_RET_OK;
  const MDS_DSCAT* cat = nullptr;
  const MdsVector* found = nullptr;
  // The first failing check wins: category range, then type range, then a missing category record,
  // then a missing entry.
  if (category >= kDsCategories) {
    rc = MDS_RET_ADMDSCATI;
  } else if (type >= kDsTypes) {
    rc = MDS_RET_ADMDSTYPEI;
  } else if ((cat = registry[category]) == nullptr) {
    rc = MDS_RET_ADMDSCATNI;
  } else if ((found = cat->entries[type]) == nullptr) {
    rc = MDS_RET_ADMDSTYPENI;
  }
  if (rc != MDS_RET_OK) {
    SetWordDetail(fb, "%08X", category, type);
    return rc;
  }
  // Each in-range type has an entry, but only its bit in the category's mdsVector marks it
  // implemented; category 5 has 0x5FE, so type 9 fails here.
  if ((cat->mdsVector & found->vectorMask) == 0) {
    SetWordDetail(fb, "No MdsVector %08X", category, type);
    return MDS_RET_ADMDSTYPENI;
  }
  // Checked after the lookup, so a bad pair is reported before a missing out-pointer.
  if (entry == nullptr) {
    if (spi::IsFeedback(fb)) spi::SetDetail(fb, "MdsVector");
    return MDS_RET_IVL_REF;
  }
  *entry = found;
  return MDS_RET_OK;
}

}  // namespace mds

extern "C" int32_t Mds_DsVectorGet(uint8_t category, uint8_t type, const MdsVector** entry,
                                   MDS_FEEDBACK* fb) {
  return mds::FindDsEntry(mds::kDsRegistry, category, type, entry, fb);
}

extern "C" int32_t Mds_DsCodeCheck(MDS_CTL_HDL*, uint16_t dsWord, MDS_FEEDBACK* fb) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  // Each field is 4 bits, so category and type never exceed 15 and the range failures cannot arise
  // here; 0x1300 decodes as category 1, type 3, version 0.
  const uint8_t category = dsWord >> 12 & 0xF;
  const uint8_t type = dsWord >> 8 & 0xF;
  const uint8_t version = dsWord & 0xFF;
  const MdsVector* entry;
  if (const int32_t rc = Mds_DsVectorGet(category, type, &entry, fb); rc != MDS_RET_OK)
    return spi::Report(fb, rc);
  if (version == 0)
    return spi::FailF(fb, MDS_RET_ADMDSVERI, "c=%d t=%d v=%d", category, type, version);
  return spi::Report(fb, MDS_RET_OK);
}
