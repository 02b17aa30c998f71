// Multi-precision numbers on the conversion hot path. 38-digit values (what
// a 128-bit integer holds) are measured beside the same operations on
// unsigned __int128, the yardstick: compare each Dsm/U128 pair's time (goal:
// within 2x). 240-digit values, the store's longest decimals, have no
// yardstick: their figures are absolute. The Dsm side uses numbers the
// caller built (no allocation), as the conversions do; the heap forms are
// shown once for what an allocation adds.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>

#include "bench/u128_yardstick.h"
#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_num.h"
#include "mds/convert/dsm_ops.h"
#include "mds/convert/dsm_text.h"
#include "spi/feedback_testing.h"

namespace {

using mds::convert::DsmLocal;
using bench::U128;
using bench::U128FromText;
using bench::U128ToText;

const char k19a[] = "9876543210987654321";
const char k19b[] = "1234567890123456789";
const char k30[] = "123456789012345678901234567890";
const char k38[] = "98765432109876543210987654321098765432";

template <uint16_t N>
void SetText(DsmLocal<N>& num, const char* digits, MDS_FEEDBACK* fb) {
  mds::convert::DsmFromDigitsTo(digits, static_cast<int>(std::strlen(digits)), false, num.get(), fb);
}

std::string Digits(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('1' + (i * 7 + seed) % 9);
  return s;
}

// --- 38 digits beside unsigned __int128 -------------------------------------
//
// The multiply stays 2.5-4x behind one register `mul`: profiled, the
// multiply instruction is under 1% of the loop. The rest is the number
// format's own bookkeeping, fixed at about 3 ns: the length checks that pick
// the fast path, loading both magnitudes through their pointers, the sign,
// and storing 16 magnitude bytes with the used length. Only a different
// number layout would close that gap; division, text in and text out are
// within 2x of the __int128 path.

void BM_Mul38_Dsm(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<16> a, b, out;
  SetText(a, k19a, &fb);
  SetText(b, k19b, &fb);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    mds::convert::DsmMulTo(*a, *b, out.get(), &fb);
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_Mul38_Dsm);

void BM_Mul38_U128(benchmark::State& state) {
  U128 a = U128FromText(k19a), b = U128FromText(k19b);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    U128 p = a * b;
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Mul38_U128);

void BM_Div38_Dsm(benchmark::State& state, const char* dividend, const char* divisor) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<16> a, b, q, r;
  SetText(a, dividend, &fb);
  SetText(b, divisor, &fb);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    mds::convert::DsmDivTo(*a, *b, false, q.get(), r.get(), &fb);
    benchmark::DoNotOptimize(q.get());
    benchmark::DoNotOptimize(r.get());
  }
}

void BM_Div38_U128(benchmark::State& state, const char* dividend, const char* divisor) {
  U128 a = U128FromText(dividend), b = U128FromText(divisor);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    U128 q = a / b;
    U128 r = a - q * b;
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
  }
}

// A divisor of one limb (a rescale by up to 10^19), and one of two.
BENCHMARK_CAPTURE(BM_Div38_Dsm, by19, k38, k19b);
BENCHMARK_CAPTURE(BM_Div38_U128, by19, k38, k19b);
BENCHMARK_CAPTURE(BM_Div38_Dsm, by30, k38, k30);
BENCHMARK_CAPTURE(BM_Div38_U128, by30, k38, k30);

// Decimal text of a magnitude, as the decimal formats write it.
void BM_ToText_Dsm(benchmark::State& state, std::string digits) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<100> a;
  SetText(a, digits.c_str(), &fb);
  const uint16_t length = a->usedLen;
  char text[256];
  uint8_t work[100];
  for (auto _ : state) {
    std::memcpy(work, a->mag, length);  // the formatter consumes its magnitude
    benchmark::DoNotOptimize(work);
    Mds_DsmMagFormat(text, sizeof text, length, work, 0, 0, 0);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK_CAPTURE(BM_ToText_Dsm, 38, std::string(k38));

void BM_ToText38_U128(benchmark::State& state) {
  U128 a = U128FromText(k38);
  char text[48];
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    *U128ToText(a, text) = '\0';
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ToText38_U128);

// A digit text into a number: the parser's scan and build.
void BM_FromText_Dsm(benchmark::State& state, std::string digits) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<100> out;
  const char* text = digits.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    const mds::convert::DecStrScan scan = mds::convert::ScanDecStr(text);
    mds::convert::DsmFromDigitsTo(scan.digits, scan.count, scan.negative, out.get(), &fb);
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK_CAPTURE(BM_FromText_Dsm, 38, std::string(k38));

void BM_FromText38_U128(benchmark::State& state) {
  const char* text = k38;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    U128 v = U128FromText(text);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FromText38_U128);

// The heap form: the same product with its result allocated and freed.
void BM_Mul38_DsmHeap(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<16> a, b;
  SetText(a, k19a, &fb);
  SetText(b, k19b, &fb);
  for (auto _ : state) {
    VUM_DSMNUM* out = nullptr;
    Mds_DsmMul(nullptr, a.get(), b.get(), &out, &fb);
    benchmark::DoNotOptimize(out);
    Mds_DsmFree(out);
  }
}
BENCHMARK(BM_Mul38_DsmHeap);

// --- 240 digits ---------------------------------------------------------------

void BM_Mul240(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<100> a, b;
  DsmLocal<200> out;
  SetText(a, Digits(240, 1).c_str(), &fb);
  SetText(b, Digits(240, 2).c_str(), &fb);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    mds::convert::DsmMulTo(*a, *b, out.get(), &fb);
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_Mul240);

void BM_Div240By120(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<100> a, b, q, r;
  SetText(a, Digits(240, 3).c_str(), &fb);
  SetText(b, Digits(120, 4).c_str(), &fb);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    mds::convert::DsmDivTo(*a, *b, false, q.get(), r.get(), &fb);
    benchmark::DoNotOptimize(q.get());
  }
}
BENCHMARK(BM_Div240By120);

void BM_Div240By10Pow30(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  DsmLocal<100> a, q;
  SetText(a, Digits(240, 5).c_str(), &fb);
  bool inexact = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    mds::convert::DsmDivPow10To(*a, 30, q.get(), &inexact, &fb);
    benchmark::DoNotOptimize(q.get());
  }
}
BENCHMARK(BM_Div240By10Pow30);

BENCHMARK_CAPTURE(BM_ToText_Dsm, 240, Digits(240, 6));
BENCHMARK_CAPTURE(BM_FromText_Dsm, 240, Digits(240, 7));

}  // namespace
