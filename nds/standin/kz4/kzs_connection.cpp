// Connection attributes, connect, disconnect and the end of a transaction.
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/core/transactions.h"
#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_call.h"

namespace nds::standin::kz4 {
namespace {

constexpr std::size_t kLargestAlias = 8;  // characters
constexpr std::size_t kLargestLogin = 128;  // bytes, user and password
constexpr int32_t kReadCommitted = 2;

// A connect text in the client's code page as the UTF-8 the directory
// holds. The result is a secret's buffer, reserved before the conversion
// writes so that no reallocation leaves a copy behind; the caller wipes it.
bool ToUtf8(TextConverter& converter, std::string_view text, std::string& out) {
  if (converter.passes_through()) {
    out.reserve(text.size());
    out.assign(text);
    return true;
  }
  out.reserve(text.size() * 4 + 8);
  return converter.ToUtf8(text, out);
}

std::size_t CharacterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// Wipes the connect texts it holds on every path out of SQLConnect.
struct ConnectTexts {
  std::string alias, user, password;
  ~ConnectTexts() {
    WipeString(alias);
    WipeString(user);
    WipeString(password);
  }
};

// The message tokens of a connect's communication area: token 2 is the
// database's code page and token 9 the client's.
void ConnectTokens(const KzsConnection& connection, std::string& out) {
  const std::string database_codepage = std::to_string(connection.settings().database_codepage);
  const std::string client_codepage = std::to_string(connection.client_codepage());
  const std::string database = connection.database().name.substr(0, 18);
  const std::string_view tokens[] = {"0", database_codepage, "KZS", database, "N",
                                     "1", "0",               "0",   client_codepage};
  JoinMessageTokens(tokens, out);
}

std::atomic<int32_t> connect_serial{0};

KZSRETURN SetIntegerAttribute(KzsConnection& connection, KZSINTEGER attribute, intptr_t value,
                              DiagList& out) {
  const bool older_client = connection.environment().client_level() <= kLastSingleCodepageLevel;
  const std::string name = std::to_string(attribute);
  switch (attribute) {
    case KZS_ATTR_AUTOCOMMIT:
      if (value != 0 && value != 1) break;
      connection.set_autocommit(value == 1);
      return KZS_SUCCESS;
    case KZS_ATTR_TXN_ISOLATION:
      if (value != kReadCommitted) {
        out.Add(MakeRecord(kOptionalFeature, name));
        return KZS_ERROR;
      }
      return KZS_SUCCESS;
    case KZS_ATTR_FETCH_BUFFER_SIZE:
      if (older_client) {
        out.Add(MakeRecord(kOptionalFeature, name));
        return KZS_ERROR;
      }
      if (value < KZS_FETCH_BUFFER_MIN || value > KZS_FETCH_BUFFER_MAX) break;
      connection.fetch_buffer_size = static_cast<int32_t>(value);
      return KZS_SUCCESS;
    case KZS_ATTR_CLIENT_CODEPAGE: {
      if (older_client) {
        out.Add(MakeRecord(kOptionalFeature, name));
        return KZS_ERROR;
      }
      if (value <= 0 || value > INT32_MAX) break;
      if (connection.is_open()) {
        out.Add(MakeRecord(kAlreadyConnected));
        return KZS_ERROR;
      }
      const std::string charset = CharsetOfCcsid(static_cast<int32_t>(value));
      TextConverter probe;
      if (!probe.Open(charset)) {
        out.Add(MakeRecord(connection.profile().unknown_charset, std::to_string(value)));
        return KZS_ERROR;
      }
      connection.set_client_codepage(static_cast<int32_t>(value));
      return KZS_SUCCESS;
    }
    default:
      out.Add(MakeRecord(kUnknownAttribute, name));
      return KZS_ERROR;
  }
  out.Add(MakeRecord(kBadAttributeValue, name));
  return KZS_ERROR;
}

}  // namespace
}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLSetConnectAttr(KZSHANDLE dbc, KZSINTEGER attribute, KZSPOINTER value,
                                 KZSINTEGER) {
  return OnConnection(dbc, [&](KzsConnection& connection, DiagList& out, CallNotes&) {
    return SetIntegerAttribute(connection, attribute, reinterpret_cast<intptr_t>(value), out);
  });
}

KZS_EXPORT kzs_SQLConnect(KZSHANDLE dbc, KZSCHAR* alias, KZSSMALLINT alias_length, KZSCHAR* user,
                          KZSSMALLINT user_length, KZSCHAR* password,
                          KZSSMALLINT password_length) {
  return OnConnection(dbc, [&](KzsConnection& connection, DiagList& out,
                               CallNotes& notes) -> KZSRETURN {
    if (connection.is_open()) {
      out.Add(MakeRecord(kAlreadyConnected));
      return KZS_ERROR;
    }
    const ClientProfile& profile = connection.profile();
    const auto a = TextArgument(profile, reinterpret_cast<const char*>(alias), alias_length,
                                kLargestAlias * 4, "alias", out);
    const auto u = TextArgument(profile, reinterpret_cast<const char*>(user), user_length,
                                kLargestLogin, "user", out);
    const auto p = TextArgument(profile, reinterpret_cast<const char*>(password),
                                password_length, kLargestLogin, "password", out);
    if (!a || !u || !p) return KZS_ERROR;
    TextConverter converter;
    if (!converter.Open(CharsetOfCcsid(connection.client_codepage()))) {
      out.Add(MakeRecord(profile.unknown_charset, std::to_string(connection.client_codepage())));
      return KZS_ERROR;
    }
    ConnectTexts texts;
    if (!ToUtf8(converter, *a, texts.alias) || !ToUtf8(converter, *u, texts.user) ||
        !ToUtf8(converter, *p, texts.password)) {
      out.Add(MakeRecord(profile.conversion_error, "a connect text"));
      return KZS_ERROR;
    }
    if (CharacterCount(texts.alias) > kLargestAlias) {
      out.Add(MakeRecord(kBadLength, "alias"));
      return KZS_ERROR;
    }
    const ConnectRequest request{texts.alias, texts.user, texts.password,
                                 texts.user.empty() && texts.password.empty()};
    const KZSRETURN rc = ReturnOf(connection.Open(request, out));
    if (rc == KZS_ERROR) return rc;
    notes.errd[0] = sqlite3_libversion_number();
    notes.errd[1] = ++connect_serial;
    ConnectTokens(connection, notes.tokens);
    return rc;
  });
}

// A connection with its transaction open is refused, as the client
// refuses it: a disconnect never discards or commits work on its own.
KZS_EXPORT kzs_SQLDisconnect(KZSHANDLE dbc) {
  return OnConnection(
      dbc,
      [&](KzsConnection& connection, DiagList& out, CallNotes&) -> KZSRETURN {
        if (!connection.is_open()) {
          out.Add(MakeRecord(kNotConnected));
          return KZS_ERROR;
        }
        if (!connection.is_broken() && connection.InTransaction()) {
          out.Add(MakeRecord(kTransactionOpen));
          return KZS_ERROR;
        }
        connection.Close();
        return KZS_SUCCESS;
      },
      /*allow_broken=*/true);
}

KZS_EXPORT kzs_SQLEndTran(KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT completion) {
  if (type != KZS_HANDLE_DBC) return KZS_INVALID_HANDLE;
  return OnConnection(handle, [&](KzsConnection& connection, DiagList& out,
                                  CallNotes&) -> KZSRETURN {
    if (completion != KZS_COMMIT && completion != KZS_ROLLBACK) {
      out.Add(MakeRecord(kBadAttributeValue, "completion"));
      return KZS_ERROR;
    }
    if (!connection.is_open()) {
      out.Add(MakeRecord(kNotConnected));
      return KZS_ERROR;
    }
    return ReturnOf(EndTransaction(connection, completion == KZS_COMMIT, out));
  });
}
