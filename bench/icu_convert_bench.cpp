// Each whole-text conversion beside the bare ICU call doing the same work,
// on 64-byte and 64 KB texts: the difference is the services' own cost
// (checks, and for the UTF-8 services their own converter's open and close).
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <string>

#include "spi/charset_table.h"
#include "spi/icu_charset.h"
#include "spi/icu_convert.h"

namespace {

// The MBDS side's charset; the accented letter in the test texts is the single byte 0xE9 in it.
constexpr const char* kCharset = "windows-1252";

// Opened once and shared by every benchmark here; any failing service call aborts the program, so
// no benchmark runs against a half-opened setup.
struct Setup {
  MDS_SPI_DSC dsc{};
  MDS_FEEDBACK fb{};
  MDS_SPI_ICVT* mbds = nullptr;   // windows-1252
  MDS_SPI_ICVT* latin1 = nullptr; // the second set of MBDS to MBDS
  UConverter* utf8 = nullptr;     // the bare ICU side's UTF-8 converter

  // FMTID is set on the descriptor and the feedback before any service call; the UTF-8 charset
  // goes into dsc.pCsUtf8 before either converter is opened, and cs is reused, so only the
  // converters keep the later charsets.
  Setup() {
    dsc.FMTID = MDS_SPI_DSC_FMTID;
    fb.FMTID = MDS_FEEDBACK_FMTID;
    MDS_SPI_ICSR* cs = nullptr;
    Check(Spi_Icu_OpenCharset(&dsc, "UTF-8", &dsc.pCsUtf8, &fb, 0));
    Check(Spi_Icu_OpenCharset(&dsc, kCharset, &cs, &fb, 0));
    Check(Spi_Icu_OpenConverter(&dsc, cs, &mbds, &fb, 0));
    Check(Spi_Icu_OpenCharset(&dsc, "ISO-8859-1", &cs, &fb, 0));
    Check(Spi_Icu_OpenConverter(&dsc, cs, &latin1, &fb, 0));
    UErrorCode err = U_ZERO_ERROR;
    utf8 = ucnv_open("UTF-8", &err);
  }
  // A non-zero return code prints the feedback text and aborts.
  void Check(int32_t rc) {
    if (rc != 0) {
      std::fprintf(stderr, "setup failed: %s\n", fb.MdsTxt);
      std::abort();
    }
  }
};

// A function-local static: the setup is built on the first call, which comes before a timing loop,
// so its cost never lands in a measured iteration.
Setup& Env() {
  static Setup setup;
  return setup;
}

// Latin text with an accented letter every 16 characters.
std::u16string Text16(std::size_t units) {
  std::u16string text;
  // Every 16th unit (i % 16 == 15) is U+00E9, the others cycle a to z; for 32 units, positions 15
  // and 31 are accented.
  for (std::size_t i = 0; i < units; ++i) text += (i % 16 == 15) ? u'\u00E9' : u'a' + i % 26;
  return text;
}
std::string TextMbds(std::size_t bytes) {
  std::string text;
  // The same characters as Text16, one byte each, so the MBDS and UTF-16 texts hold the same text.
  for (std::size_t i = 0; i < bytes; ++i) text += (i % 16 == 15) ? '\xE9' : 'a' + i % 26;
  return text;
}
// The two-byte sequence is placed when the length is 14 mod 16, so it fills bytes 14 and 15 of
// each 16; for 64 bytes that gives four accented letters and 60 characters, and the second loop
// pads any leftover byte with 'a' to reach the exact length.
std::string TextUtf8(std::size_t bytes) {
  std::string text;
  while (text.size() + 2 <= bytes) text += (text.size() % 16 == 14) ? "\xC3\xA9" : "a";
  while (text.size() < bytes) text += 'a';
  return text;
}

// One static request serves all benchmarks; each sets only the converter fields it uses, and the
// others keep what an earlier benchmark left.
MDS_SPI_ICPC* Request() {
  static MDS_SPI_ICPC request{};
  request.FMTID = MDS_SPI_ICPC_FMTID;
  return &request;
}

// SourceLen counts units while the limit is in bytes: 32 UTF-16 units with unit 2 put the limit 64
// bytes past the start.
void SetSource(MDS_SPI_ICPC* r, const void* data, std::size_t units, std::size_t unit) {
  r->pSource = static_cast<const char*>(data);
  r->SourceLen = static_cast<int32_t>(units);
  r->pSourceLimit = r->pSource + units * unit;
}
void SetTarget(MDS_SPI_ICPC* r, void* room, std::size_t units, std::size_t unit) {
  r->pTarget = static_cast<char*>(room);
  r->TargetCap = static_cast<int32_t>(units);
  r->pTargetLimit = r->pTarget + units * unit;
}

// Marks the benchmark as failed with the feedback text; the timing loop itself goes on.
void Fail(benchmark::State& state, int32_t rc) {
  if (rc != 0) state.SkipWithError(Env().fb.MdsTxt);
}

// --- Slot 83 ----------------------------------------------------------------
void BM_Spi_MbdsToUt16(benchmark::State& state) {
  Setup& env = Env();
  const std::string src = TextMbds(state.range(0));
  // One UTF-16 unit per source byte plus one spare.
  std::u16string room(src.size() + 1, u'\0');
  MDS_SPI_ICPC* r = Request();
  r->pFromCvtr = env.mbds;
  for (auto _ : state) {
    // Source and target are set every iteration, so each call gets the full text and room whatever
    // an earlier call did to the pointers.
    SetSource(r, src.data(), src.size(), 1);
    SetTarget(r, room.data(), room.size(), 2);
    Fail(state, Spi_Icu_MbdsToUt16(&env.dsc, r, &env.fb));
    benchmark::DoNotOptimize(room.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_Icu_toUChars(benchmark::State& state) {
  // The service's own UConverter, so the bare ICU call converts with the same converter state.
  UConverter* cnv = Env().mbds->pCvd->pConverter;
  const std::string src = TextMbds(state.range(0));
  std::u16string room(src.size() + 1, u'\0');
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_toUChars(cnv, room.data(), static_cast<int32_t>(room.size()),
                                           src.data(), static_cast<int32_t>(src.size()), &err));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// --- Slot 84 ----------------------------------------------------------------
void BM_Spi_Ut16ToMbds(benchmark::State& state) {
  Setup& env = Env();
  // Half the argument in units keeps the source at the argument's size in bytes: 64 gives 32
  // units, 64 bytes.
  const std::u16string src = Text16(state.range(0) / 2);
  std::string room(src.size() + 1, '\0');
  MDS_SPI_ICPC* r = Request();
  r->pToCvtr = env.mbds;
  for (auto _ : state) {
    SetSource(r, src.data(), src.size(), 2);
    SetTarget(r, room.data(), room.size(), 1);
    Fail(state, Spi_Icu_Ut16ToMbds(&env.dsc, r, &env.fb));
    benchmark::DoNotOptimize(room.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_Icu_fromUChars(benchmark::State& state) {
  UConverter* cnv = Env().mbds->pCvd->pConverter;
  const std::u16string src = Text16(state.range(0) / 2);
  std::string room(src.size() + 1, '\0');
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_fromUChars(cnv, room.data(), static_cast<int32_t>(room.size()),
                                             src.data(), static_cast<int32_t>(src.size()),
                                             &err));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// --- Slots 85 to 87 -----------------------------------------------------------
enum Pivoted { kMbdsToMbds, kMbdsToUt08, kUt08ToMbds };

std::string PivotSource(Pivoted which, std::size_t bytes) {
  return which == kUt08ToMbds ? TextUtf8(bytes) : TextMbds(bytes);
}

void BM_Spi_Pivot(benchmark::State& state, Pivoted which) {
  Setup& env = Env();
  const std::string src = PivotSource(which, state.range(0));
  // Twice the source is enough for these texts: only é grows, from one byte to two, so 64 bytes
  // with four é's become 68 bytes of UTF-8.
  std::string room(2 * src.size(), '\0');
  MDS_SPI_ICPC* r = Request();
  r->pFromCvtr = env.mbds;
  r->pToCvtr = which == kMbdsToMbds ? env.latin1 : env.mbds;
  const PFN_Spi_Icu_Convert service = which == kMbdsToMbds   ? Spi_Icu_MbdsToMbds
                                      : which == kMbdsToUt08 ? Spi_Icu_MbdsToUt08
                                                             : Spi_Icu_Ut08ToMbds;
  for (auto _ : state) {
    SetSource(r, src.data(), src.size(), 1);
    SetTarget(r, room.data(), room.size(), 1);
    Fail(state, service(&env.dsc, r, &env.fb));
    benchmark::DoNotOptimize(room.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Icu_convertEx(benchmark::State& state, Pivoted which) {
  Setup& env = Env();
  UConverter* mbds = env.mbds->pCvd->pConverter;
  // Mirrors the service route: UTF-8 text is read through the bare UTF-8 converter, MBDS text
  // through the service's converter.
  UConverter* source = which == kUt08ToMbds ? env.utf8 : mbds;
  UConverter* target = which == kMbdsToMbds   ? env.latin1->pCvd->pConverter
                       : which == kMbdsToUt08 ? env.utf8
                                              : mbds;
  const std::string src = PivotSource(which, state.range(0));
  std::string room(2 * src.size(), '\0');
  UChar pivot[SPI_ICPC_PIVOT_UNITS];
  for (auto _ : state) {
    const char* in = src.data();
    char* out = room.data();
    // Both pivot pointers start at the buffer each iteration, and reset and flush are true, so
    // every call is a whole conversion from fresh converter state.
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_convertEx(target, source, &out, out + room.size(), &in, in + src.size(), pivot,
                   &pivotSource, &pivotTarget, pivot + SPI_ICPC_PIVOT_UNITS, true, true, &err);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 64 << 10 is 65536 bytes, the 64 KB case.
BENCHMARK(BM_Spi_MbdsToUt16)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_Icu_toUChars)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_Spi_Ut16ToMbds)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_Icu_fromUChars)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Spi_Pivot, MbdsToMbds, kMbdsToMbds)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Icu_convertEx, MbdsToMbds, kMbdsToMbds)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Spi_Pivot, MbdsToUt08, kMbdsToUt08)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Icu_convertEx, MbdsToUt08, kMbdsToUt08)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Spi_Pivot, Ut08ToMbds, kUt08ToMbds)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Icu_convertEx, Ut08ToMbds, kUt08ToMbds)->Arg(64)->Arg(64 << 10);

}  // namespace
