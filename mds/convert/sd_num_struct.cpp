// The binary numeric structures: the Sybase numeric (ADT 26, the decimal
// image: precision, scale and sign bytes, then the magnitude big-endian in
// magnitude-length(P) bytes) and the SQL Server numeric structure (ADT 29
// and 35: precision, signed scale and sign bytes, then 16 magnitude bytes
// little-endian).
#include <algorithm>

#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"

namespace mds::convert {

int32_t ReadSybNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  // The column says how long the magnitude is; the value's own bytes are
  // the column's too once written.
  const int p = col.decP;
  if (!MagLenKnown(p)) return FailPrecision(fb, p);
  const int magLen = kMagLen[p];
  if (3 + magLen > col.valLen) return FailValueLength(fb, 3 + magLen);
  DecInt magnitude;
  magnitude.FromBigEndian(value + 3, magLen);
  magnitude.ToSd(value[2] != 0, col.decS, sd);
  sd->precision = col.decP;
  return MDS_RET_OK;
}

int32_t ReadMssNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  if (col.valLen < kMssNumericBytes) return FailValueLength(fb, kMssNumericBytes);
  const int p = value[0];
  if (!MagLenKnown(p)) return FailPrecision(fb, p);
  DecInt magnitude;
  magnitude.FromLittleEndian(value + 3, std::min<int>(kMagLen[p], kMssMagnitudeBytes));
  magnitude.ToSd(value[2] != 1, static_cast<int8_t>(value[1]), sd);
  sd->precision = col.decP;
  return MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_SybNumToSd(MDS_CTL_HDL*, const uint8_t* value, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, value, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadSybNum(value, *col, sd, fb);
}

extern "C" int32_t Mds_MssNumToSd(MDS_CTL_HDL*, const uint8_t* value, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, value, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadMssNum(value, *col, sd, fb);
}
