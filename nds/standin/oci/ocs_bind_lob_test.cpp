// Binds, RETURNING locators and LOBs of the OCI stand-in through its
// exports: values bound by position and by name, pieces pulled through an
// in-callback, a locator returned for a new row and written in pieces, an
// NCLOB read back in UTF-16 pieces, a CLOB read in a single-byte session's
// character set, a ROWID bound back into a WHERE, and a CHAR key bound as
// CHAR finding its blank-padded row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"
#include "nds/standin/oci/oracle_images.h"

namespace nds::standin::oci {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

const OraText* Text(std::string_view text) { return reinterpret_cast<const OraText*>(text.data()); }

class OcsBindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.MakeDatabase("db1.sqlite",
                          "create table \"alice.D\" (id integer primary key, name text, "
                          "doc blob, note text, n real);");
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), OCS_DIRECTORY_VARIABLE);
    ASSERT_EQ(ocs_OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0,
                                  nullptr, charset_, OCI_UTF16ID),
              OCI_SUCCESS);
    Alloc(&err_, OCI_HTYPE_ERROR);
    Alloc(&srv_, OCI_HTYPE_SERVER);
    Alloc(&svc_, OCI_HTYPE_SVCCTX);
    Alloc(&ses_, OCI_HTYPE_SESSION);
    ASSERT_EQ(ocs_OCIServerAttach(srv_, err_, Text("srv1"), 4, OCI_DEFAULT), OCI_SUCCESS);
    ocs_OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, err_);
    ocs_OCIAttrSet(ses_, OCI_HTYPE_SESSION, const_cast<char*>("alice"), 5, OCI_ATTR_USERNAME,
                   err_);
    ocs_OCIAttrSet(ses_, OCI_HTYPE_SESSION, const_cast<char*>(kAlicePassword.data()),
                   static_cast<ub4>(kAlicePassword.size()), OCI_ATTR_PASSWORD, err_);
    ASSERT_EQ(ocs_OCISessionBegin(svc_, err_, ses_, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS);
  }
  void TearDown() override { ocs_OCIHandleFree(env_, OCI_HTYPE_ENV); }

  template <class T>
  void Alloc(T** out, ub4 type) {
    ASSERT_EQ(ocs_OCIHandleAlloc(env_, reinterpret_cast<void**>(out), type, 0, nullptr),
              OCI_SUCCESS);
  }
  OCIStmt* Prepare(std::string_view sql) {
    OCIStmt* stmt = nullptr;
    Alloc(&stmt, OCI_HTYPE_STMT);
    EXPECT_EQ(ocs_OCIStmtPrepare(stmt, err_, Text(sql), static_cast<ub4>(sql.size()),
                                 OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    return stmt;
  }
  sword Execute(OCIStmt* stmt) {
    return ocs_OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  }
  sb4 Native() {
    sb4 native = 0;
    OraText buffer[256];
    ocs_OCIErrorGet(err_, 1, nullptr, &native, buffer, sizeof buffer, OCI_HTYPE_ERROR);
    return native;
  }
  std::string Read(std::string_view sql) { return scratch_.ReadOne("db1.sqlite", sql); }
  // A locator that stands for an empty LOB, the caller's to free.
  OCILobLocator* EmptyLocator() {
    OCILobLocator* empty = nullptr;
    EXPECT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&empty), OCI_DTYPE_LOB, 0,
                                     nullptr),
              OCI_SUCCESS);
    ub4 zero = 0;
    EXPECT_EQ(ocs_OCIAttrSet(empty, OCI_DTYPE_LOB, &zero, 0, OCI_ATTR_LOBEMPTY, err_),
              OCI_SUCCESS);
    return empty;
  }
  void Commit() { ASSERT_EQ(ocs_OCITransCommit(svc_, err_, OCI_DEFAULT), OCI_SUCCESS); }

  // INSERT ... RETURNING <column> INTO :R1 with a dynamic out-bind that
  // hands back `lob`: the locator on the new row's column.
  sword InsertReturning(std::string_view sql, OCILobLocator** lob, ub2 type, ub1 form) {
    OCIStmt* stmt = Prepare(sql);
    OCIBind* bind = nullptr;
    EXPECT_EQ(ocs_OCIBindByName(stmt, &bind, err_, Text(":R1"), 3, nullptr, 4, type, nullptr,
                                nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ocs_OCIAttrSet(bind, OCI_HTYPE_BIND, &form, 0, OCI_ATTR_CHARSET_FORM, err_);
    EXPECT_EQ(ocs_OCIBindDynamic(bind, err_, nullptr, &NoValueIn, lob, &LocatorOut),
              OCI_SUCCESS);
    return Execute(stmt);
  }
  static sb4 NoValueIn(void*, OCIBind*, ub4, ub4, void** buffer, ub4* length, ub1* piece,
                       void** indicator) {
    static sb2 null_indicator = -1;
    *buffer = nullptr;
    *length = 0;
    *piece = OCI_ONE_PIECE;
    *indicator = &null_indicator;
    return OCI_CONTINUE;
  }
  static sb4 LocatorOut(void* context, OCIBind*, ub4, ub4, void** buffer, ub4** length,
                        ub1* piece, void** indicator, ub2** code) {
    static ub4 size = sizeof(void*);
    static sb2 flag = 0;
    static ub2 rcode = 0;
    *buffer = context;  // the address of the caller's locator pointer
    *length = &size;
    *piece = OCI_ONE_PIECE;
    *indicator = &flag;
    *code = &rcode;
    return OCI_CONTINUE;
  }
  // Collects the pieces a read callback is given.
  struct Pieces {
    std::string bytes;
    std::vector<ub1> codes;
    std::vector<ub4> lengths;
    static sb4 Take(void* context, const void* buffer, ub4 length, ub1 piece) {
      auto* self = static_cast<Pieces*>(context);
      self->bytes.append(static_cast<const char*>(buffer), length);
      self->codes.push_back(piece);
      self->lengths.push_back(length);
      return OCI_CONTINUE;
    }
  };

  StandinScratch scratch_;
  ub2 charset_ = OCI_UTF8ID;  // the session's character set
  OCIEnv* env_ = nullptr;
  OCIError* err_ = nullptr;
  OCIServer* srv_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCISession* ses_ = nullptr;
};

TEST_F(OcsBindTest, ValuesAreBoundByPositionAndEveryOccurrenceOfAName) {
  OCIStmt* stmt = Prepare("INSERT INTO D (id, name, note, n) VALUES (:id, :name, :name, :n)");
  int32_t id = 7;
  char name[] = "seven";
  double n = 2.5;
  OCIBind* bind = nullptr;
  ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr,
                             0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIBindByName(stmt, &bind, err_, Text(":name"), 5, name, sizeof name, SQLT_STR,
                              nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  // Not all bound yet: the client's code.
  EXPECT_EQ(Execute(stmt), OCI_ERROR);
  EXPECT_EQ(Native(), 1008);
  ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 4, &n, 8, SQLT_FLT, nullptr, nullptr, nullptr,
                             0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(stmt), OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select name || '/' || note || '/' || n from \"alice.D\" where id = 7"),
            "seven/seven/2.5");
  // A NULL by its indicator.
  sb2 null_indicator = -1;
  id = 8;
  ASSERT_EQ(ocs_OCIBindByName(stmt, &bind, err_, Text(":name"), 5, name, sizeof name, SQLT_STR,
                              &null_indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(stmt), OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select coalesce(name, '<null>') from \"alice.D\" where id = 8"), "<null>");
}

TEST_F(OcsBindTest, AnInCallbackIsAskedForPiecesUntilTheLast) {
  struct Feed {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    sb4 answer = OCI_CONTINUE;
    static sb4 In(void* context, OCIBind*, ub4, ub4, void** buffer, ub4* length, ub1* piece,
                  void** indicator) {
      static sb2 flag = 0;
      auto* self = static_cast<Feed*>(context);
      const std::string& bytes = self->pieces[self->next];
      *buffer = const_cast<char*>(bytes.data());
      *length = static_cast<ub4>(bytes.size());
      ++self->next;
      *piece = self->next == self->pieces.size() ? OCI_LAST_PIECE
               : self->next == 1                  ? OCI_FIRST_PIECE
                                                  : OCI_NEXT_PIECE;
      *indicator = &flag;
      return self->answer;
    }
  };
  for (const sb4 answer : {OCI_CONTINUE, OCI_ERROR}) {
    Feed feed{{"ab", "cd", "ef"}, 0, answer};
    OCIStmt* stmt = Prepare("INSERT INTO D (id, doc) VALUES (1, :doc)");
    OCIBind* bind = nullptr;
    ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, nullptr, INT32_MAX, SQLT_LBI, nullptr,
                               nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(ocs_OCIBindDynamic(bind, err_, &feed, &Feed::In, nullptr, nullptr), OCI_SUCCESS);
    if (answer == OCI_CONTINUE) {
      ASSERT_EQ(Execute(stmt), OCI_SUCCESS);
      EXPECT_EQ(feed.next, 3u);
      Commit();
      EXPECT_EQ(Read("select cast(doc as text) from \"alice.D\" where id = 1"), "abcdef");
    } else {
      EXPECT_EQ(Execute(stmt), OCI_ERROR);
      EXPECT_EQ(Native(), 24343);
    }
  }
}

TEST_F(OcsBindTest, ReturningFillsALocatorThatAPiecewiseWriteLandsInTheRow) {
  OCILobLocator* lob = nullptr;
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0,
                                   nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(InsertReturning("INSERT INTO D (id, doc) VALUES (5, EMPTY_BLOB()) RETURNING doc INTO :R1",
                            &lob, SQLT_BLOB, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  // 32,705 bytes: one more than a piece of 32,704.
  std::string data(32705, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  ASSERT_EQ(ocs_OCILobOpen(svc_, err_, lob, OCI_LOB_READWRITE), OCI_SUCCESS);
  ub4 amount = 0;
  EXPECT_EQ(ocs_OCILobWrite(svc_, err_, lob, &amount, 1, data.data(), 32704, OCI_FIRST_PIECE,
                            nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_NEED_DATA);
  // Before the last piece the pieces are all the LOB holds.
  ub4 so_far = 0;
  ASSERT_EQ(ocs_OCILobGetLength(svc_, err_, lob, &so_far), OCI_SUCCESS);
  EXPECT_EQ(so_far, 32704u);
  EXPECT_EQ(ocs_OCILobWrite(svc_, err_, lob, &amount, 1, data.data() + 32704, 1, OCI_LAST_PIECE,
                            nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCILobClose(svc_, err_, lob), OCI_SUCCESS);
  EXPECT_EQ(ocs_OCILobClose(svc_, err_, lob), OCI_ERROR);
  ub4 length = 0;
  ASSERT_EQ(ocs_OCILobGetLength(svc_, err_, lob, &length), OCI_SUCCESS);
  EXPECT_EQ(length, 32705u);
  Commit();
  EXPECT_EQ(Read("select length(doc) from \"alice.D\" where id = 5"), "32705");
  char tail[8];
  std::snprintf(tail, sizeof tail, "%02X%02X", static_cast<unsigned char>(data[32703]),
                static_cast<unsigned char>(data[32704]));
  EXPECT_EQ(Read("select hex(substr(doc, 32704, 2)) from \"alice.D\" where id = 5"), tail);

  // Read back through a callback in pieces of at most the buffer.
  Pieces pieces;
  char buffer[32704];
  amount = 0;
  ASSERT_EQ(ocs_OCILobRead(svc_, err_, lob, &amount, 1, buffer, sizeof buffer, &pieces,
                           &Pieces::Take, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(pieces.bytes, data);
  EXPECT_EQ(pieces.codes, (std::vector<ub1>{OCI_FIRST_PIECE, OCI_LAST_PIECE}));
  EXPECT_EQ(pieces.lengths, (std::vector<ub4>{32704, 1}));
  ub1 form = 9;
  EXPECT_EQ(ocs_OCILobCharSetForm(env_, err_, lob, &form), OCI_SUCCESS);
  EXPECT_EQ(form, 0);
}

TEST_F(OcsBindTest, AnNclobKeepsASurrogatePairSplitAcrossPieces) {
  OCILobLocator* lob = nullptr;
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0,
                                   nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(InsertReturning("INSERT INTO D (id, note) VALUES (6, EMPTY_CLOB()) RETURNING note INTO :R1",
                            &lob, SQLT_CLOB, SQLCS_NCHAR),
            OCI_SUCCESS);
  ub1 form = 0;
  ub2 csid = 0;
  ASSERT_EQ(ocs_OCILobCharSetForm(env_, err_, lob, &form), OCI_SUCCESS);
  ASSERT_EQ(ocs_OCILobCharSetId(env_, err_, lob, &csid), OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_NCHAR);
  EXPECT_EQ(csid, OCI_UTF16ID);
  // "a", U+1F600 (D83D DE00), "b" in UTF-16BE; the first piece ends
  // inside the pair.
  const std::string utf16("\x00\x61\xD8\x3D\xDE\x00\x00\x62", 8);
  ub4 amount = 0;
  EXPECT_EQ(ocs_OCILobWrite(svc_, err_, lob, &amount, 1, const_cast<char*>(utf16.data()), 4,
                            OCI_FIRST_PIECE, nullptr, nullptr, OCI_UTF16ID, SQLCS_NCHAR),
            OCI_NEED_DATA);
  EXPECT_EQ(ocs_OCILobWrite(svc_, err_, lob, &amount, 1, const_cast<char*>(utf16.data()) + 4, 4,
                            OCI_LAST_PIECE, nullptr, nullptr, OCI_UTF16ID, SQLCS_NCHAR),
            OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select hex(note) from \"alice.D\" where id = 6"), "61F09F988062");
  ub4 length = 0;
  ASSERT_EQ(ocs_OCILobGetLength(svc_, err_, lob, &length), OCI_SUCCESS);
  EXPECT_EQ(length, 4u);  // UTF-16 units
  // Read back in pieces of two units: the pair is never cut.
  Pieces pieces;
  char buffer[4];
  amount = 0;
  ASSERT_EQ(ocs_OCILobRead(svc_, err_, lob, &amount, 1, buffer, sizeof buffer, &pieces,
                           &Pieces::Take, OCI_UTF16ID, SQLCS_NCHAR),
            OCI_SUCCESS);
  EXPECT_EQ(pieces.bytes, utf16);
  EXPECT_EQ(pieces.codes.back(), OCI_LAST_PIECE);
  EXPECT_EQ(pieces.codes.front(), OCI_FIRST_PIECE);
}

TEST_F(OcsBindTest, AnEmptyLobIsStoredAndIsNotNull) {
  OCILobLocator* empty = EmptyLocator();
  OCIStmt* stmt = Prepare("INSERT INTO D (id, doc) VALUES (3, :doc)");
  OCIBind* bind = nullptr;
  ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, &empty, sizeof empty, SQLT_BLOB, nullptr, nullptr,
                             nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(stmt), OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select (doc is null) || '/' || length(doc) from \"alice.D\" where id = 3"), "0/0");
  // A locator that names nothing is refused.
  OCILobLocator* blank = nullptr;
  ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&blank), OCI_DTYPE_LOB, 0, nullptr);
  ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, &blank, sizeof blank, SQLT_BLOB, nullptr, nullptr,
                             nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(Execute(stmt), OCI_ERROR);
  EXPECT_EQ(Native(), 22275);
}

TEST_F(OcsBindTest, TheRowidOfACursorsRowBindsBackIntoAWhere) {
  ASSERT_EQ(Execute(Prepare("INSERT INTO D (id, name) VALUES (11, 'eleven')")), OCI_SUCCESS);
  Commit();
  OCIStmt* query = Prepare("SELECT name FROM D WHERE id = 11 FOR UPDATE");
  char name[16] = {};
  sb2 indicator = 0;
  OCIDefine* define = nullptr;
  ocs_OCIDefineByPos(query, &define, err_, 1, name, sizeof name, SQLT_STR, &indicator, nullptr,
                     nullptr, OCI_DEFAULT);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, query, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtFetch2(query, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  OCIRowid* rowid = nullptr;
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&rowid), OCI_DTYPE_ROWID, 0,
                                   nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIAttrGet(query, OCI_HTYPE_STMT, rowid, nullptr, OCI_ATTR_ROWID, err_),
            OCI_SUCCESS);
  OCIStmt* update = Prepare("UPDATE D SET name = 'changed' WHERE ROWID = :RID");
  OCIBind* bind = nullptr;
  ASSERT_EQ(ocs_OCIBindByName(update, &bind, err_, Text(":RID"), 4, &rowid, sizeof rowid,
                              SQLT_RDD, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(update), OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select name from \"alice.D\" where id = 11"), "changed");
}

// A CHAR key is kept blank-padded; a key bound as CHAR (SQLT_AFC, as the
// back end binds it) is compared blank-padded, so an update or delete by
// that key finds its row however many trailing blanks either side has.
TEST_F(OcsBindTest, ACharKeyBoundAsCharFindsItsPaddedRow) {
  ASSERT_EQ(Execute(Prepare("CREATE TABLE K (k char(6) primary key, v number(5))")), OCI_SUCCESS);
  ASSERT_EQ(Execute(Prepare("INSERT INTO K VALUES ('ab', 1)")), OCI_SUCCESS);
  ASSERT_EQ(Execute(Prepare("INSERT INTO K VALUES ('abc', 2)")), OCI_SUCCESS);
  Commit();
  struct Case {
    const char* sql;
    const char* key;
    const char* rows;  // k || v of every row left, by k
  };
  constexpr Case kCases[] = {
      {"UPDATE K SET v = 10 WHERE k = :1", "ab", "ab    10,abc   2"},
      {"UPDATE K SET v = 20 WHERE k = :1", "abc ", "ab    10,abc   20"},
      {"DELETE FROM K WHERE k = :1", "ab", "abc   20"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    OCIStmt* stmt = Prepare(c.sql);
    OCIBind* bind = nullptr;
    ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, const_cast<char*>(c.key),
                               static_cast<sb4>(std::strlen(c.key)), SQLT_AFC, nullptr, nullptr,
                               nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(Execute(stmt), OCI_SUCCESS);
    ub4 changed = 0;
    ocs_OCIAttrGet(stmt, OCI_HTYPE_STMT, &changed, nullptr, OCI_ATTR_ROW_COUNT, err_);
    EXPECT_EQ(changed, 1u);
    Commit();
    EXPECT_EQ(Read("select group_concat(k || v, ',') from (select k, v from K "
                   "order by k)"),
              c.rows);
  }
}

TEST_F(OcsBindTest, NumbersAndDatesTravelAsTheClientsImages) {
  // Filled by plain SQL: an integer, a real, decimal text and ISO text.
  scratch_.MakeDatabase("db1.sqlite",
                        "create table \"alice.V\" (k integer, i integer, r real, t text, d text);"
                        "insert into \"alice.V\" values (1, 42, -2.5, '123.45', "
                        "'2026-12-15 19:55:07');");
  OCIStmt* query = Prepare("SELECT i, r, t, d FROM V WHERE k = 1");
  uint8_t numbers[3][kNumberImageSize] = {};
  uint8_t date[kDateImageSize] = {};
  sb2 indicators[4] = {};
  OCIDefine* define = nullptr;
  for (ub4 column = 0; column < 3; ++column) {
    ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, column + 1, numbers[column],
                                 kNumberImageSize, SQLT_VNU, &indicators[column], nullptr,
                                 nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 4, date, kDateImageSize, SQLT_DAT,
                               &indicators[3], nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, query, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(NumberImageToText(numbers[0]), "42");
  EXPECT_EQ(NumberImageToText(numbers[1]), "-2.5");
  EXPECT_EQ(NumberImageToText(numbers[2]), "123.45");
  EXPECT_EQ(DateImageToText(date), "2026-12-15 19:55:07");

  // Written from images, read in plain SQL (an INTEGER would round).
  OCIStmt* insert = Prepare("INSERT INTO V (k, t, d) VALUES (2, :n, :d)");
  OCIBind* bind = nullptr;
  ASSERT_EQ(ocs_OCIBindByPos(insert, &bind, err_, 1, numbers[2], kNumberImageSize, SQLT_VNU,
                             nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIBindByPos(insert, &bind, err_, 2, date, kDateImageSize, SQLT_DAT, nullptr,
                             nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(insert), OCI_SUCCESS);
  Commit();
  EXPECT_EQ(Read("select t || '|' || d from \"alice.V\" where k = 2"),
            "123.45|2026-12-15 19:55:07");
}

TEST_F(OcsBindTest, AFetchGivesLobsAsLocatorsOrInPiecesThroughACallback) {
  scratch_.MakeDatabase("db1.sqlite",
                        "insert into \"alice.D\" (id, doc, note) values "
                        "(21, x'000102030405060708', 'h\xC3\xA9llo');");
  OCIStmt* query = Prepare("SELECT doc, note, doc FROM D WHERE id = 21");
  OCILobLocator* blob = nullptr;
  OCILobLocator* clob = nullptr;
  ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&blob), OCI_DTYPE_LOB, 0, nullptr);
  ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&clob), OCI_DTYPE_LOB, 0, nullptr);
  sb2 indicators[2] = {};
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 1, &blob, -1, SQLT_BLOB, &indicators[0],
                               nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 2, &clob, -1, SQLT_CLOB, &indicators[1],
                               nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  struct Sink {
    std::string bytes;
    char buffer[4];
    ub4 length = 0;
    sb2 indicator = 0;
    ub2 code = 0;
    int calls = 0;
    sb4 answer = OCI_CONTINUE;
    static sb4 Piece(void* context, OCIDefine*, ub4, void** buffer, ub4** length, ub1* piece,
                     void** indicator, ub2** code) {
      auto* self = static_cast<Sink*>(context);
      // The piece filled before this call is the sink's now.
      if (*piece == OCI_NEXT_PIECE) self->bytes.append(self->buffer, self->length);
      ++self->calls;
      self->length = sizeof self->buffer;
      *buffer = self->buffer;
      *length = &self->length;
      *indicator = &self->indicator;
      *code = &self->code;
      return self->answer;
    }
  } sink;
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 3, nullptr, INT32_MAX, SQLT_LBI, nullptr,
                               nullptr, nullptr, OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIDefineDynamic(define, err_, &sink, &Sink::Piece), OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIStmtExecute(svc_, query, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  sink.bytes.append(sink.buffer, sink.length);  // the last piece
  EXPECT_EQ(sink.bytes, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9));
  EXPECT_EQ(sink.calls, 3);
  ub4 length = 0;
  ASSERT_EQ(ocs_OCILobGetLength(svc_, err_, blob, &length), OCI_SUCCESS);
  EXPECT_EQ(length, 9u);
  ASSERT_EQ(ocs_OCILobGetLength(svc_, err_, clob, &length), OCI_SUCCESS);
  EXPECT_EQ(length, 5u);
  Pieces pieces;
  char buffer[64];
  ub4 amount = 0;
  ASSERT_EQ(ocs_OCILobRead(svc_, err_, clob, &amount, 1, buffer, sizeof buffer, &pieces,
                           &Pieces::Take, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(pieces.bytes, "h\xC3\xA9llo");
  EXPECT_EQ(pieces.codes, std::vector<ub1>{OCI_LAST_PIECE});

  // A piece callback that fails ends the fetch.
  sink = Sink{};
  sink.answer = OCI_ERROR;
  EXPECT_EQ(ocs_OCIStmtExecute(svc_, query, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(Native(), 24343);
}

// A session in a single-byte character set reads a CLOB's characters in
// that set, in pieces of the caller's buffer; what the set cannot hold
// fails the read instead of arriving as other characters.
class OcsLatin1Test : public OcsBindTest {
 protected:
  OcsLatin1Test() { charset_ = 31; }  // WE8ISO8859P1
};

TEST_F(OcsLatin1Test, AClobIsReadInTheSessionsCharacterSet) {
  const std::string longer = std::string(100, 'a') + "\xC3\xA9" + std::string(100, 'b');
  scratch_.MakeDatabase("db1.sqlite", "insert into \"alice.D\" (id, note) values "
                                      "(31, 'h\xC3\xA9llo'), (32, '" + longer + "'),"
                                      " (33, 'x\xE2\x82\xAC');");
  struct Case {
    int id;
    sword rc;
    std::string bytes;
    std::size_t pieces;
  };
  const Case kCases[] = {
      {31, OCI_SUCCESS, "h\xE9llo", 1},
      {32, OCI_SUCCESS, std::string(100, 'a') + "\xE9" + std::string(100, 'b'), 4},
      {33, OCI_ERROR, "", 0},  // the euro sign has no Latin-1 byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    OCIStmt* query = Prepare("SELECT note FROM D WHERE id = " + std::to_string(c.id));
    OCILobLocator* clob = nullptr;
    ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&clob), OCI_DTYPE_LOB, 0, nullptr);
    sb2 indicator = 0;
    OCIDefine* define = nullptr;
    ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 1, &clob, -1, SQLT_CLOB, &indicator,
                                 nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(ocs_OCIStmtExecute(svc_, query, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    Pieces pieces;
    char buffer[64];
    ub4 amount = 0;
    EXPECT_EQ(ocs_OCILobRead(svc_, err_, clob, &amount, 1, buffer, sizeof buffer, &pieces,
                             &Pieces::Take, 0, SQLCS_IMPLICIT),
              c.rc);
    EXPECT_EQ(pieces.bytes, c.bytes);
    EXPECT_EQ(pieces.codes.size(), c.pieces);
    if (c.pieces > 0) EXPECT_EQ(pieces.codes.back(), OCI_LAST_PIECE);
    ocs_OCIDescriptorFree(clob, OCI_DTYPE_LOB);
    ocs_OCIHandleFree(query, OCI_HTYPE_STMT);
  }
}

// A descriptor bound by value is its address: a value size below a
// pointer's would hand over half of it, which the client refuses rather
// than read past.
TEST_F(OcsBindTest, ADescriptorBoundWithLessThanAPointersSizeIsRefused) {
  ASSERT_EQ(Execute(Prepare("INSERT INTO D (id, name) VALUES (12, 'twelve')")), OCI_SUCCESS);
  Commit();
  OCIRowid* rowid = nullptr;
  ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&rowid), OCI_DTYPE_ROWID, 0,
                                   nullptr),
            OCI_SUCCESS);
  OCILobLocator* empty = EmptyLocator();
  struct Case {
    const char* sql;
    void* value;
    ub2 type;
  } const kCases[] = {
      {"UPDATE D SET name = 'x' WHERE ROWID = :1", &rowid, SQLT_RDD},
      {"INSERT INTO D (id, doc) VALUES (13, :1)", &empty, SQLT_BLOB},
      {"INSERT INTO D (id, note) VALUES (14, :1)", &empty, SQLT_CLOB},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    OCIStmt* stmt = Prepare(c.sql);
    OCIBind* bind = nullptr;
    ASSERT_EQ(ocs_OCIBindByPos(stmt, &bind, err_, 1, c.value, 4, c.type, nullptr, nullptr,
                               nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(Execute(stmt), OCI_ERROR);
    EXPECT_EQ(Native(), 21560);
    ocs_OCIHandleFree(stmt, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(Read("select name || '/' || (select count(*) from \"alice.D\") from \"alice.D\" "
                 "where id = 12"),
            "twelve/1");
  ocs_OCIDescriptorFree(empty, OCI_DTYPE_LOB);
  ocs_OCIDescriptorFree(rowid, OCI_DTYPE_ROWID);
}

// A LOB written in one piece takes its amount in the LOB's units: bytes
// for a BLOB, characters for an NCLOB in UTF-16. An amount that does not
// name the whole buffer is refused and nothing lands.
TEST_F(OcsBindTest, AOnePieceWriteTakesTheWholeBufferInTheLobsUnits) {
  const std::string bytes("\x01\x02\x03\x04\x05\x06", 6);
  const std::string utf16("\x00\x61\x00\x62\x00\x63", 6);  // "abc", UTF-16BE
  struct Case {
    int id;
    const char* column;
    ub2 type;
    ub1 form;
    const std::string* data;
    ub4 amount;
    sword rc;
    const char* stored;
  } const kCases[] = {
      {20, "doc", SQLT_BLOB, SQLCS_IMPLICIT, &bytes, 6, OCI_SUCCESS, "6"},
      {21, "doc", SQLT_BLOB, SQLCS_IMPLICIT, &bytes, 0, OCI_ERROR, "0"},
      {22, "doc", SQLT_BLOB, SQLCS_IMPLICIT, &bytes, 3, OCI_ERROR, "0"},
      {23, "note", SQLT_CLOB, SQLCS_NCHAR, &utf16, 3, OCI_SUCCESS, "3"},
      {24, "note", SQLT_CLOB, SQLCS_NCHAR, &utf16, 6, OCI_ERROR, "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    OCILobLocator* lob = nullptr;
    ASSERT_EQ(ocs_OCIDescriptorAlloc(env_, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0,
                                     nullptr),
              OCI_SUCCESS);
    const std::string column = c.column;
    const std::string empty = c.type == SQLT_BLOB ? "EMPTY_BLOB()" : "EMPTY_CLOB()";
    ASSERT_EQ(InsertReturning("INSERT INTO D (id, " + column + ") VALUES (" +
                                  std::to_string(c.id) + ", " + empty + ") RETURNING " + column +
                                  " INTO :R1",
                              &lob, c.type, c.form),
              OCI_SUCCESS);
    ub4 amount = c.amount;
    const ub2 csid = c.form == SQLCS_NCHAR ? OCI_UTF16ID : 0;
    EXPECT_EQ(ocs_OCILobWrite(svc_, err_, lob, &amount, 1, const_cast<char*>(c.data->data()),
                              static_cast<ub4>(c.data->size()), OCI_ONE_PIECE, nullptr, nullptr,
                              csid, c.form),
              c.rc);
    if (c.rc == OCI_ERROR) EXPECT_EQ(Native(), 21560);
    Commit();
    EXPECT_EQ(Read("select length(" + column + ") from \"alice.D\" where id = " +
                   std::to_string(c.id)),
              c.stored);
    ocs_OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  }
}

// TIMESTAMP, TIMESTAMP WITH TIME ZONE, WITH LOCAL TIME ZONE and both
// INTERVALs are defined and bound as the client's images: a row written
// in the database's texts comes out in the images' bytes, and those
// images written back land as the same texts.
TEST_F(OcsBindTest, TimestampsAndIntervalsTravelAsTheClientsImages) {
  ASSERT_EQ(Execute(Prepare("CREATE TABLE I (k number(10), ts timestamp(9), "
                            "tz timestamp(6) with time zone, tl timestamp with local time zone, "
                            "ym interval year(9) to month, ds interval day(9) to second(9))")),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(Prepare("INSERT INTO I VALUES (1, '2000-02-29 12:34:56.5', "
                            "'2000-01-01 02:00:00 +05:30', '9999-12-31 23:59:59.999999', "
                            "'-1-2', '-3 04:05:06.5')")),
            OCI_SUCCESS);
  struct Column {
    ub2 type;
    std::vector<uint8_t> image;
  } columns[] = {
      {180, {120, 100, 2, 29, 13, 35, 57, 0x1D, 0xCD, 0x65, 0x00}},
      // 20:30 UTC the day before, then the zone's hours + 20, minutes + 60.
      {181, {119, 199, 12, 31, 21, 31, 1, 0, 0, 0, 0, 25, 90}},
      {231, {199, 199, 12, 31, 24, 60, 60, 0x3B, 0x9A, 0xC6, 0x18}},
      {182, {0x7F, 0xFF, 0xFF, 0xFF, 58}},
      {183, {0x7F, 0xFF, 0xFF, 0xFD, 56, 55, 54, 0x62, 0x32, 0x9B, 0x00}},
  };
  OCIStmt* query = Prepare("SELECT ts, tz, tl, ym, ds FROM I WHERE k = 1");
  uint8_t images[5][13] = {};
  sb2 indicators[5] = {};
  OCIDefine* define = nullptr;
  for (ub4 i = 0; i < 5; ++i) {
    ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, i + 1, images[i],
                                 static_cast<sb4>(columns[i].image.size()), columns[i].type,
                                 &indicators[i], nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  ASSERT_EQ(Execute(query), OCI_SUCCESS);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(columns[i].type);
    EXPECT_EQ(indicators[i], 0);
    EXPECT_EQ(std::vector<uint8_t>(images[i], images[i] + columns[i].image.size()),
              columns[i].image);
  }
  OCIStmt* insert = Prepare("INSERT INTO I VALUES (2, :1, :2, :3, :4, :5)");
  OCIBind* bind = nullptr;
  for (ub4 i = 0; i < 5; ++i) {
    ASSERT_EQ(ocs_OCIBindByPos(insert, &bind, err_, i + 1, columns[i].image.data(),
                               static_cast<sb4>(columns[i].image.size()), columns[i].type,
                               nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  ASSERT_EQ(Execute(insert), OCI_SUCCESS);
  Commit();
  const char* row = "select ts || '|' || tz || '|' || tl || '|' || ym || '|' || ds from I "
                    "where k = ";
  EXPECT_EQ(Read(std::string(row) + "1"),
            "2000-02-29 12:34:56.500000000|2000-01-01 02:00:00.000000 +05:30|"
            "9999-12-31 23:59:59.999999|-000000001-02|-000000003 04:05:06.500000000");
  EXPECT_EQ(Read(std::string(row) + "2"), Read(std::string(row) + "1"));
}

// An NCHAR fetched in UTF-16 is padded with UTF-16 blanks; an empty LOB
// bound as a CLOB is an empty text, as a BLOB an empty blob; a stored
// number past NUMBER's range fetched as a NUMBER is its overflow.
TEST_F(OcsBindTest, PaddingEmptyLobsAndOverflowsAreTheClientsOwn) {
  ASSERT_EQ(Execute(Prepare("CREATE TABLE N (k number(10), nc nchar(4), f number)")),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(Prepare("INSERT INTO N VALUES (1, '\xEF\xBD\xB1', 1)")), OCI_SUCCESS);
  Commit();
  // 1E126, written by another writer: past what a NUMBER holds.
  scratch_.MakeDatabase("db1.sqlite",
                        "insert into N values (2, 'x', '1' || printf('%.*c', 126, '0'))");
  OCIStmt* query = Prepare("SELECT nc, f FROM N ORDER BY k");
  char padded[8] = {};
  uint8_t number[kNumberImageSize] = {};
  sb2 indicators[2] = {};
  OCIDefine* define = nullptr;
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 1, padded, sizeof padded, SQLT_AFC,
                               &indicators[0], nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ub1 form = SQLCS_NCHAR;
  ASSERT_EQ(ocs_OCIAttrSet(define, OCI_HTYPE_DEFINE, &form, 0, OCI_ATTR_CHARSET_FORM, err_),
            OCI_SUCCESS);
  ASSERT_EQ(ocs_OCIDefineByPos(query, &define, err_, 2, number, sizeof number, SQLT_VNU,
                               &indicators[1], nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(Execute(query), OCI_SUCCESS);
  EXPECT_EQ(std::string_view(padded, sizeof padded),
            std::string_view("\xFF\x71\x00\x20\x00\x20\x00\x20", 8));
  EXPECT_EQ(ocs_OCIStmtFetch2(query, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(Native(), 1426);

  OCILobLocator* empty = EmptyLocator();
  const struct {
    const char* sql;
    ub2 type;
  } lobs[] = {{"INSERT INTO D (id, note) VALUES (31, :1)", SQLT_CLOB},
              {"INSERT INTO D (id, doc) VALUES (32, :1)", SQLT_BLOB}};
  for (const auto& lob : lobs) {
    OCIStmt* insert = Prepare(lob.sql);
    OCIBind* bind = nullptr;
    ASSERT_EQ(ocs_OCIBindByPos(insert, &bind, err_, 1, &empty, sizeof empty, lob.type, nullptr,
                               nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(Execute(insert), OCI_SUCCESS);
  }
  Commit();
  EXPECT_EQ(Read("select group_concat(typeof(coalesce(note, doc)) || ':' || "
                 "length(coalesce(note, doc)), ',') from \"alice.D\" where id in (31, 32)"),
            "text:0,blob:0");
  ocs_OCIDescriptorFree(empty, OCI_DTYPE_LOB);
}

}  // namespace
}  // namespace nds::standin::oci
