#include "mds/convert/img_cvt.h"

#include "mds/convert/img_cvt_dec.h"
#include "mds/convert/img_cvt_dtm.h"
#include "mds/instance/ctl_handle.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/return_codes.h"

using namespace mds::convert;

namespace {

// The converter of each input category; null exactly where the range table
// has no category, which the range check refuses first.
constexpr std::array<PFN_Mds_ImgCvtCategory, kCvtCategories> kConverters = {{
    /*  0 */ nullptr,
    /*  1 */ &Mds_ImgCvtInt,
    /*  2 */ &Mds_ImgCvtFlt,
    /*  3 */ &Mds_ImgCvtDec,
    /*  4 */ &Mds_ImgCvtNsup,
    /*  5 */ &Mds_ImgCvtDtm,
    /*  6 */ &Mds_ImgCvtIvl,
    /*  7 */ &Mds_ImgCvtNsup,
    /*  8 */ &Mds_ImgCvtNsup,
    /*  9 */ &Mds_ImgCvtNsup,
    /* 10 */ &Mds_ImgCvtNsup,
    /* 11 */ &Mds_ImgCvtNsup,
    /* 12 */ &Mds_ImgCvtNsup,
    /* 13 */ &Mds_ImgCvtNsup,
    /* 14 */ &Mds_ImgCvtNsup,
    /* 15 */ &Mds_ImgCvtNsup,
    /* 16 */ &Mds_ImgCvtNsup,
    /* 17 */ nullptr,
    /* 18 */ nullptr,
    /* 19 */ nullptr,
    /* 20 */ nullptr,
    /* 21 */ nullptr,
    /* 22 */ nullptr,
    /* 23 */ nullptr,
    /* 24 */ nullptr,
    /* 25 */ nullptr,
    /* 26 */ nullptr,
    /* 27 */ nullptr,
    /* 28 */ &Mds_ImgCvtFromHost,
}};

struct SideType {
  uint8_t cat;
  uint8_t adt;
};

// One side's category and ADT: from its column descriptor in modes 1 and
// 4, from the request in modes 2 and 3. 401 for another mode, 10 for a
// mode 1 or 4 side without its descriptor (the descriptor is all the side
// has to say what it holds).
int32_t ReadSide(const MDS_IMG_CVTDESC& req, bool input, SideType* side, MDS_FEEDBACK* fb) {
  const uint8_t mode = input ? req.IModeId : req.OModeId;
  if (CvtModeHasColumn(mode)) {
    const MDS_RRS_COL* column = input ? req.InpColumn : req.OutColumn;
    if (column == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, " MDS_RRS_COL");
    *side = {column->adtCat, column->mdsAdt};
    return MDS_RET_OK;
  }
  if (mode == 2 || mode == 3) {
    *side = input ? SideType{req.InpCat, req.InpAdt} : SideType{req.OutCat, req.OutAdt};
    return MDS_RET_OK;
  }
  return input ? spi::FailF(fb, MDS_RET_IMGCVTMODEIVL, " IModeId=%hd", static_cast<int16_t>(mode))
               : spi::FailF(fb, MDS_RET_IMGCVTMODEIVL, " OModeId=%hd", static_cast<int16_t>(mode));
}

// 402 for a category that does not exist, 403 for an ADT outside it.
int32_t CheckType(const SideType& side, bool input, MDS_FEEDBACK* fb) {
  const auto cat = static_cast<int16_t>(side.cat);
  const auto adt = static_cast<int16_t>(side.adt);
  if (!CvtCategoryKnown(side.cat)) {
    return input ? spi::FailF(fb, MDS_RET_IMGCVTVUMCATIVL, " InpCat=%hd", cat)
                 : spi::FailF(fb, MDS_RET_IMGCVTVUMCATIVL, " OutCat=%hd", cat);
  }
  if (!CvtAdtInCategory(side.cat, side.adt)) {
    return input ? spi::FailF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd InpAdt=%hd", cat, adt)
                 : spi::FailF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd OutAdt=%hd", cat, adt);
  }
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_ImgCvt(MDS_CTL_HDL* hdl, int16_t action, MDS_IMG_CVTDESC* req,
                              MDS_FEEDBACK* fb, uint32_t) {
  if (int32_t rc = mds::instance::EnterHandle(hdl, fb); rc != MDS_RET_OK) return rc;
  if (action < 1 || action > 6) return spi::FailF(fb, MDS_RET_IMGCVTACTION, "Action=%hd", action);
  if (action == 1 || action == 6) return spi::Fail(fb, MDS_RET_SRV_NSUP);
  if (!spi::IdWordIs(req, MDS_IMG_CVTDESC_FMTID)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, " MDS_IMG_CVTDESC");
  }

  // Each side is read and checked before the other is looked at, so a bad
  // input is reported whatever the output holds.
  SideType in;
  SideType out;
  for (bool input : {true, false}) {
    SideType* side = input ? &in : &out;
    if (int32_t rc = ReadSide(*req, input, side, fb); rc != MDS_RET_OK) return rc;
    if (int32_t rc = CheckType(*side, input, fb); rc != MDS_RET_OK) return rc;
  }

  const uint32_t word = CvtWord(in.cat, in.adt, out.cat, out.adt);
  const int32_t rc = kConverters[in.cat](hdl, req, word, fb, 0);
  return rc == MDS_RET_OK ? spi::StoreCode(fb, rc) : spi::Report(fb, rc);
}
