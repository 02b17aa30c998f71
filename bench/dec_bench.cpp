// The decimal formats on the conversion hot path: each reader and writer on
// a 38-digit value (32 for the Morvane structure, which holds no more)
// beside the same conversion done through unsigned __int128 and
// std::to_chars, the yardstick: compare each pair's time, X/Dec against
// X/U128 (goal: within 2x). At 144 digits, the longest decimal image, the
// figures are absolute. Every work form and output lives on the stack, as in
// the converters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/u128_yardstick.h"
#include "mds/convert/dec_image.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"
#include "spi/row_table.h"

namespace {

using bench::U128;
using bench::U128FromText;
using bench::U128ToText;

// Both constants are written largest digits first, so 9.87e37 sits close to the 38-digit ceiling
// yet below the unsigned __int128 maximum of about 3.4e38; k32 is the first 32 digits of k38.
constexpr char k38[] = "98765432109876543210987654321098765432";
constexpr char k32[] = "98765432109876543210987654321098";

// Digit i is '1' + (i * 7) % 9, which cycles through 1 to 9 and never gives 0, so the value keeps
// all n digits: Digits(4) is "1864".
std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('1' + (i * 7) % 9);
  return s;
}

// `sign` (or none), `integer` digits, a point and `fraction` digits; built
// by appending, which the optimiser does not mistake for an overlap.
std::string PointText(const char* sign, const std::string& integer, const std::string& fraction) {
  std::string s(sign);
  s.append(integer);
  s.push_back('.');
  s.append(fraction);
  return s;
}

// The work form of a digit text at a scale, paired from the right.
MDS_SDEC SdOf(const std::string& digits, int scale, int precision) {
  // Each pair of characters becomes one base-100 digit, most significant first, and length counts
  // the pairs. The text must be all digits and must fit sd.digits. Every value built here gets
  // sign 1.
  MDS_SDEC sd{};
  // An odd-length text gets one leading '0' so the pairs line up from the right: "12345" becomes
  // "012345", which gives the digits 1, 23 and 45.
  std::string d(digits.size() % 2, '0');
  d.append(digits);
  for (std::size_t i = 0; i < d.size(); i += 2) {
    sd.digits[sd.length++] = static_cast<uint8_t>((d[i] - '0') * 10 + (d[i + 1] - '0'));
  }
  sd.sign = 1;
  sd.scale = static_cast<int16_t>(scale);
  sd.precision = static_cast<int16_t>(precision);
  return sd;
}

// --- Values in each format ------------------------------------------------------

// Packed decimal of a digit text in a field of that many digits.
void PutPacked(const std::string& digits, uint8_t* out) {
  // A field of p digits takes p / 2 + 1 bytes. The digits are right-aligned to end one nibble
  // before the last, and that last nibble takes the 0x0C ORed in below. For p = 38 there are 20
  // bytes and first = 1, so nibble 0 stays zero; for p = 143 there are 72 bytes and first = 0.
  const int p = static_cast<int>(digits.size());
  const int bytes = p / 2 + 1;
  std::memset(out, 0, bytes);
  const int first = 2 * bytes - 1 - p;
  for (int i = 0; i < p; ++i) {
    const int h = first + i;
    // An even nibble index is the high half of its byte, an odd one the low half.
    out[h / 2] |= static_cast<uint8_t>((digits[i] - '0') << (h % 2 == 0 ? 4 : 0));
  }
  out[bytes - 1] |= 0x0C;
}
void Packed38(uint8_t* out) { PutPacked(k38, out); }
void Packed143(uint8_t* out) { PutPacked(Digits(143), out); }  // odd: no pad

void Text38(uint8_t* out) {
  // The sign, 36 integer digits, a point and the last two digits make 40 characters, the valLen of
  // the Text38 column. No terminating zero is copied; the cleared buffers this fills supply the
  // end that ReadTextU128 looks for.
  const std::string text = PointText("+", std::string(k38, 36), std::string(k38 + 36));
  std::memcpy(out, text.data(), text.size());
}
void Text144(uint8_t* out) {
  // Sign, 142 digits, point and 2 digits make 146 characters, the valLen of the Text144 column.
  const std::string text = PointText("+", Digits(142), Digits(2));
  std::memcpy(out, text.data(), text.size());
}

// Oracle NUMBER of 38 digits: 19 mantissa bytes.
void Ora38(uint8_t* out) {
  // out[0] counts the byte at out[1] plus the 19 mantissa bytes, which is why ReadOraU128 reads
  // in[0] - 1 of them. Each mantissa byte is a digit pair plus one, so the first pair, 98, is
  // stored as 99.
  out[0] = 20;
  out[1] = 0xC1 + 18;
  for (int i = 0; i < 19; ++i) {
    out[2 + i] = static_cast<uint8_t>((k38[2 * i] - '0') * 10 + k38[2 * i + 1] - '0' + 1);
  }
}

void Syb38(uint8_t* out) {
  // A three-byte header is followed by the value as a 16-byte big-endian integer at out[3], 19
  // bytes in all; out[0] and out[1] hold 38 and 2, just as Syb144 holds 144 and 2.
  out[0] = 38;
  out[1] = 2;
  out[2] = 0;
  const U128 v = U128FromText(k38);
  for (int i = 0; i < 16; ++i) out[3 + i] = static_cast<uint8_t>(v >> (8 * (15 - i)));
}

// A decimal image of 144 digits, two after the point.
void Syb144(uint8_t* out) {
  out[0] = 144;
  out[1] = 2;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // DecTextToImage gets the 64-byte buffer with out[0] and out[1] already set, the same order
  // BM_TextToImage keeps.
  mds::convert::DecTextToImage(PointText("", Digits(142), Digits(2)).c_str(), out, 64, &fb);
}

void Mss38(uint8_t* out) {
  // The header has the same shape as in Syb38 but out[2] is 1, and the 16 bytes are the integer in
  // host byte order, which ReadMssU128 reads back with memcpy.
  out[0] = 38;
  out[1] = 2;
  out[2] = 1;
  const U128 v = U128FromText(k38);
  std::memcpy(out + 3, &v, 16);
}

// The Morvane structure of 32 digits: 16 base-100 digits.
void Zqf32(uint8_t* out) {
  // Three little-endian 16-bit fields (16, 1, 16) are followed by one unbiased base-100 digit per
  // byte, 22 bytes in all. ReadZqfU128 takes the digit count from the third field.
  spi::PutLE16(out, 16);
  spi::PutLE16(out + 2, 1);
  spi::PutLE16(out + 4, 16);
  for (int i = 0; i < 16; ++i) {
    out[6 + i] = static_cast<uint8_t>((k32[2 * i] - '0') * 10 + k32[2 * i + 1] - '0');
  }
}

// --- The library ------------------------------------------------------------------

struct Column {
  // Type code, precision, scale and the value's byte length; ReadText passes valLen as the text
  // length.
  uint8_t adt;
  int16_t p, s;
  uint16_t valLen;
};

MDS_RRS_COL ColOf(const Column& c, uint8_t* value) {
  // col.value points at the caller's buffer, so that buffer must outlive col.
  MDS_RRS_COL col{};
  col.mdsAdt = c.adt;
  col.decP = c.p;
  col.decS = c.s;
  col.valLen = c.valLen;
  col.value = value;
  return col;
}

using Reader = int32_t (*)(MDS_CTL_HDL*, const uint8_t*, MDS_SDEC*, const MDS_RRS_COL*, uint32_t,
                           MDS_FEEDBACK*);

int32_t ReadText(MDS_CTL_HDL* hdl, const uint8_t* value, MDS_SDEC* sd, const MDS_RRS_COL* col,
                 uint32_t reserved, MDS_FEEDBACK* fb) {
  // The text length comes from the column's valLen, so the text needs no terminator.
  return Mds_DecStrToSd(hdl, reinterpret_cast<const char*>(value), col->valLen, sd, col, reserved,
                        fb);
}

void BM_Read(benchmark::State& state, Reader read, Column column, void (*fill)(uint8_t*)) {
  // The input is filled once, before timing, and DoNotOptimize on value and sd keeps each read
  // from being hoisted or dropped. The feedback is looked at only after the loop, so a failed read
  // is still timed and the case is then reported with fb.MdsWrn.
  uint8_t value[256] = {};
  fill(value);
  const MDS_RRS_COL col = ColOf(column, value);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_SDEC sd;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    read(nullptr, value, &sd, &col, 0, &fb);
    benchmark::DoNotOptimize(sd);
  }
  if (fb.RCode != 0) state.SkipWithError(fb.MdsWrn);
}

// The writers; 220 stands for the host decimal image.
int32_t Write(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, MDS_FEEDBACK* fb) {
  // Codes 24 and 25 share the Ora writer, which is passed the code. Every code not listed, such as
  // 32 here, goes to the ZqfDec writer, also with the code.
  switch (col.mdsAdt) {
    case 21:
      return Mds_SdToPacked(nullptr, &sd, out, &col, 0, fb);
    case 24:
    case 25:
      return Mds_SdToOraNum(nullptr, &sd, out, &col, 0, col.mdsAdt, fb);
    case 220:
      return Mds_SdToHostDec(nullptr, &sd, out, &col, 0, fb);
    default:
      return Mds_SdToZqfDec(nullptr, &sd, out, &col, 0, col.mdsAdt, fb);
  }
}

void BM_Write(benchmark::State& state, Column column, std::string digits, int scale) {
  // The work form is built once, with the column's precision and the given scale, so only the
  // write is timed. out is not cleared; the writer alone fills it.
  uint8_t out[256];
  const MDS_RRS_COL col = ColOf(column, out);
  const MDS_SDEC sd = SdOf(digits, scale, column.p);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sd);
    Write(sd, out, col, &fb);
    benchmark::DoNotOptimize(out);
  }
  if (fb.RCode != 0) state.SkipWithError(fb.MdsWrn);
}

// --- Yardsticks: the same conversions through unsigned __int128 -----------------

U128 FromBase100(const uint8_t* d, int n, int bias) {
  // Each byte less bias is one base-100 digit, most significant first: {99, 88} with bias 1 gives
  // 98 * 100 + 87 = 9887. Nothing checks for overflow, and the 19 pairs of a 38-digit value fit.
  U128 v = 0;
  for (int i = 0; i < n; ++i) v = v * 100 + (d[i] - bias);
  return v;
}

U128 FromBigEndian(const uint8_t* b, int n) {
  // Folds n bytes, most significant first; with n = 16 the bytes fill all 128 bits.
  U128 v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// The text of v, paired into base-100 digits with `bias` added.
int ToBase100(U128 v, uint8_t* out, int bias) {
  // An odd digit count puts the first digit in a byte of its own so the rest pair up: 12345 gives
  // 1, 23 and 45, and the result is 3. text has room for the 39 digits a U128 can reach.
  char text[48];
  const int n = static_cast<int>(U128ToText(v, text) - text);
  int k = 0;
  int i = 0;
  if (n % 2 != 0) out[k++] = static_cast<uint8_t>(text[i++] - '0' + bias);
  for (; i < n; i += 2) {
    out[k++] = static_cast<uint8_t>((text[i] - '0') * 10 + text[i + 1] - '0' + bias);
  }
  return k;
}

// Each takes the prepared input and writes what the library's side does:
// a text for the readers, the format's bytes for the writers.
using Yardstick = void (*)(const uint8_t* in, uint8_t* out);

void ReadPackedU128(const uint8_t* in, uint8_t* out) {
  U128 v = 0;
  // Reads nibbles 1 to 38, which skips the pad nibble 0 and the last nibble of the 38-digit layout
  // that PutPacked writes.
  for (int h = 1; h < 39; ++h) v = v * 10 + ((in[h / 2] >> (h % 2 == 0 ? 4 : 0)) & 0x0F);
  U128ToText(v, reinterpret_cast<char*>(out));
}

void ReadTextU128(const uint8_t* in, uint8_t* out) {
  const char* text = reinterpret_cast<const char*>(in);
  // Reading starts past the sign. The loop below starts at index 38, past the 36 integer digits
  // and the point at 37, and appends the fraction digits up to the zero byte of the cleared
  // buffer, so v holds all 38 digits.
  U128 v = U128FromText(text + 1);
  for (const char* f = text + 38; *f != '\0'; ++f) v = v * 10 + static_cast<unsigned>(*f - '0');
  U128ToText(v, reinterpret_cast<char*>(out));
}

void ReadOraU128(const uint8_t* in, uint8_t* out) {
  // in[0] - 1 is the mantissa length, 19 for Ora38. in[1] is not read, and the bias of 1 undoes
  // the plus one stored in each mantissa byte.
  U128ToText(FromBase100(in + 2, in[0] - 1, 1), reinterpret_cast<char*>(out));
}

void ReadSybU128(const uint8_t* in, uint8_t* out) {
  U128ToText(FromBigEndian(in + 3, 16), reinterpret_cast<char*>(out));
}

void ReadMssU128(const uint8_t* in, uint8_t* out) {
  U128 v;
  std::memcpy(&v, in + 3, 16);
  U128ToText(v, reinterpret_cast<char*>(out));
}

void ReadZqfU128(const uint8_t* in, uint8_t* out) {
  U128ToText(FromBase100(in + 6, spi::GetLE16(in + 4), 0), reinterpret_cast<char*>(out));
}

void WritePackedU128(const uint8_t* in, uint8_t* out) {
  U128 v;
  // The input is the integer in host byte order, as U128Of stores it.
  std::memcpy(&v, in, 16);
  char text[48];
  const int n = static_cast<int>(U128ToText(v, text) - text);
  std::memset(out, 0, 20);
  for (int i = 0; i < n; ++i) {
    // The nibble index 38 - (n - 1 - i) puts the last digit in nibble 38. For n = 38 the first
    // digit goes to nibble 1 and nibble 0 stays zero, the same 20-byte layout as Packed38.
    const int h = 38 - (n - 1 - i);
    out[h / 2] |= static_cast<uint8_t>((text[i] - '0') << (h % 2 == 0 ? 4 : 0));
  }
  out[19] |= 0x0C;
}

void WriteOraU128(const uint8_t* in, uint8_t* out) {
  U128 v;
  std::memcpy(&v, in, 16);
  const int n = ToBase100(v, out + 2, 1);
  // For k38, n is 19, so out[0] becomes 20 and out[1] becomes 0xC1 + 18, the same two bytes Ora38
  // writes.
  out[0] = static_cast<uint8_t>(n + 1);
  out[1] = static_cast<uint8_t>(0xC1 + n - 1);
}

void WriteZqfU128(const uint8_t* in, uint8_t* out) {
  U128 v;
  std::memcpy(&v, in, 16);
  const int n = ToBase100(v, out + 6, 0);
  // For k32, n is 16, so the fields read 16, 1 and 16, as in Zqf32.
  spi::PutLE16(out, static_cast<uint16_t>(n));
  spi::PutLE16(out + 2, 1);
  spi::PutLE16(out + 4, static_cast<uint16_t>(n));
}

// The work form's base-100 digits into a big-endian magnitude.
void WriteHostDecU128(const uint8_t* in, uint8_t* out) {
  // The input is the raw bytes of the MDS_SDEC that SdOf38 copied in; its 19 base-100 digits fold
  // into one integer.
  const MDS_SDEC* sd = reinterpret_cast<const MDS_SDEC*>(in);
  // 102 bytes is the valLen of the HostDec38 column. The first six stay zero, and the magnitude
  // goes big-endian at out[6].
  std::memset(out, 0, 102);
  const U128 v = FromBase100(sd->digits, sd->length, 0);
  for (int i = 0; i < 16; ++i) out[6 + i] = static_cast<uint8_t>(v >> (8 * (15 - i)));
}

void TextToImageU128(const uint8_t* in, uint8_t* out) {
  const char* text = reinterpret_cast<const char*>(in);
  U128 v = U128FromText(text);
  // TextOf38 gives a text with no sign, so the point is at index 36 and the fraction starts at 37.
  // The copied zero byte ends the loop.
  for (const char* f = text + 37; *f != '\0'; ++f) v = v * 10 + static_cast<unsigned>(*f - '0');
  // The magnitude goes big-endian to out[3], where Syb38 keeps it; out[0] to out[2] are not
  // written.
  for (int i = 0; i < 16; ++i) out[3 + i] = static_cast<uint8_t>(v >> (8 * (15 - i)));
}

void ImageToTextU128(const uint8_t* in, uint8_t* out) {
  char* text = reinterpret_cast<char*>(out);
  text[0] = '+';
  // The digits start at text + 1, after the '+', and end points one past the last digit.
  char* end = U128ToText(FromBigEndian(in + 3, 16), text + 1);
  std::memmove(end - 1, end - 2, 2);  // a point before the last two digits
  // For digits ending in 5432, the move shifts 32 one place right and end[-2] becomes the point,
  // so the text ends in 54.32 with its zero at end[1].
  end[-2] = '.';
  end[1] = '\0';
}

// kDigits is the address of k38 or k32 given as a template argument, so there is one filler per
// constant with the fill signature; it stores the integer in host byte order.
template <const char* kDigits>
void U128Of(uint8_t* out) {
  const U128 v = U128FromText(kDigits);
  std::memcpy(out, &v, 16);
}
void SdOf38(uint8_t* out) {
  // A 38-digit work form at scale 2, copied byte for byte into the cleared input that
  // WriteHostDecU128 reads.
  const MDS_SDEC sd = SdOf(k38, 2, 38);
  std::memcpy(out, &sd, sizeof sd);
}
void Image38(uint8_t* out) {
  // Digit count and fraction digits are set before DecTextToImage runs, as BM_TextToImage also
  // does; the text is unsigned, with 36 digits, a point and 2 digits.
  out[0] = 38;
  out[1] = 2;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  mds::convert::DecTextToImage(PointText("", std::string(k38, 36), std::string(k38 + 36)).c_str(),
                               out, 64, &fb);
}
void TextOf38(uint8_t* out) {
  // Unlike Text38, this text has no sign and its terminating zero is copied.
  const std::string text = PointText("", std::string(k38, 36), std::string(k38 + 36));
  std::memcpy(out, text.c_str(), text.size() + 1);
}

void BM_U128(benchmark::State& state, Yardstick yardstick, void (*fill)(uint8_t*)) {
  uint8_t in[512] = {};
  fill(in);
  uint8_t out[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(in);
    yardstick(in, out);
    benchmark::DoNotOptimize(out);
  }
}

// --- 38 digits beside the yardstick ---------------------------------------------

BENCHMARK_CAPTURE(BM_Read, Packed38/Dec, Mds_PackedToSd, Column{21, 38, 2, 20}, Packed38);
// The yardstick reads the very bytes that the filler of the Dec case above produces.
BENCHMARK_CAPTURE(BM_U128, Packed38/U128, ReadPackedU128, Packed38);
BENCHMARK_CAPTURE(BM_Read, Text38/Dec, ReadText, Column{22, 38, 2, 40}, Text38);
BENCHMARK_CAPTURE(BM_U128, Text38/U128, ReadTextU128, Text38);
// Scale is 0 here, unlike the other 38-digit columns; no yardstick looks at scale.
BENCHMARK_CAPTURE(BM_Read, OraNum38/Dec, Mds_OraNumToSd, Column{25, 38, 0, 22}, Ora38);
BENCHMARK_CAPTURE(BM_U128, OraNum38/U128, ReadOraU128, Ora38);
// valLen 19 is the three header bytes plus the 16-byte magnitude of Syb38 and Mss38.
BENCHMARK_CAPTURE(BM_Read, SybNum38/Dec, Mds_SybNumToSd, Column{26, 38, 2, 19}, Syb38);
BENCHMARK_CAPTURE(BM_U128, SybNum38/U128, ReadSybU128, Syb38);
BENCHMARK_CAPTURE(BM_Read, MssNum38/Dec, Mds_MssNumToSd, Column{29, 38, 2, 19}, Mss38);
BENCHMARK_CAPTURE(BM_U128, MssNum38/U128, ReadMssU128, Mss38);
BENCHMARK_CAPTURE(BM_Read, ZqfDec32/Dec, Mds_ZqfDecToSd, Column{32, 32, 0, 22}, Zqf32);
BENCHMARK_CAPTURE(BM_U128, ZqfDec32/U128, ReadZqfU128, Zqf32);

BENCHMARK_CAPTURE(BM_Write, Packed38/Dec, Column{21, 38, 2, 20}, k38, 2);
// Writers start from SdOf's work form, while their yardsticks start from a host-order integer;
// both produce the format's bytes.
BENCHMARK_CAPTURE(BM_U128, WritePacked38/U128, WritePackedU128, U128Of<k38>);
BENCHMARK_CAPTURE(BM_Write, OraNum38/Dec, Column{25, 38, 0, 22}, k38, 0);
BENCHMARK_CAPTURE(BM_U128, WriteOraNum38/U128, WriteOraU128, U128Of<k38>);
BENCHMARK_CAPTURE(BM_Write, ZqfDec32/Dec, Column{32, 32, 0, 22}, k32, 0);
BENCHMARK_CAPTURE(BM_U128, WriteZqfDec32/U128, WriteZqfU128, U128Of<k32>);
BENCHMARK_CAPTURE(BM_Write, HostDec38/Dec, Column{220, 38, 2, 102}, k38, 2);
// This yardstick starts from the same 38-digit work form and clears the same 102 bytes.
BENCHMARK_CAPTURE(BM_U128, WriteHostDec38/U128, WriteHostDecU128, SdOf38);

// The decimal image from text and back, as the Sybase and SQL Server routes
// use them.
void BM_TextToImage(benchmark::State& state, int digits) {
  // digits - 2 integer digits and 2 after the point: 36.2 for 38, and 142.2 for 144.
  const std::string text = PointText("", Digits(digits - 2), Digits(2));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  uint8_t image[64];
  for (auto _ : state) {
    // The header is rewritten on each pass so every timed call starts from the same digit count
    // and scale.
    image[0] = static_cast<uint8_t>(digits);
    image[1] = 2;
    benchmark::DoNotOptimize(text.data());
    mds::convert::DecTextToImage(text.c_str(), image, sizeof image, &fb);
    benchmark::DoNotOptimize(image);
  }
  if (fb.RCode != 0) state.SkipWithError(fb.MdsWrn);
}
BENCHMARK_CAPTURE(BM_TextToImage, 38/Dec, 38);
BENCHMARK_CAPTURE(BM_U128, TextToImage38/U128, TextToImageU128, TextOf38);

void BM_ImageToText(benchmark::State& state, void (*fill)(uint8_t*)) {
  uint8_t image[64] = {};
  fill(image);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // Room for 144 digits plus a sign, a point and a terminator.
  char text[200];
  for (auto _ : state) {
    benchmark::DoNotOptimize(image);
    mds::convert::ImageToDecText(text, sizeof text, image, MDS_DECTXT_SIGN | MDS_DECTXT_POINT, &fb);
    benchmark::DoNotOptimize(text);
  }
  if (fb.RCode != 0) state.SkipWithError(fb.MdsWrn);
}
// Both cases read the image that Image38 builds through DecTextToImage.
BENCHMARK_CAPTURE(BM_ImageToText, 38/Dec, Image38);
BENCHMARK_CAPTURE(BM_U128, ImageToText38/U128, ImageToTextU128, Image38);

// --- 144 digits -----------------------------------------------------------------------

BENCHMARK_CAPTURE(BM_Read, Packed143, Mds_PackedToSd, Column{21, 143, 2, 72}, Packed143);
BENCHMARK_CAPTURE(BM_Read, Text144, ReadText, Column{22, 144, 2, 146}, Text144);
BENCHMARK_CAPTURE(BM_Read, SybNum144, Mds_SybNumToSd,
                  Column{26, 144, 2, static_cast<uint16_t>(3 + mds::convert::kMagLen[144])}, Syb144);
// 144 digits take 144 / 2 + 1 = 73 bytes, one more than the 143-digit field.
BENCHMARK_CAPTURE(BM_Write, Packed144, Column{21, 144, 2, 73}, Digits(144), 2);
BENCHMARK_CAPTURE(BM_Write, HostDec144, Column{220, 144, 2, 102}, Digits(144), 2);
BENCHMARK_CAPTURE(BM_TextToImage, 144, 144);
BENCHMARK_CAPTURE(BM_ImageToText, 144, Syb144);

}  // namespace
