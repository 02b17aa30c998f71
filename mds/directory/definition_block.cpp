/*
 * Sizes and builds the single heap block that holds a table definition, and frees it along with
 * any key and index parts kept in blocks of their own. AreasOf turns the stored sizes into
 * 8-aligned area sizes, NewDefinition lays those areas out after the head in that order, and
 * FreeDefinition releases both kinds of block.
 */
#include "mds/directory/definition_block.h"

#include <cstring>
#include <new>

#include "spi/crt_alloc.h"

namespace mds::directory {

DefinitionAreas AreasOf(const DIR_TBLDEF_FIELDS& fields) {
  DefinitionAreas areas{};
  // Rounds the column count up to even: 5 columns give 6 pointers, which is 48 bytes with 8-byte
  // pointers, while 4 columns stay at 4.
  const std::size_t evenCount = (static_cast<std::size_t>(fields.columnCount) + 1) & ~std::size_t{1};
  areas.pointers = sizeof(DIR_TBLCOL*) * evenCount;
  areas.columns = RoundUp8(fields.columnAreaSize);
  areas.keyPart = (fields.flags & MDS_TBLFLG_PRIMARY_KEY) ? RoundUp8(fields.keyPartSize) : 0;
  areas.indexes = (fields.flags & MDS_TBLFLG_INDEXES) ? RoundUp8(fields.indexAreaSize) : 0;
  return areas;
}

DIR_TBLDEF* NewDefinition(const uint8_t* key, const DIR_TBLDEF_FIELDS& fields, bool withParts) {
  const DefinitionAreas areas = AreasOf(fields);
  const std::size_t size = withParts ? areas.Total() : sizeof(DIR_TBLDEF);
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return nullptr;
  auto* def = new (block) DIR_TBLDEF{};
  std::memcpy(def->key, key, kDefinitionKeyLength);
  def->columnsOffset = sizeof(DIR_TBLDEF);
  def->fields = fields;
  // A head-only block leaves columns, keyPart and indexArea null from the zeroed allocation and
  // value-initialised head.
  if (!withParts) return def;
  uint8_t* at = static_cast<uint8_t*>(block) + sizeof(DIR_TBLDEF);
  def->columns = reinterpret_cast<DIR_TBLCOL**>(at);
  at += areas.pointers;
  def->columnArea = at;
  at += areas.columns;
  if (areas.keyPart != 0) def->keyPart = reinterpret_cast<DIR_TBLKEY*>(at);
  at += areas.keyPart;
  if (areas.indexes != 0) def->indexArea = at;
  return def;
}

void FreeDefinition(DIR_TBLDEF* def) {
  if (def == nullptr) return;
  if (def->keyPart != nullptr && (def->keyPart->options & kPartOwnBlock)) {
    spi::CrtFree(def->keyPart);
  }
  for (DIR_TBLIDX* index : def->indexes) {
    if (index != nullptr && (index->options & kPartOwnBlock)) spi::CrtFree(index);
  }
  spi::CrtFree(def);
}

}  // namespace mds::directory
