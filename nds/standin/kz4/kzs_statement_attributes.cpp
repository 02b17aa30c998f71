// Statement attributes, the cursor's name, and cancel.
#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_statement.h"
#include "nds/standin/kz4/output_text.h"

using namespace nds::standin;
using namespace nds::standin::kz4;

// NOSCAN and deferred prepare change nothing here: texts are always read
// for markers and escapes, and prepared when the caller prepares them.
KZS_EXPORT kzs_SQLSetStmtAttr(KZSHANDLE stmt, KZSINTEGER attribute, KZSPOINTER value, KZSINTEGER) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    const auto number = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
      case KZS_ATTR_NOSCAN:
      case KZS_ATTR_DEFERRED_PREPARE:
        if (number != 0 && number != 1) break;
        return KZS_SUCCESS;
      case KZS_ATTR_CONCURRENCY:
        if (number != KZS_CONCUR_READ_ONLY && number != KZS_CONCUR_LOCK) break;
        handle.statement().set_updatable(number == KZS_CONCUR_LOCK);
        return KZS_SUCCESS;
      case KZS_ATTR_BIND_TYPE:
        if (number != 0) break;
        return KZS_SUCCESS;
      default:
        out.Add(MakeRecord(kUnknownAttribute, std::to_string(attribute)));
        return KZS_ERROR;
    }
    out.Add(MakeRecord(kBadAttributeValue, std::to_string(attribute)));
    return KZS_ERROR;
  });
}

KZS_EXPORT kzs_SQLGetCursorName(KZSHANDLE stmt, KZSCHAR* name, KZSSMALLINT size,
                                KZSSMALLINT* length) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    if (size < 0) {
      out.Add(MakeRecord(kBadLength, "size"));
      return KZS_ERROR;
    }
    const OutputCopy copy =
        CopyOutput(handle.statement().name(), name, size, handle.connection().output_nts());
    if (length != nullptr) *length = static_cast<KZSSMALLINT>(copy.length);
    if (!copy.cut) return KZS_SUCCESS;
    out.Add(MakeRecord(kOutputCut));
    return KZS_SUCCESS_WITH_INFO;
  });
}

// Calls run on the caller's thread and a call from another thread on a
// busy connection is answered at once, so there is never a call in
// progress to stop: cancel succeeds. A statement waiting for data at
// execution drops it and runs nothing (when no other call holds the
// connection, which would be using that state).
KZS_EXPORT kzs_SQLCancel(KZSHANDLE stmt) {
  return OnStatement(stmt, [](KzsStatement& handle, DiagList&, CallNotes&) {
    DiagList busy;
    ConnectionCall call(handle.connection(), busy);
    if (call.entered()) handle.put.Reset();
    return KZSRETURN{KZS_SUCCESS};
  });
}
