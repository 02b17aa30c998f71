/*
 * Checks a primary-key input and then writes the key part of a table definition in place.
 * Mds_PkdInpCheck checks the id words (create input only), the name and the column count, settles
 * the key options and runs the key column check. It then stores the segment count, key length and
 * part length in the request. Mds_PkdDefBuild must follow with the same request and flags, because
 * it reads those three outputs to fill the DIR_TBLKEY: the struct, then the name, then the layout
 * elements at an 8-aligned offset behind it.
 */
#include "mds/admin/pkd_define.h"

#include <cstring>
#include <ctime>

#include "mds/admin/key_col_check.h"
#include "mds/admin/page_size.h"
#include "mds/admin/stored_columns.h"
#include "mds/data/key_layout.h"
#include "mds/directory/definition_record.h"
#include "spi/feedback.h"
#include "spi/sha256.h"

namespace {

using namespace mds::directory;

constexpr const char* kKeyItem = "MDS_INP_TKEY";

bool CreateInput(uint32_t flags) { return (flags & MDS_KEYINP_CREATE_INPUT) != 0; }

}  // namespace

extern "C" int32_t Mds_PkdInpCheck(MDS_CTL_HDL* ctl, MDS_PKD_REQUEST* req, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  if (req == nullptr || req->key == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, kKeyItem);
  MDS_INP_TKEY& key = *req->key;
  // The format id and owner are checked only for a create input; the primary-key request skips
  // both.
  if (CreateInput(flags) && (key.FMTID != MDS_INP_TKEY_FMTID || key.ownerId == 0)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kKeyItem);
  }
  if (key.nameLen < 1 || key.nameLen > kPartNameMax) return spi::Fail(fb, MDS_RET_ADMPKDILL);
  if (key.name[0] == '\0') return spi::Fail(fb, MDS_RET_ADMPKDINAME);
  if (key.cntKey == 0) return spi::Fail(fb, MDS_RET_ADMPKDNOCOL);
  if (key.cntKey > MDS_TKEY_MAX_COLS) return spi::Fail(fb, MDS_RET_ADMPKDMAXCOL);
  // Only the caller's 0x2 bit survives, and the primary bits are added. A later failure leaves the
  // key with these options.
  key.options = (key.options & MDS_PKDOPT_CALLER) | MDS_PKDOPT_PRIMARY;

  MDS_KEYCOL_CHECK check{};
  check.keySeq = key.keySeq;
  check.cntKey = key.cntKey;
  check.input = req->input;
  check.stored = mds::admin::StoredKeyColumns(req->def);
  const uint32_t checkFlags = CreateInput(flags) ? MDS_KEYCHK_CREATE_INPUT : 0;
  // A nonzero code goes back unchanged; the request's segments, keyLen and partLen are then not
  // written.
  if (int32_t rc = Mds_KeyColCheck(ctl, &check, fb, checkFlags)) return rc;
  key.options |= check.resultFlags;
  req->segments = check.segments;
  req->keyLen = check.keyLen;
  // partLen covers the fixed struct, the name and the check's segment count, so the caller can
  // size the part before the builder runs.
  req->partLen = static_cast<int32_t>(PartBytes(sizeof(DIR_TBLKEY), key.nameLen, check.segments));
  return MDS_RET_OK;
}

extern "C" int32_t Mds_PkdDefBuild(MDS_CTL_HDL* ctl, MDS_PKD_REQUEST* req, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  if (req == nullptr || req->key == nullptr || req->def == nullptr || req->part == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_PKD_REQUEST");
  }
  MDS_INP_TKEY& key = *req->key;
  DIR_TBLKEY& part = *req->part;
  const uint16_t table = TableNumberOf(req->def->key);
  key.pId = 0;
  // The part's key comes from the table number in the definition's own key, not from the input.
  const DefinitionKey partKey = MakeKeyKey(table);
  std::memcpy(part.key, partKey.data(), partKey.size());
  part.size = static_cast<uint16_t>(req->partLen);
  // Seconds from the wall clock at build time.
  part.createTime = static_cast<int64_t>(std::time(nullptr));
  part.options = key.options;
  part.pageSize = mds::admin::KeyPageSize(req->keyLen);
  part.keyLength = static_cast<uint16_t>(req->keyLen);
  part.columnCount = key.cntKey;
  // Places past the column count stay 0, whatever the caller left there.
  for (int i = 0; i < key.cntKey; ++i) part.columns[i] = static_cast<uint16_t>(key.keySeq[i]);
  Spi_Sha256Calc(key.nameLen, part.digest, key.name);
  part.nameLength = key.nameLen;
  auto* bytes = reinterpret_cast<uint8_t*>(&part);
  // The name goes straight behind the fixed struct, so the part must hold at least partLen bytes.
  std::memcpy(bytes + sizeof(DIR_TBLKEY), key.name, key.nameLen);
  // The +1 keeps a byte after the name before rounding; e.g. a 100-byte struct with a 5-byte name
  // gives 106, then 112.
  part.segmentOffset = static_cast<uint16_t>(RoundUp8(sizeof(DIR_TBLKEY) + key.nameLen + 1));
  key.tId = static_cast<int16_t>(table);
  key.rowLen = static_cast<int16_t>(req->keyLen);

  MDS_KEY_LAYOUT layout{};
  layout.columns = mds::admin::KeyColumnsFor(req->def, &req->input, CreateInput(flags));
  layout.keySeq = key.keySeq;
  layout.cntKey = key.cntKey;
  layout.elements = bytes + part.segmentOffset;
  // The capacity is the check's segment count, the same count partLen was sized for.
  layout.capacity = req->segments;
  if (int32_t rc = Mds_KeyLayout(ctl, &layout, fb, 0)) return rc;
  // The element count is narrowed to 8 bits.
  part.segmentCount = static_cast<uint8_t>(layout.cntElem);
  return MDS_RET_OK;
}
