// The client version probe's parse: the level boundary between the two
// client families, and a text read only within its reported length and
// its buffer.
#include "nds/kz4cli/client_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::kz4cli {
namespace {

TEST(ClientVersionTest, ParsesWithinTheReportedLengthAndTheBuffer) {
  struct Case {
    std::string text;  // what the client wrote into the buffer
    int32_t reported;
    ClientVersion expected;
    bool per_charset;
  } const cases[] = {
      {"09.07.0002", 10, {9, 7, 2}, false},
      {"09.07.0003", 10, {9, 7, 3}, true},
      {"10.05.0000", 10, {10, 5, 0}, true},
      {"09.07.0003", 7, {9, 7, 0}, false},   // cut at the reported length
      {"09.07.0003", -5, {0, 0, 0}, false},  // a negative length is empty
      {"09.08", 5, {9, 8, 0}, true},         // a missing full stop
      {"9", 1, {9, 0, 0}, false},
      {"", 0, {0, 0, 0}, false},             // a failed probe: the older path
      {std::string("09.07\0.0003", 11), 11, {9, 7, 0}, false},  // ends at a NUL
      {"99999999999.1.1", 15, {INT32_MAX, 1, 1}, true},         // held, no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buffer(kVersionBufferSize, '~');
    std::copy(c.text.begin(), c.text.end(), buffer.begin());
    const ClientVersion got = ParseClientVersion(buffer, c.reported);
    EXPECT_EQ(got.version, c.expected.version);
    EXPECT_EQ(got.release, c.expected.release);
    EXPECT_EQ(got.modification, c.expected.modification);
    EXPECT_EQ(got.HasEnvironmentPerCharset(), c.per_charset);
  }
}

// A client that reports more than the buffer holds is read only up to the
// buffer's end: the digits just past it are never seen.
TEST(ClientVersionTest, AReportedLengthPastTheBufferStopsAtItsEnd) {
  std::vector<char> memory(kVersionBufferSize + 8, '7');
  std::string text(kVersionBufferSize, '0');
  text.replace(0, 6, "09.07.");
  std::copy(text.begin(), text.end(), memory.begin());
  const std::span<const char> buffer(memory.data(), kVersionBufferSize);
  const ClientVersion got = ParseClientVersion(buffer, 1000);
  EXPECT_EQ(got.version, 9);
  EXPECT_EQ(got.release, 7);
  EXPECT_EQ(got.modification, 0);
}

}  // namespace
}  // namespace nds::kz4cli
