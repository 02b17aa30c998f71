// The Open Client stand-in's dynamic statements, parameters, bound
// columns and fetches, through its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/standin/ct/ct_profile.h"
#include "nds/standin/ct/cts_test_base.h"

namespace nds::standin::ct::testing {
namespace {

constexpr Answer kEnd{CS_END_RESULTS, 0, 0};

class CtsDynamicTest : public CtsTest {
 protected:
  static CS_RETCODE Dynamic(CS_COMMAND* command, CS_INT type, const std::string& id,
                            const std::string& text = "") {
    std::string name = id;
    std::string copy = text;
    const CS_RETCODE rc =
        cts_ct_dynamic(command, type, name.data(), CS_NULLTERM,
                       type == CS_PREPARE ? copy.data() : nullptr,
                       type == CS_PREPARE ? CS_NULLTERM : CS_UNUSED);
    return rc == CS_SUCCEED ? cts_ct_send(command) : rc;
  }
  static std::vector<Answer> RunDynamic(CS_COMMAND* command, CS_INT type, const std::string& id,
                                        const std::string& text = "") {
    if (Dynamic(command, type, id, text) != CS_SUCCEED) return {{CS_FAIL, 0, 0}};
    return Drain(command);
  }
  static CS_DATAFMT Format(CS_INT datatype, const char* name = "") {
    CS_DATAFMT format{};
    format.datatype = datatype;
    format.namelen = static_cast<CS_INT>(strlen(name));
    memcpy(format.name, name, strlen(name));
    format.maxlength = 0;
    return format;
  }
};

TEST_F(CtsDynamicTest, PreparedInsertsReadTheirParametersAtEachSend) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  const std::vector<Answer> prepared = RunDynamic(
      command, CS_PREPARE, "ins", "insert into only_db1 values (?, ?)");
  EXPECT_EQ(prepared, (std::vector<Answer>{{1, CS_CMD_SUCCEED, CS_NO_COUNT},
                                           {1, CS_CMD_DONE, CS_NO_COUNT},
                                           kEnd}));
  CS_BOOL on = CS_TRUE;
  ASSERT_EQ(cts_ct_cmd_props(command, CS_SET, CS_STICKY_BINDS, &on, sizeof on, nullptr),
            CS_SUCCEED);
  CS_INT key = 1;
  char text[16] = "first";
  CS_INT length = CS_NULLTERM;
  CS_SMALLINT indicator = 0;
  CS_DATAFMT int_format = Format(CS_INT_TYPE);
  CS_DATAFMT char_format = Format(CS_CHAR_TYPE);
  ASSERT_EQ(cts_ct_setparam(command, &int_format, &key, nullptr, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_setparam(command, &char_format, text, &length, &indicator), CS_SUCCEED);
  CS_BOOL have = CS_FALSE;
  ASSERT_EQ(cts_ct_cmd_props(command, CS_GET, CS_HAVE_BINDS, &have, sizeof have, nullptr),
            CS_SUCCEED);
  EXPECT_EQ(have, CS_TRUE);
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "ins"),
            (std::vector<Answer>{{1, CS_CMD_SUCCEED, 1}, {1, CS_CMD_DONE, 1}, kEnd}));
  // Sticky: the same pointers, new values; then a NULL by its indicator.
  key = 2;
  strcpy(text, "second");
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "ins").back(), kEnd);
  key = 3;
  indicator = -1;
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "ins").back(), kEnd);
  EXPECT_EQ(Read("db1.sqlite", "select group_concat(id || '=' || ifnull(v, 'NULL'), ',') "
                               "from (select * from only_db1 order by id)"),
            "1=first,2=second,3=NULL");

  // Without sticky binds a send forgets them: the next execute has none.
  on = CS_FALSE;
  ASSERT_EQ(cts_ct_cmd_props(command, CS_SET, CS_STICKY_BINDS, &on, sizeof on, nullptr),
            CS_SUCCEED);
  key = 4;
  ASSERT_EQ(cts_ct_setparam(command, &int_format, &key, nullptr, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_setparam(command, &char_format, text, &length, nullptr), CS_SUCCEED);
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "ins").back(), kEnd);
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "ins")[0].rc, CS_FAIL);
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from only_db1"), "4");
}

TEST_F(CtsDynamicTest, NamedParametersBindByNameInAnyOrder) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(RunDynamic(command, CS_PREPARE, "upd",
                       "insert into only_db1 (v, id) values (@v, @id)")
                .back(),
            kEnd);
  CS_INT key = 7;
  char text[] = "seven";
  CS_INT length = 5;
  CS_DATAFMT id_format = Format(CS_INT_TYPE, "@id");
  CS_DATAFMT v_format = Format(CS_CHAR_TYPE, "v");
  ASSERT_EQ(cts_ct_setparam(command, &id_format, &key, nullptr, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_setparam(command, &v_format, text, &length, nullptr), CS_SUCCEED);
  EXPECT_EQ(RunDynamic(command, CS_EXECUTE, "upd").back(), kEnd);
  EXPECT_EQ(Read("db1.sqlite", "select id || v from only_db1"), "7seven");
}

TEST_F(CtsDynamicTest, ALanguageCommandTakesItsParametersAtEachSend) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  CS_BOOL on = CS_TRUE;
  ASSERT_EQ(cts_ct_cmd_props(command, CS_SET, CS_STICKY_BINDS, &on, sizeof on, nullptr),
            CS_SUCCEED);
  CS_INT key = 1;
  char text[16] = "first";
  CS_INT length = 5;
  CS_SMALLINT indicator = 0;
  CS_DATAFMT v = Format(CS_CHAR_TYPE, "@v");
  CS_DATAFMT id = Format(CS_INT_TYPE, "@id");
  ASSERT_EQ(cts_ct_setparam(command, &v, text, &length, &indicator), CS_SUCCEED);
  ASSERT_EQ(cts_ct_setparam(command, &id, &key, nullptr, nullptr), CS_SUCCEED);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Run(command, "insert into only_db1 (id, v) values (@id, @v)"),
              (std::vector<Answer>{{1, CS_CMD_SUCCEED, 1}, {1, CS_CMD_DONE, 1}, kEnd}));
    key = 2;
    indicator = -1;
  }
  EXPECT_EQ(Read("db1.sqlite", "select group_concat(id || '=' || ifnull(v, 'NULL'), ',') "
                               "from (select * from only_db1 order by id)"),
            "1=first,2=NULL");
}

// UNICHAR values are UTF-16 in host order both ways; the file holds
// UTF-8; a value longer than its buffer fails its row.
// A bound value meets its column's range as a literal does, however the
// column's unsigned type is spelt: an unsigned client integer past a
// narrower column, a signed one below 0.
TEST_F(CtsDynamicTest, BoundIntegersKeepTheirColumnsRanges) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  ASSERT_EQ(Run(command, "create table u (us unsigned smallint, ui unsigned int, "
                         "ub unsigned bigint)")
                .back()
                .rc,
            CS_END_RESULTS);
  struct Case {
    const char* column;
    CS_INT datatype;  // CS_INT_TYPE or CS_UINT_TYPE
    int64_t value;
    CS_INT number;  // the server's message; 0: written
  };
  const Case cases[] = {
      {"us", CS_UINT_TYPE, 65535, 0},  {"us", CS_UINT_TYPE, 65536, 220},
      {"ui", CS_INT_TYPE, -1, 220},    {"ui", CS_UINT_TYPE, 4294967295, 0},
      {"ub", CS_INT_TYPE, -1, 220},    {"ub", CS_UINT_TYPE, 4294967295, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + std::to_string(c.value));
    Run(command, "delete from u");
    received.clear();
    CS_INT as_int = static_cast<CS_INT>(c.value);
    CS_UINT as_uint = static_cast<CS_UINT>(c.value);
    CS_DATAFMT format = Format(c.datatype, "@v");
    ASSERT_EQ(cts_ct_setparam(command, &format,
                              c.datatype == CS_UINT_TYPE ? static_cast<CS_VOID*>(&as_uint)
                                                         : static_cast<CS_VOID*>(&as_int),
                              nullptr, nullptr),
              CS_SUCCEED);
    Run(command, "insert into u (" + std::string(c.column) + ") values (@v)");
    const std::string rows = Read("db1.sqlite", "select count(*) from u");
    if (c.number != 0) {
      ASSERT_FALSE(Numbers().empty());
      EXPECT_EQ(Numbers().front(), c.number);
      EXPECT_EQ(rows, "0");
    } else {
      EXPECT_TRUE(Numbers().empty()) << received.front().text;
      EXPECT_EQ(rows, "1");
    }
  }
}

TEST_F(CtsDynamicTest, UnicharValuesAreUtf16BothWays) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  const char16_t units[] = u"h\u00e9llo\u4e2d";
  std::string utf16(reinterpret_cast<const char*>(units), 12);
  CS_INT length = 12;
  CS_DATAFMT uni = Format(CS_UNICHAR_TYPE, "@v");
  ASSERT_EQ(cts_ct_setparam(command, &uni, utf16.data(), &length, nullptr), CS_SUCCEED);
  EXPECT_EQ(Run(command, "insert into only_db1 (id, v) values (1, @v)").back().rc,
            CS_END_RESULTS);
  EXPECT_EQ(Read("db1.sqlite", "select v from only_db1 where id = 1"),
            "h\xC3\xA9llo\xE4\xB8\xAD");
  const struct {
    CS_INT room;
    CS_RETCODE answer;
    CS_INT copied;
  } cases[] = {{12, CS_SUCCEED, 12}, {16, CS_SUCCEED, 12}, {8, CS_ROW_FAIL, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    ASSERT_EQ(Send(command, "select v from only_db1 where id = 1"), CS_SUCCEED);
    ASSERT_EQ(Next(command).type, CS_ROW_RESULT);
    CS_DATAFMT format = Format(CS_UNICHAR_TYPE);
    format.maxlength = c.room;
    char buffer[20] = {};
    CS_INT copied = -1;
    CS_SMALLINT indicator = 0;
    ASSERT_EQ(cts_ct_bind(command, 1, &format, buffer, &copied, &indicator), CS_SUCCEED);
    EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), c.answer);
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.copied)),
              utf16.substr(0, static_cast<std::size_t>(c.copied)));
    cts_ct_cancel(nullptr, command, CS_CANCEL_ALL);
  }
}

TEST_F(CtsDynamicTest, IdsAreRefusedInUseAndUnknown) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  CS_COMMAND* other = Command(connection);
  ASSERT_EQ(RunDynamic(command, CS_PREPARE, "s1", "select 1").back(), kEnd);
  received.clear();
  // The id names one statement on the connection, whichever command asks.
  EXPECT_EQ(RunDynamic(other, CS_PREPARE, "s1", "select 2")[0].rc, CS_FAIL);
  EXPECT_TRUE(AnyClientMessage());
  EXPECT_EQ(RunDynamic(other, CS_EXECUTE, "s1"),
            (std::vector<Answer>{{1, CS_ROW_RESULT, 0}, {1, CS_CMD_DONE, 1}, kEnd}));
  EXPECT_EQ(RunDynamic(command, CS_DEALLOC, "s1").back(), kEnd);
  for (const CS_INT type : {CS_EXECUTE, CS_DEALLOC}) {
    received.clear();
    EXPECT_EQ(RunDynamic(command, type, "s1"),
              (std::vector<Answer>{{1, CS_CMD_FAIL, 0}, kEnd}));
    EXPECT_EQ(Numbers(), (std::vector<CS_INT>{2812, kBatchAborted}));
  }
  // Dropped, the id is free again; a rejected text leaves it free.
  EXPECT_EQ(RunDynamic(command, CS_PREPARE, "s1", "selec 1")[0].type, CS_CMD_FAIL);
  EXPECT_EQ(RunDynamic(command, CS_PREPARE, "s1", "select 3").back(), kEnd);
}

struct FetchCase {
  const char* name;
  const char* select;
  CS_INT datatype;
  CS_INT format;
  CS_INT maxlength;
  CS_RETCODE answer;
  CS_SMALLINT indicator;
  CS_INT copied;
  std::string bytes;  // what lands in the buffer, for character and binary values
  CS_INT number;      // the client message's low byte; 0 for none
};

TEST_F(CtsDynamicTest, FetchesConvertIntoBoundBuffers) {
  const FetchCase cases[] = {
      {"int", "select 42", CS_INT_TYPE, CS_FMT_UNUSED, 4, CS_SUCCEED, 0, 4, "", 0},
      {"text to its NUL", "select 'abc'", CS_CHAR_TYPE, CS_FMT_NULLTERM, 8, CS_SUCCEED, 0, 4,
       std::string("abc\0", 4), 0},
      {"text unterminated", "select 'abc'", CS_CHAR_TYPE, CS_FMT_UNUSED, 8, CS_SUCCEED, 0, 3,
       "abc", 0},
      {"text cut", "select 'abcdef'", CS_CHAR_TYPE, CS_FMT_UNUSED, 4, CS_ROW_FAIL, 6, 4, "abcd",
       9},
      {"binary", "select x'0102'", CS_BINARY_TYPE, CS_FMT_UNUSED, 4, CS_SUCCEED, 0, 2,
       "\x01\x02", 0},
      {"null", "select null", CS_INT_TYPE, CS_FMT_UNUSED, 4, CS_SUCCEED, -1, 0, "", 0},
      {"text into int", "select 'abc'", CS_INT_TYPE, CS_FMT_UNUSED, 4, CS_ROW_FAIL, -1, 0, "",
       24},
      {"tinyint out of range", "select 300", CS_TINYINT_TYPE, CS_FMT_UNUSED, 1, CS_ROW_FAIL, -1,
       0, "", 24},
      {"bit", "select 1", CS_BIT_TYPE, CS_FMT_UNUSED, 1, CS_SUCCEED, 0, 1, "", 0},
  };
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(command, c.select), CS_SUCCEED);
    ASSERT_EQ(Next(command), (Answer{1, CS_ROW_RESULT, 0}));
    CS_DATAFMT format = Format(c.datatype);
    format.format = c.format;
    format.maxlength = c.maxlength;
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    CS_INT copied = -7;
    CS_SMALLINT indicator = -7;
    ASSERT_EQ(cts_ct_bind(command, 1, &format, buffer, &copied, &indicator), CS_SUCCEED);
    received.clear();
    CS_INT rows = 0;
    EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), c.answer);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(indicator, c.indicator);
    EXPECT_EQ(copied, c.copied);
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    }
    // Nothing past the buffer's room.
    EXPECT_EQ(buffer[c.maxlength], '#');
    if (c.datatype == CS_INT_TYPE && c.indicator == 0) {
      CS_INT value;
      memcpy(&value, buffer, sizeof value);
      EXPECT_EQ(value, 42);
    }
    if (c.datatype == CS_BIT_TYPE) {
      EXPECT_EQ(buffer[0], 1);
    }
    EXPECT_EQ(Numbers(), c.number == 0 ? std::vector<CS_INT>{} : std::vector<CS_INT>{c.number});
    EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_END_DATA);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, CS_CMD_DONE, 1}, kEnd}));
  }
}

TEST_F(CtsDynamicTest, AFetchNeedsAnOpenRowResult) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  CS_INT rows = 0;
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_FAIL);
  ASSERT_EQ(Send(command, "select 1 union all select 2"), CS_SUCCEED);
  ASSERT_EQ(Next(command).type, CS_ROW_RESULT);
  CS_DATAFMT format = Format(CS_INT_TYPE);
  CS_INT value = 0;
  EXPECT_EQ(cts_ct_bind(command, 2, &format, &value, nullptr, nullptr), CS_FAIL);
  ASSERT_EQ(cts_ct_bind(command, 1, &format, &value, nullptr, nullptr), CS_SUCCEED);
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_SUCCEED);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_SUCCEED);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_END_DATA);
  // After end of data, no row result is open.
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows), CS_FAIL);
  EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, CS_CMD_DONE, 2}, kEnd}));
}

}  // namespace
}  // namespace nds::standin::ct::testing

namespace nds::standin::ct::testing {
namespace {

TEST_F(CtsDynamicTest, GetDataReadsUnboundColumnsInPieces) {
  CS_CONNECTION* connection = Connect();
  ASSERT_NE(connection, nullptr);
  CS_COMMAND* command = Command(connection);
  const std::string long_text(70000, 'x');
  ASSERT_EQ(
      Send(command, "select 5, '" + long_text + "', null, x'0a0b' union all select 6, 'y', 1, x''"),
      CS_SUCCEED);
  ASSERT_EQ(Next(command).type, CS_ROW_RESULT);
  CS_DATAFMT format = Format(CS_INT_TYPE);
  CS_INT key = 0;
  ASSERT_EQ(cts_ct_bind(command, 1, &format, &key, nullptr, nullptr), CS_SUCCEED);
  CS_INT got = 0;
  char piece[32704 + 1];
  EXPECT_EQ(cts_ct_get_data(command, 2, piece, sizeof piece - 1, &got), CS_FAIL);  // no row
  ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
  EXPECT_EQ(cts_ct_get_data(command, 1, piece, sizeof piece - 1, &got), CS_FAIL);  // bound
  struct Step {
    CS_INT item;
    CS_RETCODE answer;
    CS_INT length;
  };
  const Step steps[] = {{2, CS_SUCCEED, 32704}, {2, CS_SUCCEED, 32704}, {2, CS_END_ITEM, 4592},
                        {3, CS_END_ITEM, 0},    {4, CS_END_DATA, 2}};
  std::string text;
  for (const Step& step : steps) {
    piece[32704] = '#';
    EXPECT_EQ(cts_ct_get_data(command, step.item, piece, 32704, &got), step.answer);
    EXPECT_EQ(got, step.length);
    EXPECT_EQ(piece[32704], '#');
    if (step.item == 2) text.append(piece, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(text, long_text);
  EXPECT_EQ(std::string(piece, 2), "\x0a\x0b");
  // Backwards is refused; the next row starts anew.
  EXPECT_EQ(cts_ct_get_data(command, 2, piece, 32704, &got), CS_FAIL);
  ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
  EXPECT_EQ(cts_ct_get_data(command, 2, piece, 32704, &got), CS_END_ITEM);
  EXPECT_EQ(std::string(piece, static_cast<std::size_t>(got)), "y");
  EXPECT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_END_DATA);
  EXPECT_EQ(Drain(command), (std::vector<Answer>{{1, CS_CMD_DONE, 2}, {CS_END_RESULTS, 0, 0}}));
}

}  // namespace
}  // namespace nds::standin::ct::testing
