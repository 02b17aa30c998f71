// LOBs through locators: open and close, piecewise writes into side
// storage that land in the row at the last piece, reads in pieces through
// a callback (character data in UTF-16, or in the session's character set),
// lengths (bytes for BLOB, UTF-16 units for CLOB and NCLOB),
// and the character-set form and id of a locator.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "nds/standin/core/lob_text_reader.h"
#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"
#include "nds/standin/oci/piece_converter.h"

namespace nds::standin::oci {
namespace {

const ClientCode kNotOpen{22289, "72000", "cannot perform operation on an unopened LOB",
                          Severity::kError};
const ClientCode kAlreadyOpen{22293, "72000", "LOB already opened in the same transaction",
                             Severity::kError};

// Whether character data of a locator crosses the call in UTF-16.
bool InUtf16(const OcsLob& lob, const OcsEnvironment& environment, ub2 csid, ub1 form) {
  return form == SQLCS_NCHAR || lob.form == SQLCS_NCHAR || csid == OCI_UTF16ID ||
         environment.charset_id() == OCI_UTF16ID;
}

struct LobCall {
  std::shared_ptr<OcsLob> lob;
  std::shared_ptr<OcsSvcCtx> svc;
  DiagList* records = nullptr;
};

// Finds the locator and the service context and checks that the locator
// lives on the context's connection.
template <class Body>
sword OnLob(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, Body body) {
  return Guarded([&]() -> sword {
    const auto svc = Find<OcsSvcCtx>(svchp, kSvcCtxHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    const auto lob = Find<OcsLob>(locp, kLobDescriptor);
    if (svc == nullptr || error == nullptr || lob == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (lob->locator == 0 || lob->server == nullptr || lob->server != svc->server) {
      return Fail(records, OciProfile().invalid_locator, std::to_string(lob->locator));
    }
    Connection& connection = lob->server->connection;
    ConnectionCall call(connection, records);
    if (!call.entered()) return OCI_ERROR;
    return body(*lob, connection, records);
  });
}

// The characters of UTF-8 text.
ub4 CharacterCount(std::string_view utf8) {
  ub4 count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

sword WritePiece(OcsLob& lob, Connection& connection, std::span<const char> bytes, bool last,
                 ub2 csid, ub1 form, ub4& amount, DiagList& records) {
  LobStore& lobs = connection.lobs();
  std::string utf8;
  std::span<const char> stored = bytes;
  if (lob.character) {
    if (lob.converter == nullptr) {
      const OcsEnvironment& environment = lob.server->environment();
      lob.converter = std::make_unique<PieceConverter>();
      const std::string charset =
          InUtf16(lob, environment, csid, form) ? "UTF-16BE" : environment.charset();
      if (!lob.converter->Open(charset)) return Fail(records, kUnknownCharsetName, charset);
    }
    if (!lob.converter->Convert(bytes, last, utf8)) {
      lob.converter.reset();
      return Fail(records, OciProfile().conversion_error, "a LOB piece");
    }
    stored = utf8;
    amount = CharacterCount(utf8);
  } else {
    amount = static_cast<ub4>(bytes.size());
  }
  int64_t length = 0;
  if (lobs.Length(lob.locator, length, records) == Outcome::kFailure) return OCI_ERROR;
  if (lobs.Write(lob.locator, length, stored, records) == Outcome::kFailure) return OCI_ERROR;
  if (!last) return OCI_NEED_DATA;
  lob.converter.reset();
  lob.writing = false;
  if (lob.lands && lobs.Finish(lob.locator, records) == Outcome::kFailure) return OCI_ERROR;
  lob.lands = false;
  return OCI_SUCCESS;
}

// Hands `bytes` to the read callback as piece `piece`.
bool Deliver(OCICallbackLobRead callback, void* context, std::span<const char> bytes, ub1 piece) {
  return callback(context, bytes.data(), static_cast<ub4>(bytes.size()), piece) == OCI_CONTINUE;
}

// Reads the whole LOB in pieces of at most `room` bytes through the
// callback: first, next ... and last (a lone piece is the last). Character
// data goes as UTF-16 (`utf16`), in `charset` when one is named, else as
// the UTF-8 it is stored in.
sword ReadThroughCallback(OcsLob& lob, Connection& connection, bool utf16, const char* charset,
                          void* buffer, ub4 room, void* context, OCICallbackLobRead callback,
                          ub4& amount, DiagList& records) {
  LobStore& lobs = connection.lobs();
  char* const out = static_cast<char*>(buffer);
  amount = 0;
  ub1 piece = OCI_FIRST_PIECE;
  std::size_t pending = 0;  // bytes in `out` not yet handed over
  const auto push = [&](bool end) {
    // A full buffer goes out at once; the final one as the last piece.
    const ub1 code = end ? OCI_LAST_PIECE : piece;
    if (!Deliver(callback, context, {out, pending}, code)) return false;
    piece = OCI_NEXT_PIECE;
    pending = 0;
    return true;
  };
  if (utf16) {
    LobUtf16Reader reader(lobs, lob.locator);
    const std::size_t units_room = room / 2;
    if (units_room == 0) return Fail(records, kBadArgument, "bufl");
    std::vector<char16_t> units(units_room);
    bool end = false;
    while (!end) {
      std::size_t got = 0;
      if (reader.Read(units, got, end, records) == Outcome::kFailure) return OCI_ERROR;
      for (std::size_t i = 0; i < got; ++i) {
        out[2 * i] = static_cast<char>(units[i] >> 8);
        out[2 * i + 1] = static_cast<char>(units[i] & 0xFF);
      }
      pending = 2 * got;
      amount += static_cast<ub4>(got);
      if ((pending > 0 || end) && !push(end)) return Fail(records, OciProfile().piece_failed);
    }
    return OCI_SUCCESS;
  }
  if (charset != nullptr) {
    // Read as UTF-16, then into the session's character set: each piece
    // takes as many units as can fill the buffer at the widest character;
    // a surrogate pair cut between two reads is held by the converter.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open(charset, &status),
                                                                &ucnv_close);
    if (U_FAILURE(status)) return Fail(records, kUnknownCharsetName, charset);
    // A character the set cannot hold fails the read, as every other
    // conversion of this client does, rather than arriving as another.
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const std::size_t units_room = room / static_cast<std::size_t>(ucnv_getMaxCharSize(to.get()));
    if (units_room == 0) return Fail(records, kBadArgument, "bufl");
    LobUtf16Reader reader(lobs, lob.locator);
    std::vector<char16_t> units(units_room);
    bool end = false;
    while (!end) {
      std::size_t got = 0;
      if (reader.Read(units, got, end, records) == Outcome::kFailure) return OCI_ERROR;
      const UChar* source = reinterpret_cast<const UChar*>(units.data());
      char* target = out;
      ucnv_fromUnicode(to.get(), &target, out + room, &source, source + got, nullptr, end,
                       &status);
      if (U_FAILURE(status)) return Fail(records, OciProfile().conversion_error, "a LOB piece");
      pending = static_cast<std::size_t>(target - out);
      amount += static_cast<ub4>(got);
      if ((pending > 0 || end) && !push(end)) return Fail(records, OciProfile().piece_failed);
    }
    return OCI_SUCCESS;
  }
  int64_t length = 0;
  if (lobs.Length(lob.locator, length, records) == Outcome::kFailure) return OCI_ERROR;
  int64_t offset = 0;
  do {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<int64_t>(room, length - offset));
    if (lobs.Read(lob.locator, offset, {out, want}, got, records) == Outcome::kFailure) {
      return OCI_ERROR;
    }
    offset += static_cast<int64_t>(got);
    pending = got;
    if (!push(offset >= length || got == 0)) return Fail(records, OciProfile().piece_failed);
  } while (offset < length);
  amount = lob.character ? 0 : static_cast<ub4>(length);
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCILobCharSetForm(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                       ub1* csfrm) {
  return Guarded([&]() -> sword {
    const auto environment = Find<OcsEnvironment>(envhp, kEnvironmentHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    const auto lob = Find<OcsLob>(locp, kLobDescriptor);
    if (environment == nullptr || error == nullptr || lob == nullptr) return OCI_INVALID_HANDLE;
    error->diagnostics().Clear();
    if (csfrm == nullptr) return Fail(error->diagnostics(), kBadArgument, "csfrm");
    // A BLOB has no character set: its form is 0.
    *csfrm = lob->character ? lob->form : 0;
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCILobCharSetId(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                     ub2* csid) {
  return Guarded([&]() -> sword {
    const auto environment = Find<OcsEnvironment>(envhp, kEnvironmentHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    const auto lob = Find<OcsLob>(locp, kLobDescriptor);
    if (environment == nullptr || error == nullptr || lob == nullptr) return OCI_INVALID_HANDLE;
    error->diagnostics().Clear();
    if (csid == nullptr) return Fail(error->diagnostics(), kBadArgument, "csid");
    *csid = !lob->character                ? 0
            : lob->form == SQLCS_NCHAR     ? environment->ncharset_id()
                                           : environment->charset_id();
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCILobOpen(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp,
                                ub1 mode) {
  return OnLob(svchp, errhp, locp, [&](OcsLob& lob, Connection&, DiagList& records) -> sword {
    if (mode != OCI_LOB_READONLY && mode != OCI_LOB_READWRITE) {
      return Fail(records, kBadArgument, "mode");
    }
    if (lob.open) return Fail(records, kAlreadyOpen);
    lob.open = true;
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCILobClose(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp) {
  return OnLob(svchp, errhp, locp, [&](OcsLob& lob, Connection&, DiagList& records) -> sword {
    if (!lob.open) return Fail(records, kNotOpen);
    lob.open = false;
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCILobWrite(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp,
                                 ub4* amtp, ub4 offset, void* bufp, ub4 buflen, ub1 piece,
                                 void* /*ctxp*/, OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm) {
  return OnLob(svchp, errhp, locp,
               [&](OcsLob& lob, Connection& connection, DiagList& records) -> sword {
    if (amtp == nullptr || (bufp == nullptr && buflen > 0)) return Fail(records, kBadArgument, "bufp");
    // Pieces come from the caller, call by call; a write callback is not taken.
    if (cbfp != nullptr) return Fail(records, kBadArgument, "cbfp");
    if (offset != 1) return Fail(records, kBadArgument, "offset");
    const std::span<const char> bytes(static_cast<const char*>(bufp), buflen);
    ub4 written = 0;
    sword rc = OCI_SUCCESS;
    switch (piece) {
      case OCI_ONE_PIECE: {
        if (lob.writing) return Fail(records, kBadArgument, "piece");
        // A single piece is written by its amount, in the LOB's units;
        // where those have a fixed width (bytes, UTF-16 units) the amount
        // must name the whole buffer, or the LOB would be cut or overrun.
        const bool utf16 =
            lob.character && InUtf16(lob, lob.server->environment(), csid, csfrm);
        if ((!lob.character && *amtp != buflen) || (utf16 && uint64_t{*amtp} * 2 != buflen)) {
          return Fail(records, kBadArgument, "amtp");
        }
        rc = WritePiece(lob, connection, bytes, true, csid, csfrm, written, records);
        break;
      }
      case OCI_FIRST_PIECE:
        if (lob.writing) return Fail(records, kBadArgument, "piece");
        lob.writing = true;
        rc = WritePiece(lob, connection, bytes, false, csid, csfrm, written, records);
        break;
      case OCI_NEXT_PIECE:
      case OCI_LAST_PIECE:
        if (!lob.writing) return Fail(records, kBadArgument, "piece");
        rc = WritePiece(lob, connection, bytes, piece == OCI_LAST_PIECE, csid, csfrm, written,
                        records);
        break;
      default:
        return Fail(records, kBadArgument, "piece");
    }
    if (rc == OCI_ERROR) {
      lob.writing = false;
      lob.converter.reset();
    }
    *amtp = written;
    return rc;
  });
}

OCS_EXPORT sword ocs_OCILobRead(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp,
                                ub4* amtp, ub4 offset, void* bufp, ub4 bufl, void* ctxp,
                                OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm) {
  return OnLob(svchp, errhp, locp,
               [&](OcsLob& lob, Connection& connection, DiagList& records) -> sword {
    if (amtp == nullptr || bufp == nullptr || bufl == 0) return Fail(records, kBadArgument, "bufp");
    if (offset != 1) return Fail(records, kBadArgument, "offset");
    const OcsEnvironment& environment = lob.server->environment();
    const bool utf16 = lob.character && InUtf16(lob, environment, csid, csfrm);
    // Character data other than UTF-16 goes in the session's character
    // set; UTF-8 as it is stored.
    const bool converted = lob.character && !utf16 && environment.charset_id() != OCI_UTF8ID;
    if (*amtp != 0 || cbfp == nullptr) {
      // One buffer's worth, without a callback.
      std::size_t got = 0;
      const ub4 want = *amtp != 0 ? std::min(*amtp, bufl) : bufl;
      if (utf16 || converted) {
        return Fail(records, kBadArgument, "amtp (a converted read takes a callback)");
      }
      if (connection.lobs().Read(lob.locator, 0, {static_cast<char*>(bufp), want}, got,
                                 records) == Outcome::kFailure) {
        return OCI_ERROR;
      }
      *amtp = static_cast<ub4>(got);
      return OCI_SUCCESS;
    }
    ub4 amount = 0;
    const sword rc =
        ReadThroughCallback(lob, connection, utf16, converted ? environment.charset().c_str() : nullptr,
                            bufp, bufl, ctxp, cbfp, amount, records);
    *amtp = amount;
    return rc;
  });
}

OCS_EXPORT sword ocs_OCILobGetLength(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp,
                                     ub4* lenp) {
  return OnLob(svchp, errhp, locp,
               [&](OcsLob& lob, Connection& connection, DiagList& records) -> sword {
    if (lenp == nullptr) return Fail(records, kBadArgument, "lenp");
    int64_t length = 0;
    if (lob.character) {
      int64_t characters = 0;
      if (LobUtf16Reader::CountLength(connection.lobs(), lob.locator, characters, length,
                                      records) == Outcome::kFailure) {
        return OCI_ERROR;
      }
    } else if (connection.lobs().Length(lob.locator, length, records) == Outcome::kFailure) {
      return OCI_ERROR;
    }
    *lenp = static_cast<ub4>(std::min<int64_t>(length, UINT32_MAX));
    return OCI_SUCCESS;
  });
}
