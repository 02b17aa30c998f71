#include "jmr/value_area.h"

#include "jmr/raiser_choice.h"
#include "mds/convert/img_cvt.h"
#include "spi/feedback.h"
#include "spi/icu_records.h"
#include "spi/return_codes.h"

namespace jmr::value {

bool ReadValue(NativeCall& call, const MDS_RRS_COL& c, ValueData* out) {
  if (!IsVarying(c)) {
    *out = {c.value, c.valLen, c.valLen};
    return true;
  }
  uint16_t prefix = 0;
  std::memcpy(&prefix, c.value, sizeof prefix);
  if (prefix > c.valLen) {
    call.Throw(jcls::IllegalArgumentException, kPrefixInvalid);
    return false;
  }
  *out = {c.value + sizeof prefix, prefix, c.valLen};
  return true;
}

void PrepareDiag(NativeCall& call, const ValueSite& site, int32_t operation, uint32_t extra) {
  call.SetOperation(operation);
  call.AddDiagFlags((static_cast<uint32_t>(site.index) & 0x7FF) | site.home->diagFlags | extra);
}

Outcome Convert(NativeCall& call, const ValueSite& site, int16_t action, uint8_t hostAdt,
                void* image, uint16_t imageLength, int32_t operation) {
  PrepareDiag(call, site, operation);
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  const bool toJava = action == 3;
  uint8_t& hostMode = toJava ? req.OModeId : req.IModeId;
  uint8_t& columnMode = toJava ? req.IModeId : req.OModeId;
  hostMode = 2;
  columnMode = site.home->cvtMode;
  if (toJava) {
    req.InpValue = site.cvtOwner;
    req.InpColumn = site.column;
    req.OutValue = image;
    req.OutLen = 0;
    req.OutCat = MDS_CAT_HOST;
    req.OutAdt = hostAdt;
  } else {
    req.InpValue = image;
    req.InpLen = imageLength;
    req.InpCat = MDS_CAT_HOST;
    req.InpAdt = hostAdt;
    req.OutValue = site.cvtOwner;
    req.OutColumn = site.column;
  }
  JMR_INS_HDL* instance = call.OwningInstance();
  MDS_CTL_HDL* ctl = instance != nullptr ? instance->ctlHdl : nullptr;
  if (ctl == nullptr) {
    call.MissingBlock();
    return Outcome::kRaised;
  }
  const auto convert = reinterpret_cast<PFN_Mds_ImgCvt>(ctl->slots[MDS_CTL_SLOT_IMGCVT]);
  return call.Run([&](MDS_FEEDBACK* fb) { return convert(ctl, action, &req, fb, 0); });
}

jbyteArray NewJavaBytes(NativeCall& call, const uint8_t* bytes, int32_t length) {
  JNIEnv* env = call.env();
  jbyteArray made = env->NewByteArray(length);
  if (made != nullptr && length > 0) {
    env->SetByteArrayRegion(made, 0, length, reinterpret_cast<const jbyte*>(bytes));
  }
  return made;
}

bool PutIntElements(NativeCall& call, jintArray array, const jint* values, int32_t count) {
  if (array == nullptr) return call.Check(MDS_RET_SPIJSECBAD, kJavaSecInvalid);
  JNIEnv* env = call.env();
  env->SetIntArrayRegion(array, 0, count, values);
  return !env->ExceptionCheck();
}

bool GetIntElements(NativeCall& call, jintArray array, jint* values, int32_t count) {
  if (array == nullptr) return call.Check(MDS_RET_SPIJSECBAD, kJavaSecInvalid);
  JNIEnv* env = call.env();
  env->GetIntArrayRegion(array, 0, count, values);
  return !env->ExceptionCheck();
}

ConverterGuard::~ConverterGuard() {
  MDS_SPI_ICVT*& slot = *site_.converterSlot;
  if (slot == nullptr) return;
  // Its own record: closing must not overwrite the answer the call reports.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  dsc_->Slots.Spi_Icu_CloseConverter(dsc_, slot, &fb, 0);
  slot = nullptr;
}

int32_t ConverterGuard::Open(MDS_FEEDBACK* fb) {
  MDS_SPI_ICVT*& slot = *site_.converterSlot;
  if (slot != nullptr) {
    MDS_FEEDBACK closing = spi::PrivateFeedback();
    dsc_->Slots.Spi_Icu_CloseConverter(dsc_, slot, &closing, 0);
    slot = nullptr;
  }
  return dsc_->Slots.Spi_Icu_OpenConverter(dsc_, site_.charSet, &slot, fb, 0);
}

}  // namespace jmr::value
