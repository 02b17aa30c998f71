/*
 * Fills a new connection's SQLERRD values, its code pages and its database character set from the
 * client's communication area after a connect. ReadCodePages drives this: it fetches the area and
 * parses its message tokens. It then takes the session's set when the two pages match, or looks
 * one up through DatabaseCharsetOf when they differ. Last, it applies the DBCS rule that kEditions
 * gives for NdsDriverKind.
 */
#include "nds/kz4cli/code_pages.h"

#include <cstdio>
#include <span>

#include "nds/framework/driver_kind.h"
#include "nds/kz4cli/kzs_imports.h"
#include "nds/kz4cli/message_tokens.h"

namespace nds::kz4cli {
namespace {

struct Edition {
  uint8_t driverKind;
  DbcsRule dbcs;
};
constexpr Edition kEditions[] = {
    {1, DbcsRule::kDatabaseSet},  // HVM edition
    {2, DbcsRule::kSessionSet},   // mainframe edition
};

// The database's character set when its code page is not the client's:
// the vector's UTF-8, UTF-16BE or UTF-16LE record of that CCSID, else the
// set "quenby<code page>" when the services open it, else none.
MDS_SPI_ICSR* DatabaseCharsetOf(NDS_SES_DSC* ses, int32_t codePage) {
  const NDS_CONN_HDL& con = ses->ConHdl;
  // Only slots 1 to 3 of pStdCharset are searched; slot 0 is never matched.
  for (int i = 1; i <= 3; ++i) {
    if (con.pStdCharset[i] != nullptr && con.pStdCharset[i]->Ccsid == codePage) {
      return con.pStdCharset[i];
    }
  }
  char name[24];
  // 24 bytes hold "quenby", any int32 with its sign and the NUL.
  std::snprintf(name, sizeof name, "quenby%d", codePage);
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  MDS_SPI_ICSR* charset = nullptr;
  // An answer of 2 or more counts as a failure and gives null; any lower answer returns whatever
  // set the open wrote.
  if (vector->Slots.Spi_Icu_OpenCharset(vector, name, &charset, &ctl->MdsFb, 0) >= 2) {
    return nullptr;
  }
  return charset;
}

}  // namespace

DbcsRule DbcsRuleOf(uint8_t driverKind) {
  for (const Edition& edition : kEditions) {
    if (edition.driverKind == driverKind) return edition.dbcs;
  }
  // An unknown kind falls back to the first entry, which is kind 1's.
  return kEditions[0].dbcs;
}

bool DbcsHolds(DbcsRule rule, const MDS_SPI_ICSR* session, const MDS_SPI_ICSR* database,
               const MDS_SPI_ICSR* utf8) {
  switch (rule) {
    case DbcsRule::kDatabaseSet:
      // The UTF-8 test compares pointers, so only the very set passed as `utf8` is excluded.
      return database != nullptr && database != utf8 && (database->FamilyFlags & kDbcsFamily) != 0;
    case DbcsRule::kSessionSet:
      return session != nullptr && (session->FamilyFlags & kDbcsFamily) != 0;
  }
  return false;
}

void ReadCodePages(NDS_SES_DSC* ses, EDL_CON_DSC* con) {
  cli::CliSqlca ca{};
  if (!cli::CliSucceeded(Imports().Cli_GetSqlca(con->environment->environment, con->connection,
                                                SQL_NULL_HSTMT, &ca))) {
    return;
  }
  con->sqlerrd[0] = ca.sqlerrd[0];
  con->sqlerrd[1] = ca.sqlerrd[1];
  const auto pages = CodePagesOfTokens(std::span<const char, kMessageTokensSize>(ca.sqlerrmc),
                                       ca.sqlerrml);
  if (!pages) return;
  con->databaseCodePage = pages->database;
  con->clientCodePage = pages->client;
  const NDS_CONN_HDL& handle = ses->ConHdl;
  if (pages->database == pages->client) {
    con->databaseCharset = handle.pCharset;
  } else {
    con->flags |= kConCodePagesDiffer;
    con->databaseCharset = DatabaseCharsetOf(ses, pages->database);
  }
  // The session's set is pStdCharset[1], so that is the set kDatabaseSet excludes.
  if (DbcsHolds(DbcsRuleOf(NdsDriverKind), handle.pCharset, con->databaseCharset,
                handle.pStdCharset[1])) {
    con->flags |= kConDbcs;
  }
}

}  // namespace nds::kz4cli
