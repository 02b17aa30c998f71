// Attaching to a server (resolving the alias), beginning and ending a
// session (the login on the database file), and the end of a transaction.
#include "nds/standin/core/directory.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/transactions.h"
#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

// The server an alias names: the whole alias, or what follows "@" where it
// names "database@server".
std::string_view ServerOf(std::string_view alias) {
  // Splits at the first '@': "sales@east" gives "east", "east" gives "east", and "sales@" gives an
  // empty view.
  const auto at = alias.find('@');
  return at == std::string_view::npos ? alias : alias.substr(at + 1);
}

// The server and session of a service context, each checked; null, with
// the record, when the context has no attached server or begun session.
struct Serving {
  std::shared_ptr<OcsServer> server;
  std::shared_ptr<OcsSession> session;
};

// Callers test only `server` for null; with need_session false, a found server comes back even
// without a session, and `session` may then be null.
Serving ServingOf(OcsSvcCtx& svc, bool need_session, DiagList& records) {
  if (svc.server == nullptr || !svc.server->attached) {
    Fail(records, kNotAttached);
    return {};
  }
  if (need_session && (svc.session == nullptr || !svc.session->begun ||
                       !svc.server->connection.is_open())) {
    Fail(records, kNoSession);
    return {};
  }
  return {svc.server, svc.session};
}

// Handle lookups fail before any record is touched; the error handle's records are cleared next,
// so each call reports only its own.
template <class Body>
sword OnSvcCtx(OCISvcCtx* svchp, OCIError* errhp, Body body) {
  return Guarded([&]() -> sword {
    const auto svc = Find<OcsSvcCtx>(svchp, kSvcCtxHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (svc == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    return body(*svc, records);
  });
}

// Shared by commit and rollback: needs a begun session on an open connection, enters the
// connection through ConnectionCall, and maps the transaction's outcome through ReturnOf.
sword EndWork(OCISvcCtx* svchp, OCIError* errhp, bool commit) {
  return OnSvcCtx(svchp, errhp, [&](OcsSvcCtx& svc, DiagList& records) -> sword {
    const Serving serving = ServingOf(svc, true, records);
    if (serving.server == nullptr) return OCI_ERROR;
    Connection& connection = serving.server->connection;
    ConnectionCall call(connection, records);
    if (!call.entered()) return OCI_ERROR;
    return ReturnOf(EndTransaction(connection, commit, records));
  });
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

// Only checks that the alias's server is in the directory and stores the alias; the connection is
// opened only by OCISessionBegin. The alias arrives in the environment's character set and is kept
// in UTF-8.
OCS_EXPORT sword ocs_OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink,
                                     sb4 dblink_len, ub4 /*mode*/) {
  return Guarded([&]() -> sword {
    const auto server = Find<OcsServer>(srvhp, kServerHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (server == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (server->attached) return Fail(records, kBadArgument, "srvhp (already attached)");
    std::string alias;
    if (!TextToUtf8(server->environment(), dblink, dblink_len, "dblink", alias, records)) {
      return OCI_ERROR;
    }
    const DirectoryRead read = ReadDirectory(OciProfile().directory_variable);
    // A missing directory, an empty alias or an unknown server all fail alike, with the alias in
    // the record.
    if (!read.directory || alias.empty() || !read.directory->HasServer(ServerOf(alias))) {
      return Fail(records, OciProfile().cannot_resolve, alias);
    }
    server->alias = std::move(alias);
    server->attached = true;
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 /*mode*/) {
  return Guarded([&]() -> sword {
    const auto server = Find<OcsServer>(srvhp, kServerHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (server == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (!server->attached) return Fail(records, kNotAttached);
    {
      ConnectionCall call(server->connection, records, /*allow_broken=*/true);
      if (!call.entered()) return OCI_ERROR;
      // Work a session left open is not committed by a detach.
      server->connection.Close();
    }
    // Cleared after the close, so the handle can be attached again, to the same alias or another.
    server->attached = false;
    server->alias.clear();
    return OCI_SUCCESS;
  });
}

// Opens the server's connection as the session's user; only one session can be open per server,
// since an already open connection is refused.
OCS_EXPORT sword ocs_OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp,
                                     ub4 credt, ub4 /*mode*/) {
  return OnSvcCtx(svchp, errhp, [&](OcsSvcCtx& svc, DiagList& records) -> sword {
    auto session = Find<OcsSession>(usrhp, kSessionHandle);
    if (session == nullptr) return OCI_INVALID_HANDLE;
    // Only database and external credentials pass; external ones are passed on as a flag in the
    // connect request.
    if (credt != OCI_CRED_RDBMS && credt != OCI_CRED_EXT) {
      return Fail(records, kBadArgument, "credt");
    }
    const Serving serving = ServingOf(svc, false, records);
    if (serving.server == nullptr) return OCI_ERROR;
    if (session->begun || serving.server->connection.is_open()) {
      return Fail(records, kBadArgument, "usrhp (a session is open)");
    }
    Connection& connection = serving.server->connection;
    Outcome outcome;
    {
      ConnectionCall call(connection, records);
      if (!call.entered()) return OCI_ERROR;
      const ConnectRequest request{serving.server->alias, session->user,
                                   session->password.view(), credt == OCI_CRED_EXT};
      outcome = connection.Open(request, records);
    }
    // The password serves this login only: its copy goes now, whatever
    // came of it.
    session->password = SecretText();
    // On failure the session stays unbegun, and the service context keeps whatever session it had.
    if (outcome == Outcome::kFailure) return OCI_ERROR;
    session->begun = true;
    // The context takes the session only after a successful open, so later calls that need a
    // session find it.
    svc.session = std::move(session);
    // ReturnOf keeps a non-failure outcome's own code, rather than a fixed OCI_SUCCESS.
    return ReturnOf(outcome);
  });
}

OCS_EXPORT sword ocs_OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp,
                                   ub4 /*mode*/) {
  return OnSvcCtx(svchp, errhp, [&](OcsSvcCtx& svc, DiagList& records) -> sword {
    const auto session = Find<OcsSession>(usrhp, kSessionHandle);
    if (session == nullptr) return OCI_INVALID_HANDLE;
    // The session must be begun and must be the one this context holds; ending a session that
    // belongs to another context is refused.
    if (!session->begun || svc.session != session) return Fail(records, kNoSession);
    const Serving serving = ServingOf(svc, false, records);
    if (serving.server == nullptr) return OCI_ERROR;
    ConnectionCall call(serving.server->connection, records, /*allow_broken=*/true);
    if (!call.entered()) return OCI_ERROR;
    // Work not committed by the caller is rolled back with the session.
    serving.server->connection.Close();
    // svc.session is left set, but with begun false ServingOf rejects it when a session is needed,
    // so commit and rollback fail until a new session begins.
    session->begun = false;
    return OCI_SUCCESS;
  });
}

// Flags are not read; commit and rollback both go through EndWork.
OCS_EXPORT sword ocs_OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4 /*flags*/) {
  return EndWork(svchp, errhp, true);
}

OCS_EXPORT sword ocs_OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4 /*flags*/) {
  return EndWork(svchp, errhp, false);
}
