// The data-source registry itself: its constant table and the check of a
// data-source word. The records it holds and the entry lookup
// Mds_DsVectorGet are laid out in spi/ds_records.h, below the store, where
// the service layer reads them too.
//
// Callers: the store's Java bridge, which publishes the whole registry, and
// the registry's own tests (a registry with missing records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/registry/inp_tcol.h"
#include "spi/ds_records.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // instance control handle

// Checks a data-source word (category in bits 12-15, type in bits 8-11,
// version in bits 0-7): 0, or the failure code, also in RCode. The record
// is checked (11) and cleared on entry.
int32_t Mds_DsCodeCheck(MDS_CTL_HDL* ctl, uint16_t dsWord, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds {

constexpr std::size_t kDsCategories = 16;
constexpr std::size_t kDsTypes = 16;

// The registry: the category records of categories 0..15.
extern const MDS_DSCAT* const kDsRegistry[kDsCategories];

// Mds_DsVectorGet over any registry, so that a registry with missing
// records can be looked up too.
int32_t FindDsEntry(std::span<const MDS_DSCAT* const, kDsCategories> registry, uint8_t category,
                    uint8_t type, const MdsVector** entry, MDS_FEEDBACK* fb);

}  // namespace mds
