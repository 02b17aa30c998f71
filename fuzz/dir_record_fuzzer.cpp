// The directory's record decoders over values they cannot trust: a
// directory record that a damaged file hands back, once inflated, must be
// refused or read within its own bytes, and a part or column entry decoded
// from it must stay within the room its size check gave. The first byte
// chooses the record kind; the rest is the inflated value (or the key, for
// the master record's key).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "mds/directory/column_record.h"
#include "mds/directory/container_record.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/header_record.h"
#include "mds/directory/key_record.h"
#include "mds/directory/master_record.h"
#include "mds/directory/table_set_record.h"

namespace {

namespace dir = mds::directory;

// Reads every byte of a decoded text, so a view past the value is caught.
volatile uint32_t sink;
void Touch(std::string_view text) {
  uint32_t sum = 0;
  for (char c : text) sum += static_cast<uint8_t>(c);
  sink = sum;
}
void Touch(std::span<const uint8_t> bytes) {
  Touch(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A part or entry decoded into a block of exactly the bytes its size
// check asked for: a write past it is caught.
template <typename Part>
void DecodeInto(std::span<const uint8_t> value, std::size_t (*bytes)(std::span<const uint8_t>),
                void (*decode)(std::span<const uint8_t>, Part*)) {
  const std::size_t n = bytes(value);
  if (n == 0) return;
  if (n < sizeof(Part)) __builtin_trap();  // the decoder would write past the block
  std::unique_ptr<uint8_t[]> block(new uint8_t[n]);
  decode(value, reinterpret_cast<Part*>(block.get()));
  Touch({block.get(), n});
}

enum Kind : uint8_t {
  kContainer,
  kTableSet,
  kMasterKey,
  kMaster,
  kDefinition,
  kKey,
  kIndex,
  kColumn,
  kHeader,
  kKinds
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The value in a block of its own, so a read past its end is caught.
  const std::size_t n = size - 1;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
  for (std::size_t i = 0; i < n; ++i) copy[i] = data[i + 1];
  const std::span<const uint8_t> value(copy.get(), n);
  switch (data[0] % kKinds) {
    case kContainer: {
      dir::ContainerRecord r;
      if (dir::DecodeContainerValue(value, &r)) {
        Touch(r.name);
        Touch(r.location);
        Touch({r.digest, 32});
      }
      break;
    }
    case kTableSet: {
      dir::TableSetRecord r;
      if (dir::DecodeTableSetValue(value, &r)) {
        Touch(r.charset);
        Touch(r.directory);
        Touch(std::string_view(r.file.fileName));
      }
      break;
    }
    case kMasterKey: {
      dir::MasterKey k;
      if (dir::DecodeMasterKey(value, &k)) {
        Touch(k.Schema());
        Touch(k.Table());
      }
      break;
    }
    case kMaster: {
      dir::MasterRecord r;
      if (dir::DecodeMasterValue(value, &r)) {
        Touch(r.schema);
        Touch(r.table);
        Touch({r.digest, 32});
      }
      break;
    }
    case kDefinition: {
      uint8_t key[dir::kDefinitionKeyLength];
      DIR_TBLDEF_FIELDS fields;
      dir::DecodeDefinitionValue(value, key, &fields);
      break;
    }
    case kKey:
      DecodeInto<DIR_TBLKEY>(value, dir::KeyPartBytes, dir::DecodeKeyValue);
      break;
    case kIndex:
      DecodeInto<DIR_TBLIDX>(value, dir::IndexPartBytes, dir::DecodeIndexValue);
      break;
    case kColumn:
      DecodeInto<DIR_TBLCOL>(value, dir::ColumnEntryBytes, dir::DecodeColumnValue);
      break;
    default: {
      dir::HeaderRecord r;
      dir::DecodeHeader(value, &r);
      break;
    }
  }
  return 0;
}
