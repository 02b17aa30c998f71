/*
 * Holds the process's single environment table and creates and frees its entries' OCI handles,
 * with callers holding the table's mutex. An entry counts as created only once both its
 * environment and its error handle exist, so a failed create leaves the entry empty and the
 * table's created count unchanged.
 */
#include "nds/oracle/environment_table.h"

#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/oci_imports.h"

namespace nds::oracle {

EnvironmentTable& Environments() {
  static EnvironmentTable table;
  return table;
}

int32_t CreateEnvironment(EnvironmentTable& table, EDL_ENV& entry, ub2 csid, sword& lastCode,
                          bool& errorHandleFailed) {
  const OciImports& call = Imports();
  errorHandleFailed = false;
  entry.environment = nullptr;
  entry.error = nullptr;
  // The entry's character set is `csid`, and its national character set is always UTF-16.
  lastCode = call.OCIEnvNlsCreate(&entry.environment, OCI_THREADED, nullptr, nullptr, nullptr,
                                  nullptr, 0, nullptr, csid, OCI_UTF16ID);
  if (!OciSucceeded(lastCode)) {
    entry.environment = nullptr;
    return NDS_RET_EDS_ENVACQ;
  }
  lastCode = call.OCIHandleAlloc(entry.environment, reinterpret_cast<void**>(&entry.error),
                                 OCI_HTYPE_ERROR, 0, nullptr);
  // If the error handle fails, the new environment is freed too, so an entry never keeps half a
  // pair.
  if (!OciSucceeded(lastCode)) {
    errorHandleFailed = true;
    call.OCIHandleFree(entry.environment, OCI_HTYPE_ENV);
    entry.environment = nullptr;
    entry.error = nullptr;
    return NDS_RET_EDS_ENVACQ;
  }
  ++table.created;
  return NDS_RET_OK;
}

void FreeEnvironment(EDL_ENV& entry) {
  const OciImports& call = Imports();
  if (entry.charset != nullptr && entry.environment != nullptr) {
    if (entry.error != nullptr) call.OCIHandleFree(entry.error, OCI_HTYPE_ERROR);
    call.OCIHandleFree(entry.environment, OCI_HTYPE_ENV);
  }
  entry = EDL_ENV{};
}

}  // namespace nds::oracle
