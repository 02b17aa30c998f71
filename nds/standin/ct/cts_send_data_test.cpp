// TEXT and IMAGE values through I/O descriptors on the Open Client
// stand-in: a cursor describes each fetched value, CS_SEND_DATA_CMD
// replaces it piece by piece, and plain SQL reads what landed; pieces
// that do not make the promised length, or name no row, land nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/standin/ct/cts_test_base.h"

namespace nds::standin::ct::testing {
namespace {

constexpr CS_INT kPiece = 32704;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// `size` bytes: text cycles through letters, binary through every byte.
std::string Value(std::size_t size, bool text) {
  std::string v(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    v[i] = text ? static_cast<char>('a' + i % 26) : static_cast<char>(i * 7 % 256);
  }
  return v;
}

class CtsSendDataTest : public CtsTest {
 protected:
  void SetUp() override {
    CtsTest::SetUp();
    connection_ = Connect();
    ASSERT_NE(connection_, nullptr);
    ASSERT_EQ(Run(Command(connection_),
                  "create table lobs (id int primary key, t text, b image);"
                  " insert into lobs values (1, 'TAPS', x'54415053');"
                  " insert into lobs values (2, null, null)")
                  .back()
                  .rc,
              CS_END_RESULTS);
  }
  // The I/O descriptors of row `id`'s two columns, read through a
  // read-only cursor as the back end reads them.
  std::vector<CS_IODESC> DescribeRow(int id) {
    CS_COMMAND* command = Command(connection_);
    std::string name = "lobc" + std::to_string(++cursors_);
    std::string text = "select t, b from lobs where id = " + std::to_string(id);
    EXPECT_EQ(cts_ct_cursor(command, CS_CURSOR_DECLARE, name.data(), CS_NULLTERM, text.data(),
                            CS_NULLTERM, CS_READ_ONLY),
              CS_SUCCEED);
    EXPECT_EQ(cts_ct_cursor(command, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                            CS_UNUSED),
              CS_SUCCEED);
    EXPECT_EQ(cts_ct_send(command), CS_SUCCEED);
    CS_INT type = 0;
    while (cts_ct_results(command, &type) == CS_SUCCEED && type != CS_CURSOR_RESULT) {
    }
    EXPECT_EQ(type, CS_CURSOR_RESULT);
    std::vector<CS_IODESC> described(2);
    if (cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr) == CS_SUCCEED) {
      for (CS_INT item = 1; item <= 2; ++item) {
        char none[1];
        EXPECT_NE(cts_ct_get_data(command, item, none, 0, nullptr), CS_FAIL);
        EXPECT_EQ(cts_ct_data_info(command, CS_GET, item, &described[item - 1]), CS_SUCCEED);
      }
    }
    EXPECT_EQ(cts_ct_cancel(nullptr, command, CS_CANCEL_ALL), CS_SUCCEED);
    EXPECT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
    return described;
  }
  // Replaces the value `iodesc` names with `value`, sent in pieces;
  // `promised` is the total length set (the value's own by default).
  CS_RETCODE SendValue(CS_IODESC iodesc, const std::string& value, CS_INT promised = -1) {
    CS_COMMAND* command = Command(connection_);
    EXPECT_EQ(cts_ct_command(command, CS_SEND_DATA_CMD, nullptr, CS_UNUSED, CS_COLUMN_DATA),
              CS_SUCCEED);
    iodesc.total_txtlen = promised >= 0 ? promised : static_cast<CS_INT>(value.size());
    iodesc.log_on_update = CS_TRUE;
    CS_RETCODE rc = cts_ct_data_info(command, CS_SET, CS_UNUSED, &iodesc);
    for (std::size_t at = 0; rc == CS_SUCCEED && at < value.size(); at += kPiece) {
      const std::size_t n = std::min<std::size_t>(kPiece, value.size() - at);
      std::string piece = value.substr(at, n);
      rc = cts_ct_send_data(command, piece.data(), static_cast<CS_INT>(n));
    }
    if (rc == CS_SUCCEED) rc = cts_ct_send(command);
    if (rc == CS_SUCCEED) {
      const std::vector<Answer> answers = Drain(command);
      EXPECT_EQ(answers.back().rc, CS_END_RESULTS);
    }
    cts_ct_cancel(nullptr, command, CS_CANCEL_ALL);
    EXPECT_EQ(cts_ct_cmd_drop(command), CS_SUCCEED);
    return rc;
  }
  std::string Stored(const char* column, int id = 1) const {
    return Read("db1.sqlite", std::string("select typeof(") + column + ") || ':' || hex(" +
                                  column + ") from lobs where id = " + std::to_string(id));
  }
  CS_CONNECTION* connection_ = nullptr;
  int cursors_ = 0;
};

TEST_F(CtsSendDataTest, AFetchedValueIsDescribedWithItsTableColumnLengthAndRow) {
  const std::vector<CS_IODESC> row = DescribeRow(1);
  EXPECT_EQ(std::string(row[0].name, row[0].namelen), "lobs.t");
  EXPECT_EQ(std::string(row[1].name, row[1].namelen), "lobs.b");
  EXPECT_EQ(row[0].datatype, CS_TEXT_TYPE);
  EXPECT_EQ(row[1].datatype, CS_IMAGE_TYPE);
  for (const CS_IODESC& io : row) {
    EXPECT_EQ(io.iotype, CS_IODATA);
    EXPECT_EQ(io.total_txtlen, 4);
    EXPECT_EQ(io.textptrlen, CS_TP_SIZE);
  }
  // A NULL has no text pointer and no length.
  for (const CS_IODESC& io : DescribeRow(2)) {
    EXPECT_EQ(io.total_txtlen, 0);
    EXPECT_EQ(io.textptrlen, 0);
  }
}

TEST_F(CtsSendDataTest, TextAndImageOfEverySizeLandWhole) {
  const std::vector<CS_IODESC> row = DescribeRow(1);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32704},
                                 std::size_t{32705}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const std::string text = Value(size, true);
    const std::string binary = Value(size, false);
    ASSERT_EQ(SendValue(row[0], text), CS_SUCCEED);
    ASSERT_EQ(SendValue(row[1], binary), CS_SUCCEED);
    EXPECT_EQ(Stored("t"), "text:" + Hex(text));
    EXPECT_EQ(Stored("b"), "blob:" + Hex(binary));
  }
  // The other row was not touched.
  EXPECT_EQ(Stored("t", 2), "null:");
}

TEST_F(CtsSendDataTest, PiecesThatBreakTheDescriptorLandNothing) {
  const std::vector<CS_IODESC> row = DescribeRow(1);
  const std::string before = Stored("b");
  CS_IODESC no_row = row[1];
  const int64_t missing = 999;
  memcpy(no_row.textptr, &missing, sizeof missing);
  CS_IODESC no_pointer = row[1];
  no_pointer.textptrlen = 0;
  CS_IODESC no_column = row[1];
  no_column.namelen = 4;  // "lobs"
  const struct {
    const char* what;
    CS_IODESC iodesc;
    std::size_t size;
    CS_INT promised;
  } cases[] = {
      {"fewer bytes than promised", row[1], 40000, 40001},
      {"more bytes than promised", row[1], 40000, 39999},
      {"a row that is not there", no_row, 10, -1},
      {"no text pointer", no_pointer, 10, -1},
      {"no column in the name", no_column, 10, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    EXPECT_EQ(SendValue(c.iodesc, Value(c.size, false), c.promised), CS_FAIL);
    EXPECT_TRUE(AnyClientMessage());
    EXPECT_EQ(Stored("b"), before);
  }
  // The connection goes on: a good value lands after them.
  ASSERT_EQ(SendValue(row[1], "ok"), CS_SUCCEED);
  EXPECT_EQ(Stored("b"), "blob:" + Hex("ok"));
}

TEST_F(CtsSendDataTest, CallsOutOfTheirOrderAreRefused) {
  CS_COMMAND* command = Command(connection_);
  CS_IODESC iodesc = DescribeRow(1)[0];
  char piece[] = "xy";
  // No CS_SEND_DATA_CMD initiated.
  EXPECT_EQ(cts_ct_data_info(command, CS_SET, CS_UNUSED, &iodesc), CS_FAIL);
  EXPECT_EQ(cts_ct_send_data(command, piece, 2), CS_FAIL);
  // No descriptor set yet.
  ASSERT_EQ(cts_ct_command(command, CS_SEND_DATA_CMD, nullptr, CS_UNUSED, CS_COLUMN_DATA),
            CS_SUCCEED);
  EXPECT_EQ(cts_ct_send_data(command, piece, 2), CS_FAIL);
  EXPECT_EQ(cts_ct_send(command), CS_FAIL);
  // A failed send ends the command. A described value cancelled: its
  // pieces go, nothing lands.
  ASSERT_EQ(cts_ct_command(command, CS_SEND_DATA_CMD, nullptr, CS_UNUSED, CS_COLUMN_DATA),
            CS_SUCCEED);
  iodesc.total_txtlen = 2;
  ASSERT_EQ(cts_ct_data_info(command, CS_SET, CS_UNUSED, &iodesc), CS_SUCCEED);
  ASSERT_EQ(cts_ct_send_data(command, piece, 2), CS_SUCCEED);
  ASSERT_EQ(cts_ct_cancel(nullptr, command, CS_CANCEL_ALL), CS_SUCCEED);
  EXPECT_EQ(cts_ct_send(command), CS_FAIL);
  EXPECT_EQ(Stored("t"), "text:" + Hex("TAPS"));
  // CS_GET needs a fetched row and the item ct_get_data read.
  ASSERT_EQ(Send(command, "select t, b from lobs where id = 1"), CS_SUCCEED);
  ASSERT_EQ(Next(command).type, CS_ROW_RESULT);
  CS_IODESC got{};
  EXPECT_EQ(cts_ct_data_info(command, CS_GET, 1, &got), CS_FAIL);
  ASSERT_EQ(cts_ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
  EXPECT_EQ(cts_ct_data_info(command, CS_GET, 1, &got), CS_FAIL);
  char none[1];
  ASSERT_EQ(cts_ct_get_data(command, 1, none, 0, nullptr), CS_SUCCEED);
  ASSERT_EQ(cts_ct_data_info(command, CS_GET, 1, &got), CS_SUCCEED);
  EXPECT_EQ(got.total_txtlen, 4);
  // A language command's row is not one a cursor names: no text pointer.
  EXPECT_EQ(got.textptrlen, 0);
  EXPECT_EQ(cts_ct_data_info(command, CS_GET, 2, &got), CS_FAIL);
  EXPECT_EQ(cts_ct_cancel(nullptr, command, CS_CANCEL_ALL), CS_SUCCEED);
}

}  // namespace
}  // namespace nds::standin::ct::testing
