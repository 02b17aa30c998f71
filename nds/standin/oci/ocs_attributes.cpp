// OCIAttrSet and OCIAttrGet on the handles and descriptors that carry
// attributes in this client.
#include <cstring>

#include "nds/standin/core/secret_text.h"
#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

std::string AttributeName(ub4 attribute) { return "attribute " + std::to_string(attribute); }

bool ReadUb4(const void* value, ub4& out) {
  if (value == nullptr) return false;
  std::memcpy(&out, value, sizeof out);
  return true;
}

sword WriteUb4(ub4 value, void* out, ub4* size, DiagList& records) {
  if (out == nullptr) return Fail(records, kBadArgument, "attributep");
  std::memcpy(out, &value, sizeof value);
  if (size != nullptr) *size = sizeof value;
  return OCI_SUCCESS;
}

sword SetOnSvcCtx(void* target, void* value, ub4 attribute, DiagList& records) {
  const auto svc = Find<OcsSvcCtx>(target, kSvcCtxHandle);
  if (svc == nullptr) return OCI_INVALID_HANDLE;
  if (attribute == OCI_ATTR_SERVER) {
    auto server = Find<OcsServer>(value, kServerHandle);
    if (server == nullptr) return Fail(records, kBadArgument, "attributep");
    svc->server = std::move(server);
    return OCI_SUCCESS;
  }
  if (attribute == OCI_ATTR_SESSION) {
    auto session = Find<OcsSession>(value, kSessionHandle);
    if (session == nullptr) return Fail(records, kBadArgument, "attributep");
    svc->session = std::move(session);
    return OCI_SUCCESS;
  }
  return Fail(records, kBadArgument, AttributeName(attribute));
}

// The user and password are texts in the environment's character set,
// kept as UTF-8; the converted copy of a password is wiped here.
sword SetOnSession(void* target, void* value, ub4 size, ub4 attribute, DiagList& records) {
  const auto session = Find<OcsSession>(target, kSessionHandle);
  if (session == nullptr) return OCI_INVALID_HANDLE;
  if (attribute != OCI_ATTR_USERNAME && attribute != OCI_ATTR_PASSWORD) {
    return Fail(records, kBadArgument, AttributeName(attribute));
  }
  std::string text;
  const bool converted = TextToUtf8(*session->environment, static_cast<const OraText*>(value),
                                    static_cast<sb4>(size), "attributep", text, records);
  if (converted && attribute == OCI_ATTR_USERNAME) session->user = text;
  if (converted && attribute == OCI_ATTR_PASSWORD) session->password = SecretText(text);
  WipeString(text);
  return converted ? OCI_SUCCESS : OCI_ERROR;
}

sword SetOnStatement(void* target, void* value, ub4 attribute, DiagList& records) {
  const auto statement = Find<OcsStatement>(target, kStatementHandle);
  if (statement == nullptr) return OCI_INVALID_HANDLE;
  ub4 number = 0;
  if (attribute == OCI_ATTR_PREFETCH_ROWS || attribute == OCI_ATTR_PREFETCH_MEMORY) {
    if (!ReadUb4(value, number)) return Fail(records, kBadArgument, "attributep");
    // Rows come from SQLite one at a time; the hint is kept and answered.
    if (attribute == OCI_ATTR_PREFETCH_ROWS) statement->prefetch_rows = number;
    return OCI_SUCCESS;
  }
  return Fail(records, kBadArgument, AttributeName(attribute));
}

sword SetOnLob(void* target, void* value, ub4 attribute, DiagList& records) {
  const auto lob = Find<OcsLob>(target, kLobDescriptor);
  if (lob == nullptr) return OCI_INVALID_HANDLE;
  if (attribute != OCI_ATTR_LOBEMPTY) return Fail(records, kBadArgument, AttributeName(attribute));
  ub4 ignored = 0;
  if (!ReadUb4(value, ignored)) return Fail(records, kBadArgument, "attributep");
  lob->empty = true;
  return OCI_SUCCESS;
}

sword SetOnBind(void* target, void* value, ub4 attribute, DiagList& records) {
  const auto bind = Find<OcsBind>(target, kBindHandle);
  if (bind == nullptr) return OCI_INVALID_HANDLE;
  if (value == nullptr) return Fail(records, kBadArgument, "attributep");
  switch (attribute) {
    case OCI_ATTR_CHARSET_FORM: {
      ub1 form = 0;
      std::memcpy(&form, value, sizeof form);
      if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) break;
      bind->form = form;
      return OCI_SUCCESS;
    }
    case OCI_ATTR_CHARSET_ID: {
      ub2 id = 0;
      std::memcpy(&id, value, sizeof id);
      bind->charset_id = id;
      return OCI_SUCCESS;
    }
    case OCI_ATTR_MAXDATA_SIZE:
      std::memcpy(&bind->max_data, value, sizeof bind->max_data);
      return OCI_SUCCESS;
    case OCI_ATTR_MAXCHAR_SIZE:
      std::memcpy(&bind->max_chars, value, sizeof bind->max_chars);
      return OCI_SUCCESS;
    default:
      break;
  }
  return Fail(records, kBadArgument, AttributeName(attribute));
}

sword SetOnDefine(void* target, void* value, ub4 attribute, DiagList& records) {
  const auto define = Find<OcsDefine>(target, kDefineHandle);
  if (define == nullptr) return OCI_INVALID_HANDLE;
  if (value == nullptr) return Fail(records, kBadArgument, "attributep");
  if (attribute == OCI_ATTR_CHARSET_FORM) {
    ub1 form = 0;
    std::memcpy(&form, value, sizeof form);
    if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) {
      return Fail(records, kBadArgument, AttributeName(attribute));
    }
    define->form = form;
    return OCI_SUCCESS;
  }
  // The set and sizes of a define follow from its form.
  if (attribute == OCI_ATTR_CHARSET_ID || attribute == OCI_ATTR_MAXDATA_SIZE ||
      attribute == OCI_ATTR_MAXCHAR_SIZE) {
    return OCI_SUCCESS;
  }
  return Fail(records, kBadArgument, AttributeName(attribute));
}

// The id of the statement's current row: the cursor's row, else the row
// the last insert made.
sword GetRowid(OcsStatement& statement, void* value, DiagList& records) {
  // The descriptor itself is the attribute's place.
  const auto rowid = Find<OcsRowid>(value, kRowidDescriptor);
  if (rowid == nullptr) return Fail(records, kBadArgument, "attributep");
  if (statement.core == nullptr) return Fail(records, OciProfile().no_result);
  rowid->row_id = statement.core->on_row() && statement.core->is_updatable_cursor()
                      ? statement.core->current_row_id()
                      : statement.core->last_row_id();
  return OCI_SUCCESS;
}

sword GetOnStatement(const void* target, void* value, ub4* size, ub4 attribute,
                     DiagList& records) {
  const auto statement = Find<OcsStatement>(target, kStatementHandle);
  if (statement == nullptr) return OCI_INVALID_HANDLE;
  switch (attribute) {
    case OCI_ATTR_ROW_COUNT: return WriteUb4(statement->row_count, value, size, records);
    case OCI_ATTR_ROWS_FETCHED: return WriteUb4(statement->rows_fetched, value, size, records);
    case OCI_ATTR_PREFETCH_ROWS: return WriteUb4(statement->prefetch_rows, value, size, records);
    case OCI_ATTR_ROWID: return GetRowid(*statement, value, records);
    default: return Fail(records, kBadArgument, AttributeName(attribute));
  }
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size,
                                ub4 attrtype, OCIError* errhp) {
  return Guarded([&]() -> sword {
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    switch (trghndltyp) {
      case OCI_HTYPE_SVCCTX: return SetOnSvcCtx(trgthndlp, attributep, attrtype, records);
      case OCI_HTYPE_SESSION:
        return SetOnSession(trgthndlp, attributep, size, attrtype, records);
      case OCI_HTYPE_STMT: return SetOnStatement(trgthndlp, attributep, attrtype, records);
      case OCI_DTYPE_LOB: return SetOnLob(trgthndlp, attributep, attrtype, records);
      case OCI_HTYPE_BIND: return SetOnBind(trgthndlp, attributep, attrtype, records);
      case OCI_HTYPE_DEFINE: return SetOnDefine(trgthndlp, attributep, attrtype, records);
      default: return OCI_INVALID_HANDLE;
    }
  });
}

OCS_EXPORT sword ocs_OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep,
                                ub4* sizep, ub4 attrtype, OCIError* errhp) {
  return Guarded([&]() -> sword {
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (trghndltyp == OCI_HTYPE_STMT) {
      return GetOnStatement(trgthndlp, attributep, sizep, attrtype, records);
    }
    return OCI_INVALID_HANDLE;
  });
}
