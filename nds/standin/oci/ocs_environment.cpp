// Environments, handles and descriptors, and the character-set names.
#include <cstring>

#include "nds/standin/oci/nls_names.h"
#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

// Allocates a handle or descriptor of `type_word` on the environment
// `parent`; the environment's records say why it could not.
sword Allocate(const void* parent, void** out, uint32_t type_word, std::string_view what,
               size_t extra_memory, void** user_memory) {
  const auto environment = Find<OcsEnvironment>(parent, kEnvironmentHandle);
  if (environment == nullptr) return OCI_INVALID_HANDLE;
  std::lock_guard lock(environment->mutex());
  DiagList& records = environment->diagnostics();
  records.Clear();
  if (out == nullptr) return Fail(records, kBadArgument, what);
  *out = nullptr;
  // This client takes no user memory beside its handles.
  if (extra_memory != 0 || user_memory != nullptr) return Fail(records, kBadArgument, "xtramem_sz");
  if (type_word == 0) return Fail(records, kBadArgument, "type");
  void* address = HandleRegistry::Process().Add(MakeHandle(type_word, environment), parent);
  if (address == nullptr) return Fail(records, kBadArgument, what);
  *out = address;
  return OCI_SUCCESS;
}

sword Release(void* address, uint32_t type_word) {
  if (type_word == 0 || type_word == kDefineHandle) return OCI_INVALID_HANDLE;
  return HandleRegistry::Process().Free(address, type_word) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCIEnvNlsCreate(OCIEnv** envp, ub4 /*mode*/, void* /*ctxp*/,
                                     void* (*malocfp)(void*, size_t),
                                     void* (*ralocfp)(void*, void*, size_t),
                                     void (*mfreefp)(void*, void*), size_t xtramem_sz,
                                     void** usrmempp, ub2 charset, ub2 ncharset) {
  return Guarded([&]() -> sword {
    if (envp == nullptr) return OCI_ERROR;
    *envp = nullptr;
    // The client allocates with its own heap only.
    if (malocfp != nullptr || ralocfp != nullptr || mfreefp != nullptr || xtramem_sz != 0 ||
        usrmempp != nullptr) {
      return OCI_ERROR;
    }
    const NlsCharset* set = CharsetById(charset == 0 ? OCI_UTF8ID : charset);
    const NlsCharset* national = CharsetById(ncharset == 0 ? OCI_UTF16ID : ncharset);
    if (set == nullptr || national == nullptr) return OCI_ERROR;
    auto environment =
        std::make_shared<OcsEnvironment>(set->id, national->id, std::string(set->iana));
    void* address = HandleRegistry::Process().Add(std::move(environment), nullptr);
    if (address == nullptr) return OCI_ERROR;
    *envp = static_cast<OCIEnv*>(address);
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type,
                                    size_t xtramem_sz, void** usrmempp) {
  return Guarded([&]() -> sword {
    // Environments come from OCIEnvNlsCreate, binds and defines from their
    // calls.
    uint32_t word = HandleTypeWord(type);
    if (word == kEnvironmentHandle || word == kDefineHandle) word = 0;
    return Allocate(parenth, hndlpp, word, "hndlpp", xtramem_sz, usrmempp);
  });
}

OCS_EXPORT sword ocs_OCIHandleFree(void* hndlp, ub4 type) {
  return Guarded([&] { return Release(hndlp, HandleTypeWord(type)); });
}

OCS_EXPORT sword ocs_OCIDescriptorAlloc(const void* parenth, void** descpp, ub4 type,
                                        size_t xtramem_sz, void** usrmempp) {
  return Guarded([&] {
    return Allocate(parenth, descpp, DescriptorTypeWord(type), "descpp", xtramem_sz, usrmempp);
  });
}

OCS_EXPORT sword ocs_OCIDescriptorFree(void* descp, ub4 type) {
  return Guarded([&] { return Release(descp, DescriptorTypeWord(type)); });
}

OCS_EXPORT sword ocs_OCINlsNameMap(void* envhp, OraText* buf, size_t buflen,
                                   const OraText* srcbuf, ub4 flag) {
  return Guarded([&]() -> sword {
    const auto environment = Find<OcsEnvironment>(envhp, kEnvironmentHandle);
    if (environment == nullptr) return OCI_INVALID_HANDLE;
    std::lock_guard lock(environment->mutex());
    DiagList& records = environment->diagnostics();
    records.Clear();
    if (buf == nullptr || srcbuf == nullptr || buflen == 0) return Fail(records, kBadArgument, "buf");
    const std::string_view source(reinterpret_cast<const char*>(srcbuf),
                                  strnlen(reinterpret_cast<const char*>(srcbuf), 256));
    const NlsCharset* charset = nullptr;
    std::string_view mapped;
    if (flag == OCI_NLS_CS_IANA_TO_ORA) {
      charset = CharsetByIana(source);
      if (charset != nullptr) mapped = charset->oracle;
    } else if (flag == OCI_NLS_CS_ORA_TO_IANA) {
      charset = CharsetByName(source);
      if (charset != nullptr) mapped = charset->iana;
    } else {
      return Fail(records, kBadArgument, "flag");
    }
    if (charset == nullptr) return Fail(records, kUnknownCharsetName, source);
    if (mapped.size() + 1 > buflen) return Fail(records, kBadArgument, "buflen");
    std::memcpy(buf, mapped.data(), mapped.size());
    buf[mapped.size()] = '\0';
    return OCI_SUCCESS;
  });
}

OCS_EXPORT ub2 ocs_OCINlsCharSetNameToId(void* envhp, const OraText* name) {
  try {
    if (Find<OcsEnvironment>(envhp, kEnvironmentHandle) == nullptr || name == nullptr) return 0;
    const NlsCharset* charset = CharsetByName(
        {reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), 256)});
    return charset != nullptr ? charset->id : 0;
  } catch (...) {
    return 0;
  }
}
