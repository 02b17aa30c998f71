// Test helpers for the value conversion's category converters: an instance
// handle with its byte-order mark, a column with its own value buffer, and
// conversion requests as the store's Java bridge builds them (the column side
// in mode 1 with its descriptor, the host side in mode 2), and the category
// converters called with them as the dispatcher calls them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/block_ids.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::convert::testing {

using Bytes = std::vector<uint8_t>;

class CvtInstance {
 public:
  explicit CvtInstance(uint8_t mark = SPI_BOMARK_LITTLE) : ctl_(std::make_unique<CTL_DSC>()) {
    ctl_->FMTID = CTL_DSC_FMTID;
    ctl_->byteOrder = mark;
    ctl_->hdl.FMTID = MDS_CTL_HDL_FMTID;
    ctl_->hdl.owner = ctl_.get();
  }
  MDS_CTL_HDL* hdl() { return &ctl_->hdl; }

 private:
  std::unique_ptr<CTL_DSC> ctl_;
};

inline Bytes Le32(int32_t v) {
  Bytes b(4);
  spi::PutLE32(b.data(), static_cast<uint32_t>(v));
  return b;
}
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A column of one ADT with its own value buffer.
struct Column {
  Column(uint8_t cat, uint8_t adt, uint16_t valueLen, int16_t decP = 0, int16_t decS = 0)
      : buffer(valueLen, 0) {
    col.adtCat = cat;
    col.mdsAdt = adt;
    col.decP = decP;
    col.decS = decS;
    col.valLen = valueLen;
    col.value = buffer.data();
  }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  Bytes buffer;
  MDS_RRS_COL col{};
};

// A category converter as the dispatcher calls it.
using Converter = int32_t (*)(MDS_CTL_HDL*, const MDS_IMG_CVTDESC*, uint32_t, MDS_FEEDBACK*,
                              uint32_t);

// The request for column `c` (mode 1) into a host image (mode 2) at `host`.
inline MDS_IMG_CVTDESC ColumnToHostRequest(Column& c, uint8_t hostAdt, uint8_t* host) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.InpColumn = &c.col;
  req.OModeId = 2;
  req.OutValue = host;
  req.OutCat = MDS_CAT_HOST;
  req.OutAdt = hostAdt;
  return req;
}

// The request for a host image (mode 2) at `host` into column `c` (mode 1).
inline MDS_IMG_CVTDESC HostToColumnRequest(uint8_t hostAdt, uint8_t* host, Column& c) {
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 2;
  req.InpValue = host;
  req.InpCat = MDS_CAT_HOST;
  req.InpAdt = hostAdt;
  req.OModeId = 1;
  req.OutColumn = &c.col;
  return req;
}

// Column to host image through `cvt`; `host` receives the image.
inline int32_t ColumnToHost(Converter cvt, CvtInstance& inst, Column& c, uint8_t hostAdt,
                            uint8_t* host, MDS_FEEDBACK* fb) {
  const MDS_IMG_CVTDESC req = ColumnToHostRequest(c, hostAdt, host);
  return cvt(inst.hdl(), &req, CvtWord(c.col.adtCat, c.col.mdsAdt, MDS_CAT_HOST, hostAdt), fb, 0);
}

// Host image into the column through `cvt`.
inline int32_t HostToColumn(Converter cvt, CvtInstance& inst, uint8_t hostAdt, uint8_t* host,
                            Column& c, MDS_FEEDBACK* fb) {
  const MDS_IMG_CVTDESC req = HostToColumnRequest(hostAdt, host, c);
  return cvt(inst.hdl(), &req, CvtWord(MDS_CAT_HOST, hostAdt, c.col.adtCat, c.col.mdsAdt), fb, 0);
}

}  // namespace mds::convert::testing
