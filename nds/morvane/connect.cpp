// Eds_Connect: the session's named connection, opened after a master
// connection to the server's "sysmaster" database has told the database's
// collation. The collation is the client's database locale; its client
// locale is the collation's language in the code set of the session, in
// which the back end hands it every text and value, so that the client
// converts between the session's characters and the database's.
//
// Every text buffer that held the connect string, user or password, plain,
// decoded or converted, is wiped on every path (ConnectTexts); so is the
// client's user information (Mrvc_UserInfoFree).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/connect_texts.h"
#include "nds/morvane/library_state.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane {
namespace {

constexpr char kDefaultLocale[] = "en_US.819";
constexpr char kCollationProbe[] =
    "SELECT dbs_collate FROM morvane . sysdbslocale WHERE dbs_dbsname = ?";
constexpr char kIsolation[] = "SET ISOLATION TO COMMITTED READ";
constexpr char kLockMode[] = "SET LOCK MODE TO WAIT";
constexpr char kOwnerProbe[] =
    "SELECT t . owner FROM morvane . systables t WHERE t . tabname = ' VERSION'";
constexpr char kUserProbe[] =
    "SELECT u . usertype FROM morvane . sysusers u WHERE u . username = USER";

// The statement records the client fills and keeps: static, one per fixed
// statement, used under the library lock.
alignas(8) uint8_t collationRecord[MRVC_SELECT_RECORD_SIZE];
alignas(8) uint8_t ownerRecord[MRVC_SELECT_RECORD_SIZE];
alignas(8) uint8_t userRecord[MRVC_SELECT_RECORD_SIZE];
alignas(8) uint8_t isolationRecord[MRVC_STATIC_RECORD_SIZE];
alignas(8) uint8_t lockModeRecord[MRVC_STATIC_RECORD_SIZE];

// The client may keep the setting texts it is given: static buffers that
// each connect rewrites.
char clientLocale[128];
char databaseLocale[128];

// The client's name (a locale's part behind its ".") of the session's
// code set, by the set's CCSID; null for a set the client has no name of.
const char* SessionCodeSet(const NDS_SES_DSC* ses) {
  struct CodeSet {
    int32_t ccsid;
    const char* name;
  };
  static constexpr CodeSet kCodeSets[] = {
      {1208, "utf8"}, {819, "819"}, {912, "912"}, {1252, "1252"}, {943, "932"}, {932, "932"}};
  const MDS_SPI_ICSR* charset = ses->ConHdl.pCharset;
  if (charset == nullptr) return nullptr;
  for (const CodeSet& set : kCodeSets) {
    if (set.ccsid == charset->Ccsid) return set.name;
  }
  return nullptr;
}

// DB_LOCALE is `locale`; CLIENT_LOCALE its language in `codeSet`, or
// `locale` itself when the session's code set has no name.
void PutLocales(const MrvcImports& call, const char* locale, const char* codeSet) {
  const std::string_view language(locale, std::strcspn(locale, "."));
  if (codeSet != nullptr) {
    std::snprintf(clientLocale, sizeof clientLocale, "CLIENT_LOCALE=%.*s.%s",
                  static_cast<int>(language.size()), language.data(), codeSet);
  } else {
    std::snprintf(clientLocale, sizeof clientLocale, "CLIENT_LOCALE=%s", locale);
  }
  std::snprintf(databaseLocale, sizeof databaseLocale, "DB_LOCALE=%s", locale);
  call.PutEnv(clientLocale);
  call.PutEnv(databaseLocale);
}

mrvc_hostvar CharVariable(char* data, int32_t length) {
  mrvc_hostvar variable{};
  variable.type = MRVC_HOST_CHAR;
  variable.length = length;
  variable.data = data;
  return variable;
}

void SelectInto(const MrvcImports& call, uint8_t* record, const char* text, int32_t inCount,
                mrvc_hostvar* in, mrvc_hostvar* out) {
  const char* const texts[] = {text, nullptr};
  call.SelectInto(MRVC_VERSION, record, texts, inCount, in, 1, out, 0, 0, 0, 0);
}

void ExecStatic(const MrvcImports& call, uint8_t* record, const char* text) {
  const char* const texts[] = {text, nullptr};
  call.ExecStatic(MRVC_VERSION, record, texts, 0, nullptr, 0, nullptr, 0, 0, -1, 0, 0);
}

// Opens a connection with user information made from the texts, then
// frees (and so wipes) the information.
void ConnectWith(const MrvcImports& call, const char* target, const char* name,
                 const ConnectTexts& texts) {
  mrvc_userinfo* info = call.UserInfoAlloc(texts.user(), texts.password());
  call.Connect(MRVC_VERSION, 0, target, name, info, 1);
  call.UserInfoFree(&info);
}

// Holds the session's connection name while the connect runs; gives it
// back unless the session ends the connect connected.
class NameClaim {
 public:
  explicit NameClaim(NDS_SES_DSC* ses) : ses_(ses) {}
  ~NameClaim() {
    if (claimed_ && (ses_->Flags & NDS_SES_CONNECTED) == 0) {
      ReleaseConnectionName(ConnectionOf(ses_)->connectionName);
    }
  }
  bool Claim(char (&master)[12]) {
    claimed_ = ClaimConnectionName(ses_->SeqNo, ConnectionOf(ses_)->connectionName, master);
    return claimed_;
  }

 private:
  NDS_SES_DSC* ses_;
  bool claimed_ = false;
};

}  // namespace
}  // namespace nds::morvane

using namespace nds::morvane;

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  const LibraryGuard guard(LibraryLock());
  const MrvcImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(ses);
  *con = EDL_CON_DSC{};
  con->FMTID = kConId;
  char masterName[12] = {};
  NameClaim claim(ses);
  if (!claim.Claim(masterName)) return Answer(fb, NDS_RET_SESMAXSES);

  // On the heap, so that a freed block is what a scan of freed memory
  // finds wiped; its destructor wipes every buffer.
  const std::unique_ptr<ConnectTexts> owned(new (std::nothrow) ConnectTexts);
  if (owned == nullptr) return Answer(fb, NDS_RET_OS_MALLOC, "ConnectTexts");
  ConnectTexts& texts = *owned;
  if (const char* item = texts.Take(ses); item != nullptr) {
    return Answer(fb, NDS_RET_IVL_CTLTXT, item);
  }
  if (const int32_t code = texts.Split(fb); code != NDS_RET_OK) return code;
  std::memcpy(con->serverName, texts.server(), sizeof con->serverName);
  if (const int32_t code = texts.Convert(ses, fb); code != NDS_RET_OK) return code;

  call.PutEnv("DELIMIDENT=Y");
  const char* codeSet = SessionCodeSet(ses);
  PutLocales(call, kDefaultLocale, codeSet);

  ConnectWith(call, texts.masterTarget(), masterName, texts);
  if (Sqlcode() < 0) return AnswerCollected(ses, fb, NDS_RET_EDS_CONCON, "sysmaster", kOpConnect);

  char database[19] = {};
  std::memcpy(database, texts.database(), sizeof database);
  char collation[33] = {};
  mrvc_hostvar in = CharVariable(database, sizeof database);
  mrvc_hostvar out = CharVariable(collation, sizeof collation);
  SelectInto(call, collationRecord, kCollationProbe, 1, &in, &out);
  const int32_t probe = Sqlcode();
  if (probe < 0) {
    AnswerCollected(ses, fb, NDS_RET_EDS_CONGET, "dbs_collate", kOpSelectInto);
    call.Disconnect(MRVC_DISCONNECT_ONE, masterName, 0, 0);
    return Answer(fb, NDS_RET_EDS_CONGET);
  }
  call.Disconnect(MRVC_DISCONNECT_ONE, masterName, 0, 0);
  if (probe == MRVC_SQLCODE_NOT_FOUND || collation[0] == '\0') {
    std::memcpy(collation, kDefaultLocale, sizeof kDefaultLocale);
  }
  if (char* blank = std::strchr(collation, ' '); blank != nullptr) *blank = '\0';
  PutLocales(call, collation, codeSet);

  ConnectWith(call, texts.target(), con->connectionName, texts);
  if (Sqlcode() < 0) return AnswerCollected(ses, fb, NDS_RET_EDS_CONCON, "CONNECT", kOpConnect);

  ses->Flags |= NDS_SES_CONNECTED;
  const mrvc_sqlca& ca = *call.SqlcaAddr();
  if (ca.sqlwarn[1] == 'W') con->flags |= kConLogged;
  if (ca.sqlwarn[2] == 'W') con->flags |= kConAnsi;

  if ((con->flags & kConLogged) != 0) {
    if ((con->flags & kConAnsi) == 0) {
      call.BeginWork(MRVC_VERSION);
      if (Sqlcode() < 0) {
        return AnswerCollected(ses, fb, NDS_RET_EDS_CONSET, "BEGIN_WORK", kOpBeginWork);
      }
    }
    ExecStatic(call, isolationRecord, kIsolation);
    if (Sqlcode() < 0) {
      return AnswerCollected(ses, fb, NDS_RET_EDS_CONSET, "TXN-ISOLATE-RCOMMIT", kOpSetIsolation);
    }
    ExecStatic(call, lockModeRecord, kLockMode);
    if (Sqlcode() < 0) {
      return AnswerCollected(ses, fb, NDS_RET_EDS_CONSET, "LOCKMODE", kOpSetLockMode);
    }
  }

  call.SetOption(MRVC_VERSION, 0, MRVC_OPTION_APPLY_SETTINGS);
  char owner[9] = {};
  out = CharVariable(owner, sizeof owner);
  SelectInto(call, ownerRecord, kOwnerProbe, 0, nullptr, &out);
  if (Sqlcode() < 0) return AnswerCollected(ses, fb, NDS_RET_EDS_CONGET, "VERSION", kOpSelectInto);
  char userType[2] = {};
  out = CharVariable(userType, sizeof userType);
  SelectInto(call, userRecord, kUserProbe, 0, nullptr, &out);
  if (Sqlcode() < 0) {
    return AnswerCollected(ses, fb, NDS_RET_EDS_CONGET, "USERAUTH", kOpSelectInto);
  }
  if (Sqlcode() == 0 && userType[0] == 'D') ses->Flags |= NDS_SES_DBA;

  if ((con->flags & kConLogged) != 0) Eds_TxnCommit(ses, fb, flags);
  call.CopyFixed(owner, 8, con->versionOwner);
  return Answer(fb, NDS_RET_OK);
}
