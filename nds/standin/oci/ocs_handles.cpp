#include "nds/standin/oci/ocs_handles.h"

#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/piece_converter.h"

namespace nds::standin::oci {

uint32_t HandleTypeWord(ub4 type) {
  switch (type) {
    case OCI_HTYPE_ENV: return kEnvironmentHandle;
    case OCI_HTYPE_ERROR: return kErrorHandle;
    case OCI_HTYPE_SVCCTX: return kSvcCtxHandle;
    case OCI_HTYPE_STMT: return kStatementHandle;
    case OCI_HTYPE_DEFINE: return kDefineHandle;
    case OCI_HTYPE_BIND: return kBindHandle;
    case OCI_HTYPE_SERVER: return kServerHandle;
    case OCI_HTYPE_SESSION: return kSessionHandle;
    default: return 0;
  }
}

uint32_t DescriptorTypeWord(ub4 type) {
  switch (type) {
    case OCI_DTYPE_LOB: return kLobDescriptor;
    case OCI_DTYPE_ROWID: return kRowidDescriptor;
    case OCI_DTYPE_INTERVAL_DS: return kIntervalDescriptor;
    default: return 0;
  }
}

OcsEnvironment::OcsEnvironment(uint16_t charset_id, uint16_t ncharset_id, std::string charset)
    : Handle(kEnvironmentHandle),
      charset_id_(charset_id),
      ncharset_id_(ncharset_id),
      charset_(std::move(charset)) {}

OcsServer::OcsServer(std::shared_ptr<OcsEnvironment> environment)
    : Handle(kServerHandle), connection(OciProfile()), environment_(std::move(environment)) {
  // The client works in transactions: nothing commits until the caller says.
  connection.set_autocommit(false);
}

OcsStatement::OcsStatement(std::shared_ptr<OcsEnvironment> environment)
    : Handle(kStatementHandle), environment_(std::move(environment)) {}

// Resets the core statement in the destructor body, before any member is destroyed, so it goes
// while its server and environment are still held.
OcsStatement::~OcsStatement() { core.reset(); }

OcsLob::OcsLob() : Handle(kLobDescriptor) {}
OcsLob::~OcsLob() = default;

// Define and bind words, the environment's own word and 0 all give null here; error,
// service-context and descriptor objects take no environment.
std::shared_ptr<Handle> MakeHandle(uint32_t type_word,
                                   const std::shared_ptr<OcsEnvironment>& environment) {
  switch (type_word) {
    case kErrorHandle: return std::make_shared<OcsError>();
    case kSvcCtxHandle: return std::make_shared<OcsSvcCtx>();
    case kStatementHandle: return std::make_shared<OcsStatement>(environment);
    case kServerHandle: return std::make_shared<OcsServer>(environment);
    case kSessionHandle: return std::make_shared<OcsSession>(environment);
    case kLobDescriptor: return std::make_shared<OcsLob>();
    case kRowidDescriptor: return std::make_shared<OcsRowid>();
    case kIntervalDescriptor: return std::make_shared<OcsInterval>();
    default: return nullptr;
  }
}

}  // namespace nds::standin::oci
