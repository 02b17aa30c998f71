// The process-wide table of character sets and the converters opened on
// them, behind Spi_Icu_OpenCharset, Spi_Icu_OpenConverter and
// Spi_Icu_CloseConverter.
//
// A character set, once opened, stays for the life of the process, so a
// caller may read its record without a lock. The table's slots, its count
// and every character set's converter list change only under the table's
// mutex, which the three operations take for their whole run. A converter
// belongs to one caller at a time and only its owner's close changes its
// entry, so the conversions test their converters (ConverterIsListed)
// without the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "spi/icu_records.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

struct UConverter;

namespace spi {

constexpr int kMaxCharsets = 64;
constexpr int kMaxConvertersPerCharset = 32;

}  // namespace spi

extern "C" {

// One open converter, from the C heap.
typedef struct SPI_ICU_CVD {
  uint32_t FMTID;             // 0x06520030
  uint32_t Reserved;
  int32_t Slot;               // its index in its character set's list
  SPI_ICU_CSD* pCsd;          // its character set
  UConverter* pConverter;     // stops at the first character it cannot convert
  int32_t LastError;          // UErrorCode of its last conversion
  int32_t InvalidUnitsError;  // UErrorCode of the last fetch of invalid UTF-16 units
  int32_t InvalidBytesError;  // UErrorCode of the last fetch of invalid bytes
  MDS_SPI_ICVT Handle;        // handed to the caller
} SPI_ICU_CVD;

// One character set of the table, from the C heap, never freed.
typedef struct SPI_ICU_CSD {
  uint32_t FMTID;     // 0x065101D4
  uint32_t Reserved;
  int32_t Slot;       // its index in the table
  int32_t CvtCount;   // open converters
  SPI_ICU_CVD* Converters[spi::kMaxConvertersPerCharset];  // each at its own slot, null when free
  MDS_SPI_ICSR Record;  // handed to callers
} SPI_ICU_CSD;

}  // extern "C"

namespace spi {

// The CCSID a record carries for ICU's `icuCcsid`, and its family flags.
struct CcsidFacts {
  int32_t ccsid;
  uint32_t family;
};
CcsidFacts FactsOfCcsid(int32_t icuCcsid);

// The descriptor behind a converter handle when the handle and its
// descriptor carry their id words, the slot is in range and the character
// set lists the descriptor there; null otherwise. `checkHandleWord` false
// skips the handle's own id word, `checkListing` false the slot and list.
SPI_ICU_CVD* ListedConverter(const MDS_SPI_ICVT* handle, bool checkHandleWord = true,
                             bool checkListing = true);

class CharsetTable {
 public:
  // Returns a zeroed block of `size` bytes from the C heap, or null.
  using BlockAlloc = void* (*)(std::size_t size);

  explicit CharsetTable(BlockAlloc alloc = nullptr);
  ~CharsetTable();  // closes every converter and frees every descriptor
  CharsetTable(const CharsetTable&) = delete;
  CharsetTable& operator=(const CharsetTable&) = delete;

  // The one table of the process; never destroyed, so records stay valid
  // while other libraries unload.
  static CharsetTable& Process();

  // The operations after the feedback record and the vector have been
  // checked; each reports its failure into `fb` with its detail.
  int32_t OpenCharset(const char* name, uint32_t flags, MDS_SPI_ICSR** out, MDS_FEEDBACK* fb);
  int32_t OpenConverter(MDS_SPI_ICSR* charset, MDS_SPI_ICVT** out, MDS_FEEDBACK* fb);
  // `fb` null is an internal close: the code is returned, nothing written.
  int32_t CloseConverter(MDS_SPI_ICVT* handle, MDS_FEEDBACK* fb);

  int Count();

 private:
  bool HoldsRecord(const MDS_SPI_ICSR* record) const;     // requires mu_
  SPI_ICU_CVD* FindOpen(const MDS_SPI_ICVT* handle) const;  // requires mu_

  BlockAlloc alloc_;
  std::mutex mu_;
  SPI_ICU_CSD* slots_[kMaxCharsets] = {};  // guarded by mu_
  int count_ = 0;                          // guarded by mu_
};

}  // namespace spi
