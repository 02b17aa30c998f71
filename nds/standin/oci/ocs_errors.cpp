// OCIErrorGet: the records of the last call, from the error handle it was
// given, or from the environment for handle and descriptor calls. A
// message reads "ORA-%05d: " and the record's text, in UTF-8, cut to the
// caller's buffer and always terminated.
#include <cstdio>
#include <cstring>

#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

sword ReadRecord(const DiagList& records, ub4 number, sb4* native, OraText* buffer, ub4 size) {
  if (number == 0 || number > records.records().size()) return OCI_NO_DATA;
  const DiagRecord& record = records.records()[number - 1];
  if (native != nullptr) *native = record.native;
  if (buffer != nullptr && size > 0) {
    char prefix[16];
    const int prefix_length = std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", record.native);
    std::string text(prefix, static_cast<std::size_t>(prefix_length));
    text += record.message;
    const std::size_t room = size - 1;
    const std::size_t length = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCIErrorGet(void* hndlp, ub4 recordno, OraText* /*sqlstate*/, sb4* errcodep,
                                 OraText* bufp, ub4 bufsiz, ub4 type) {
  return Guarded([&]() -> sword {
    if (type == OCI_HTYPE_ERROR) {
      const auto error = Find<OcsError>(hndlp, kErrorHandle);
      if (error == nullptr) return OCI_INVALID_HANDLE;
      return ReadRecord(error->diagnostics(), recordno, errcodep, bufp, bufsiz);
    }
    if (type == OCI_HTYPE_ENV) {
      const auto environment = Find<OcsEnvironment>(hndlp, kEnvironmentHandle);
      if (environment == nullptr) return OCI_INVALID_HANDLE;
      std::lock_guard lock(environment->mutex());
      return ReadRecord(environment->diagnostics(), recordno, errcodep, bufp, bufsiz);
    }
    return OCI_INVALID_HANDLE;
  });
}
