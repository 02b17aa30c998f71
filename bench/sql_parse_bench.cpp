// Lexing and parsing one 20-column SELECT with a WHERE clause, per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "spi/feedback.h"
#include "spi/heap.h"
#include "spi/requester_id.h"
#include "spi/sql_lexer.h"
#include "spi/sql_parser.h"
#include "spi/test_vector.h"

namespace {

std::string TwentyColumnSelect() {
  std::string s = "select ";
  for (int i = 1; i <= 20; ++i) s += (i > 1 ? ", c" : "c") + std::to_string(i);
  s += " from s.t x where x.c1 = 'abc' and (c2 > 10 or c3 like 'a%') and c4 is not null";
  return s;
}

void BM_Lex20ColumnSelect(benchmark::State& state) {
  const std::string text = TwentyColumnSelect();
  std::vector<SPS_TOKEN> tokens(SPS_TOKEN_CAPACITY);
  MDS_SPI_DSC dsc{};
  dsc.FMTID = MDS_SPI_DSC_FMTID;
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  for (auto _ : state) {
    SPS_PARSE parse{};
    parse.pDsc = &dsc;
    parse.pText = text.c_str();
    parse.textLen = static_cast<int32_t>(text.size());
    parse.pTokens = tokens.data();
    parse.capacity = SPS_TOKEN_CAPACITY;
    parse.count = SPS_LEAD_RECORDS;
    if (Sps_Lex(&parse, &fb) != 0) state.SkipWithError("lex failed");
    benchmark::DoNotOptimize(parse.count);
  }
}
BENCHMARK(BM_Lex20ColumnSelect);

// The whole service: entry checks, work heap, lex, select analysis, and
// the release of the definition by the caller.
void BM_Parse20ColumnSelect(benchmark::State& state) {
  const std::string text = TwentyColumnSelect();
  spi::testing::TestVector vector;
  MDS_SPI_DSC& dsc = *vector.get();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  uint32_t ctl[4] = {0x0101019C};  // the instance control handle's id word
  for (auto _ : state) {
    MDS_SPI_SDEF* def = nullptr;
    if (Sps_Parse(&dsc, reinterpret_cast<MDS_CTL_HDL*>(ctl), spi::kInstanceRequester,
                  text.c_str(), static_cast<int32_t>(text.size()), &def, &fb, 0) != 0) {
      state.SkipWithError(fb.MdsTxt);
      break;
    }
    Spi_Hob_Destroy(&dsc, def->pHead, &fb, 0);
  }
}
BENCHMARK(BM_Parse20ColumnSelect);

}  // namespace
