/*
 * Checks a table reference and builds its directory key and the SHA-256 digest of that key.
 * Mds_TblKeyBuild picks the buffers (the request area's unless MDS_TBLKEY_CALLER_BUFFERS is set),
 * clears them, and hands off to EncodeTableKey. EncodeTableKey checks the schema, then the table,
 * then the version, then resolves the data-source code in the registry. Only after all of these
 * pass does it write the entry, key and digest.
 */
#include "mds/admin/tbl_key.h"

#include <cstring>
#include <string_view>

#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_list.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/feedback.h"
#include "spi/sha256.h"

namespace mds::admin {
namespace {

// The first failing check of one name: its length, then its first byte.
int32_t CheckName(uint8_t length, const char* name, int32_t badLength, int32_t badName) {
  // A length of 0, or 129 and above, fails before the name's bytes are looked at.
  if (length < 1 || length > MDS_TBLREF_NAME_MAX) return badLength;
  if (name[0] == '\0') return badName;
  return MDS_RET_OK;
}

}  // namespace

int32_t EncodeTableKey(const MDS_EXT_TBLREF& ref, MDS_TBL_KEY* key, SPC_LOCKNAME* digest,
                      const MdsVector** entry, MDS_FEEDBACK* fb) {
  int32_t rc = CheckName(ref.schemaLen, ref.schema, MDS_RET_ADMTBLILLCID, MDS_RET_ADMTBLICID);
  if (rc == MDS_RET_OK) {
    rc = CheckName(ref.tableLen, ref.table, MDS_RET_ADMTBLILLTBL, MDS_RET_ADMTBLINAME);
  }
  // The version is checked before the data source, so a reference with an unknown source and
  // version 0 answers the version code.
  if (rc == MDS_RET_OK && ref.version == 0) rc = MDS_RET_ADMTBLIVER;
  if (rc != MDS_RET_OK) return spi::Fail(fb, rc);

  const MdsVector* found = nullptr;
  // The code splits into high and low nibbles: 0x13 gives category 1 and type 3.
  rc = Mds_DsVectorGet(ref.dsCode >> 4, ref.dsCode & 0xF, &found, fb);
  if (rc != MDS_RET_OK) return spi::Report(fb, rc);  // the registry left its detail
  if (entry != nullptr) *entry = found;

  std::span<uint8_t, directory::kMasterKeyMax> out(key->bytes);
  const std::size_t length =
      directory::EncodeMasterKey(ref.dsCode, std::string_view(ref.schema, ref.schemaLen),
                                 std::string_view(ref.table, ref.tableLen), out);
  key->length = static_cast<uint16_t>(length);
  digest->length = directory::kDigestLength;
  // The digest covers exactly the encoded bytes, not the whole key buffer.
  Spi_Sha256Calc(static_cast<uint32_t>(length), digest->bytes, key->bytes);
  return MDS_RET_OK;
}

}  // namespace mds::admin

int32_t Mds_TblKeyBuild(CTL_DSC* ctl, const MDS_EXT_TBLREF* ref, MDS_TBL_KEY* key,
                        SPC_LOCKNAME* digest, MDS_FEEDBACK* fb, uint32_t flags) {
  // Without the flag, any key and digest the caller passed are ignored.
  if ((flags & MDS_TBLKEY_CALLER_BUFFERS) == 0) {
    key = &ctl->directory->admReq.tblKey;
    digest = &ctl->directory->admReq.tblLockName;
  }
  if (ref == nullptr || key == nullptr || digest == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  std::memset(key, 0, sizeof *key);
  std::memset(digest, 0, sizeof *digest);
  return mds::admin::EncodeTableKey(*ref, key, digest, nullptr, fb);
}
