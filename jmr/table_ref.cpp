#include "jmr/table_ref.h"

#include <cstring>

#include "jmr/admin_values.h"
#include "jmr/class_table.h"
#include "spi/return_codes.h"

int32_t Jmr_TrefGet(jmr::NativeCall& call, jobject tref, MDS_EXT_TBLREF* ref) {
  using namespace jmr;
  namespace f = jfld::MDSTableRef;
  constexpr int32_t c = jcls::MDSTableRef;
  std::memset(ref, 0, sizeof *ref);
  MDS_SPI_DSC* dsc = call.dsc();
  const SPI_SLOTS& s = dsc->Slots;

  int16_t length = 0;
  if (!call.Check(s.Spi_Jni_GetStringUtf(dsc, nullptr, tref, ref->schema, c, f::cidName, &length,
                                         MDS_TBLREF_NAME_MAX),
                  kTrefSchemaInvalid)) {
    return MDS_RET_SPIJNIEXCP;
  }
  ref->schemaLen = static_cast<uint8_t>(length);
  length = 0;
  if (!call.Check(s.Spi_Jni_GetStringUtf(dsc, nullptr, tref, ref->table, c, f::tblName, &length,
                                         MDS_TBLREF_NAME_MAX),
                  kTrefTableInvalid)) {
    return MDS_RET_SPIJNIEXCP;
  }
  ref->tableLen = static_cast<uint8_t>(length);

  jshort version = 0, category = 0, type = 0;
  if (!call.Check(s.Spi_Jni_GetShortField(dsc, &version, tref, c, f::tblVer),
                  kTrefVersionInvalid) ||
      !call.Check(s.Spi_Jni_GetShortField(dsc, &category, tref, c, f::tblDsCat),
                  kTrefDsCatInvalid) ||
      !call.Check(s.Spi_Jni_GetShortField(dsc, &type, tref, c, f::tblDsType),
                  kTrefDsTypeInvalid)) {
    return MDS_RET_SPIJNIEXCP;
  }
  const TableRefNumbers numbers = TableRefBytes(version, category, type);
  if (numbers.refused != nullptr) {
    call.Throw(jcls::IllegalArgumentException, numbers.refused);
    return MDS_RET_SPIJNIEXCP;
  }
  ref->version = numbers.version;
  ref->dsCode = numbers.dsCode;
  return MDS_RET_OK;
}
