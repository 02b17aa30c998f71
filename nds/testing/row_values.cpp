/*
 * Helpers that make, decode and describe test row values. Pattern builds deterministic bytes, and
 * Show and Failed format values and step failures for messages. IsNull, FixedValue, VaryingValue
 * and LobValue read a store row's columns, with NULL returned as nullopt. The UTF-16 decoders turn
 * each 16-bit unit into 1 to 3 UTF-8 bytes through PutUtf8. ToHostImage fills a conversion request
 * and calls the conversion function kept in the control handle's slot table.
 */
#include "nds/testing/row_values.h"

#include "mds/data/mds_stbl_lobl.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

// Encodes one unit as UTF-8 in 1 to 3 bytes; for example 0xE9 becomes 0xC3 0xA9.
void PutUtf8(unsigned u, std::string* out) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string Pattern(std::size_t n, unsigned seed, bool text) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // Truncated to 8 bits. For seed 3 and i 2 this gives 17, so the byte is 17, or 'r' for text.
    // The term i>>9 adds one every 512 bytes, so the 256-byte cycle of i*7 does not repeat exactly
    // in longer values.
    const auto b = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    s[i] = text ? static_cast<char>('a' + b % 26) : static_cast<char>(b);
  }
  return s;
}

std::string Show(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  if (v->size() > 24) return std::to_string(v->size()) + " bytes";
  return "'" + *v + "'";
}

std::string TrimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Utf8OfUtf16Le(const uint8_t* units, std::size_t bytes) {
  std::string out;
  // Pairs bytes low first; an odd trailing byte is ignored, so {0x41, 0x00, 0x42} gives "A".
  for (std::size_t i = 0; i + 1 < bytes; i += 2) PutUtf8(units[i] | (units[i + 1] << 8), &out);
  return out;
}

std::string Utf8OfUtf16Be(const uint8_t* units, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) PutUtf8((units[i] << 8) | units[i + 1], &out);
  return out;
}

std::string Failed(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  return std::string(step) + ": rc " + std::to_string(rc) + " " + fb.MdsTxt + " " + fb.IntTxt;
}

bool IsNull(const MDS_RRS_COL& col) {
  // A column without a null indicator byte is never NULL.
  return col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0;
}

std::optional<std::string> VaryingValue(const MDS_RRS_COL& col) {
  if (IsNull(col)) return std::nullopt;
  uint16_t n = 0;
  // The length prefix is read in host byte order.
  std::memcpy(&n, col.value, 2);
  return std::string(reinterpret_cast<const char*>(col.value + 2), n);
}

std::optional<std::string> LobValue(const MDS_RRS_COL& col, std::string* error) {
  if (IsNull(col)) return std::nullopt;
  std::string bytes;
  MDS_STBL_LOBL* list = col.pLobRead;
  for (;;) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    // A zero answer means a chunk was delivered into exchange. Any other answer ends the value,
    // and only answers of 2 or more set error.
    const int32_t read = list->read(list, &fb, 0);
    if (read != 0) {
      if (read >= 2) *error = Failed("LOB read", read, fb);
      break;
    }
    bytes.append(reinterpret_cast<const char*>(list->exchange), list->exchangeLength);
  }
  return bytes;
}

int32_t ToHostImage(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, uint8_t adt,
                    void* out, uint16_t outLength, MDS_FEEDBACK* fb) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.OModeId = 2;
  req.InpValue = table;
  req.InpColumn = col;
  req.OutValue = out;
  req.OutLen = outLength;
  req.OutCat = MDS_CAT_HOST;
  req.OutAdt = adt;
  // The conversion is called through the function pointer the instance keeps in its slot table.
  auto convert = reinterpret_cast<PFN_Mds_ImgCvt>(hdl->slots[MDS_CTL_SLOT_IMGCVT]);
  return convert(hdl, 3, &req, fb, 0);
}

}  // namespace nds::testing
