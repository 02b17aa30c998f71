// Mds_ImgCvt calls per second, route by route, as the store's Java bridge
// makes them: each decimal column format of 38 digits (19 for money, 32 for
// the Morvane structure, which holds no more) into the host decimal image
// and from the host decimal text image, BIGINT both ways, dates, times and
// intervals both ways. Each value is put into its column by the conversion
// itself first.
//
// Yardsticks beside them, on the same values: the 38 digits through
// unsigned __int128 into a big-endian magnitude (the host image's work) and
// from the text into the 16 bytes of a binary magnitude (the writers'
// work), and the BIGINT through std::to_chars / std::from_chars. Compare
// X/ImgCvt against the yardstick named in its row (goal: within 2x for up
// to 38 digits). The date and interval routes have no yardstick; their
// figures are absolute.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "bench/u128_yardstick.h"
#include "mds/convert/dtm_testing.h"
#include "mds/convert/img_cvt.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback_testing.h"

namespace {

using bench::U128;
using mds::convert::testing::Bytes;
using mds::convert::testing::Column;
using mds::convert::testing::CvtInstance;
using mds::convert::testing::DayTime;
using mds::convert::testing::HostToColumnRequest;
using mds::convert::testing::Interval;
using mds::convert::testing::Timestamp;
using mds::convert::testing::ColumnToHostRequest;

constexpr char k38[] = "98765432109876543210987654321098765432";

// The bridge's text image of `digits` at precision p and scale s: a sign,
// p - s integer digits, a point and s fraction digits.
Bytes TextImage(const std::string& digits, int p, int s) {
  MDS_HOST_DECTEXT image{};
  std::string text = "+" + digits.substr(0, p - s);
  if (s > 0) text += "." + digits.substr(p - s, s);
  image.precision = static_cast<int16_t>(p);
  image.scale = static_cast<int16_t>(s);
  image.textLength = static_cast<uint8_t>(text.size());
  image.sign = 1;
  std::memcpy(image.text, text.c_str(), text.size() + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&image);
  return Bytes(bytes, bytes + sizeof image);
}

struct Route {
  uint8_t cat, adt;
  uint16_t valLen;
  int16_t p, s;
  uint32_t options;
  uint8_t writer;  // the host image that writes the column
  uint8_t reader;  // the host image the column is read into
};

// The column of `r` and the host image that writes it.
struct Prepared {
  Prepared(const Route& r, Bytes hostImage)
      : column(r.cat, r.adt, r.valLen, r.p, r.s), host(std::move(hostImage)) {
    column.col.options = r.options;
  }
  CvtInstance inst;
  Column column;
  Bytes host;
  uint8_t image[128] = {};
};

void BM_ToHost(benchmark::State& state, Route r, Bytes host) {
  Prepared v(r, std::move(host));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_IMG_CVTDESC write = HostToColumnRequest(r.writer, v.host.data(), v.column);
  if (Mds_ImgCvt(v.inst.hdl(), 4, &write, &fb, 0) >= 2) {
    state.SkipWithError(fb.MdsTxt);
    return;
  }
  MDS_IMG_CVTDESC req = ColumnToHostRequest(v.column, r.reader, v.image);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.column.buffer.data());
    Mds_ImgCvt(v.inst.hdl(), 3, &req, &fb, 0);
    benchmark::DoNotOptimize(v.image);
  }
  if (fb.RCode >= 2) state.SkipWithError(fb.MdsTxt);
}

void BM_FromHost(benchmark::State& state, Route r, Bytes host) {
  Prepared v(r, std::move(host));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_IMG_CVTDESC req = HostToColumnRequest(r.writer, v.host.data(), v.column);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.host.data());
    Mds_ImgCvt(v.inst.hdl(), 4, &req, &fb, 0);
    benchmark::DoNotOptimize(v.column.buffer.data());
  }
  if (fb.RCode >= 2) state.SkipWithError(fb.MdsTxt);
}

const std::string kDigits38 = k38;

constexpr Route kPacked{3, 21, 20, 38, 2, 0, 221, 220};
constexpr Route kText{3, 22, 40, 38, 2, 0, 221, 220};
constexpr Route kOraNum{3, 25, 22, 38, 2, 0, 221, 220};
constexpr Route kSybNum{3, 26, 19, 38, 2, 0, 221, 220};
constexpr Route kMoney{3, 27, 8, 19, 4, 0, 221, 220};
constexpr Route kMssNum{3, 29, 19, 38, 2, 0, 221, 220};
constexpr Route kZqfDec{3, 32, 22, 32, 2, 0, 221, 220};
constexpr Route kBigint{1, 4, 8, 19, 0, MDS_NDT_SIGNED, 228, 227};

#define DECIMAL_ROUTE(name, route, digits)                                        \
  BENCHMARK_CAPTURE(BM_ToHost, name##ToHost/ImgCvt, route,                       \
                    TextImage(digits, route.p, route.s));                        \
  BENCHMARK_CAPTURE(BM_FromHost, name##FromHost/ImgCvt, route,                   \
                    TextImage(digits, route.p, route.s))

// Money holds 19 digits up to 922337203685477.5807.
const std::string kMoneyDigits = "1234567890123454321";

DECIMAL_ROUTE(Packed38, kPacked, kDigits38);
DECIMAL_ROUTE(Text38, kText, kDigits38);
DECIMAL_ROUTE(OraNum38, kOraNum, kDigits38);
DECIMAL_ROUTE(SybNum38, kSybNum, kDigits38);
DECIMAL_ROUTE(Money19, kMoney, kMoneyDigits);
DECIMAL_ROUTE(MssNum38, kMssNum, kDigits38);
DECIMAL_ROUTE(ZqfDec32, kZqfDec, kDigits38.substr(0, 32));

Bytes BigintText() {
  MDS_HOST_DECTEXT image{};
  const char text[] = "-9223372036854775808";
  image.precision = 19;
  image.textLength = sizeof text - 1;
  std::memcpy(image.text, text, sizeof text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&image);
  return Bytes(bytes, bytes + sizeof image);
}
BENCHMARK_CAPTURE(BM_ToHost, BigintToHost/ImgCvt, kBigint, BigintText());
BENCHMARK_CAPTURE(BM_FromHost, BigintFromHost/ImgCvt, kBigint, BigintText());

// Dates, times and intervals: Oracle and Sybase forms, the Morvane qualified
// forms, and the intervals of both.
constexpr Route kOraDate{5, 56, 7, 0, 0, 0, 222, 222};
constexpr Route kOraTimestamp{5, 57, 11, 0, 0, 0, 222, 222};
constexpr Route kSybDatetime{5, 60, 8, 0, 0, 0, 222, 222};
constexpr Route kZqfDatetime{5, 65, 24, 0x0A, 0, 0, 222, 222};
constexpr Route kOraYm{6, 86, 24, 0, 0, 0, 225, 225};
constexpr Route kOraDs{6, 87, 24, 0, 0, 0, 226, 226};
constexpr Route kZqfDs{6, 89, 24, 0x44, 0x20, 0, 226, 226};

Bytes Host(const Bytes& image) {
  Bytes b(64, 0);
  std::copy(image.begin(), image.end(), b.begin());
  return b;
}
const Bytes kStamp = Host(Timestamp(2024, 6, 30, 13, 45, 10, 123456789));

BENCHMARK_CAPTURE(BM_ToHost, OraDateToHost/ImgCvt, kOraDate, kStamp);
BENCHMARK_CAPTURE(BM_FromHost, OraDateFromHost/ImgCvt, kOraDate, kStamp);
BENCHMARK_CAPTURE(BM_ToHost, OraTimestampToHost/ImgCvt, kOraTimestamp, kStamp);
BENCHMARK_CAPTURE(BM_FromHost, OraTimestampFromHost/ImgCvt, kOraTimestamp, kStamp);
BENCHMARK_CAPTURE(BM_ToHost, SybDatetimeToHost/ImgCvt, kSybDatetime, kStamp);
BENCHMARK_CAPTURE(BM_FromHost, SybDatetimeFromHost/ImgCvt, kSybDatetime, kStamp);
BENCHMARK_CAPTURE(BM_ToHost, ZqfDatetimeToHost/ImgCvt, kZqfDatetime, kStamp);
BENCHMARK_CAPTURE(BM_FromHost, ZqfDatetimeFromHost/ImgCvt, kZqfDatetime, kStamp);
BENCHMARK_CAPTURE(BM_ToHost, OraYearMonthToHost/ImgCvt, kOraYm, Host(Interval(1, 12, 7)));
BENCHMARK_CAPTURE(BM_FromHost, OraYearMonthFromHost/ImgCvt, kOraYm, Host(Interval(1, 12, 7)));
BENCHMARK_CAPTURE(BM_ToHost, OraDayTimeToHost/ImgCvt, kOraDs, Host(DayTime(0, 3, 4, 5, 6, 7)));
BENCHMARK_CAPTURE(BM_FromHost, OraDayTimeFromHost/ImgCvt, kOraDs,
                  Host(DayTime(0, 3, 4, 5, 6, 7)));
BENCHMARK_CAPTURE(BM_ToHost, ZqfDayTimeToHost/ImgCvt, kZqfDs, Host(DayTime(1, 99, 4, 5, 6)));
BENCHMARK_CAPTURE(BM_FromHost, ZqfDayTimeFromHost/ImgCvt, kZqfDs, Host(DayTime(1, 99, 4, 5, 6)));

// --- Yardsticks -----------------------------------------------------------------------

// 38 digits into the 102-byte image: cleared, the value through __int128,
// its 16 bytes big-endian.
void BM_U128ToImage(benchmark::State& state) {
  uint8_t image[102];
  for (auto _ : state) {
    benchmark::DoNotOptimize(k38);
    std::memset(image, 0, sizeof image);
    const U128 v = bench::U128FromText(k38);
    for (int i = 0; i < 16; ++i) image[6 + i] = static_cast<uint8_t>(v >> (8 * (15 - i)));
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_U128ToImage)->Name("Decimal38ToHost/U128");

// The text image's 38 digits (sign and point skipped) into a 16-byte
// magnitude.
void BM_U128FromText(benchmark::State& state) {
  const Bytes host = TextImage(kDigits38, 38, 2);
  const char* text = reinterpret_cast<const char*>(host.data() + 6);
  uint8_t out[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    U128 v = bench::U128FromText(text + 1);
    for (const char* f = text + 38; *f != '\0'; ++f) v = v * 10 + static_cast<unsigned>(*f - '0');
    std::memcpy(out, &v, sizeof v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_U128FromText)->Name("Decimal38FromHost/U128");

void BM_Int64ToText(benchmark::State& state) {
  int64_t value = INT64_MIN;
  char text[24];
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, value).ptr);
  }
}
BENCHMARK(BM_Int64ToText)->Name("BigintToHost/ToChars");

void BM_Int64FromText(benchmark::State& state) {
  const char text[] = "-9223372036854775808";
  int64_t value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    std::from_chars(text, text + sizeof text - 1, value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Int64FromText)->Name("BigintFromHost/FromChars");

}  // namespace
